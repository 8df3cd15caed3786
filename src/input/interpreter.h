// Turns foot presses and turn requests into the actions that move the player, and holds the
// level's capability flags (walk, turn, jump, hands, swim). Times are seconds on the level
// clock; angles are radians, positive counter-clockwise. One per level, built on the level's
// bus (which must outlive it) before anything else subscribes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"

namespace moravel {

class MoveInterpretor {
  public:
    // What a level may let the player do, each behind one of the player_can_ flags.
    enum class Capability { WALK, TURN, JUMP, HANDS, SWIM };
    struct CapabilityWord {
        Capability capability;
        std::string_view word;
    };
    // The summary's words, in its order.
    static constexpr std::array<CapabilityWord, 5> STATE_WORDS = {{
        {Capability::WALK, "walk"},
        {Capability::TURN, "turn"},
        {Capability::JUMP, "jump"},
        {Capability::HANDS, "hands"},
        {Capability::SWIM, "swim"},
    }};

    // A foot that stepped last stays locked this long; after it, the rest is a shuffle.
    static constexpr double FOOT_REST_SECONDS = 2.0;
    // Follow-up evaluation soon after a step, so observers of the feet view see it settle.
    static constexpr double FEET_REFRESH_SECONDS = 0.1;
    // A rest this long or longer (a long pause, a clock jump) frees the foot silently.
    static constexpr double SILENT_FREE_SECONDS = 99.0;
    static constexpr double GAP_CAP_SECONDS = 100.0;
    // Foot availability in the feet view.
    static constexpr std::string_view FOOT_OFF = "off";
    static constexpr std::string_view FOOT_ON = "on";
    static constexpr std::string_view FOOT_PRESSED = "pressed";

    explicit MoveInterpretor(MessageBus& bus);
    ~MoveInterpretor();
    MoveInterpretor(const MoveInterpretor&) = delete;
    MoveInterpretor& operator=(const MoveInterpretor&) = delete;

    // The press half of a step ("L" or "R"); true when the foot may step.
    bool foot_pressed(const std::string& foot);
    // The step itself, timed at `time` (the input event, on the level clock); true when a
    // step was posted. The frame loop calls it right after an accepted press.
    bool foot_released(const std::string& foot, double time);
    // Rebuilds and posts the feet view; may free a rested foot with a shuffle.
    void update_feet_view(std::optional<double> time = std::nullopt);

    bool rotate_by(double angle);
    bool rotate_to(double angle);
    bool jump();
    bool swim(const std::string& foot);
    bool hand(const std::string& side);
    void action_button();

    void set_settings_to_default();
    bool allows(Capability capability) const;
    // The words of the allowed capabilities among `words`, in their order: the one reading of
    // the flags for every text that tells the player what they may do.
    std::vector<std::string_view> allowed_words(std::span<const CapabilityWord> words) const;
    // "walk, turn, ..." for the allowed capabilities, or "controls locked".
    std::string describe_state() const;

    MessageBus& bus;
    bool player_can_walk = false;
    bool player_can_rotate = false;
    bool player_can_jump = false;
    bool player_can_use_hands = false;
    bool player_can_swim = false;
    // As last announced by the player.
    std::int64_t player_state = 0;
    std::optional<double> last_left_foot_time;
    std::optional<double> last_right_foot_time;
    // The foot that stepped last; "N" once a shuffle has freed both feet.
    std::optional<std::string> last_foot_button_pressed;
    // "L" and "R" to FOOT_OFF, FOOT_ON or FOOT_PRESSED.
    TextMap feet{{"L", std::string(FOOT_OFF)}, {"R", std::string(FOOT_OFF)}};

  private:
    bool foot_may_step(const std::string& foot) const;
    std::optional<double>& foot_time(const std::string& foot);
    void post_feet_view();
    void listen(std::string_view name, std::function<void(const Params&)> action);

    Subscriptions subscriptions_{bus};
};

}  // namespace moravel
