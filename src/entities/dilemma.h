// A character lying in the dark who calls out to be carried (map type "Dilemma"). Coming near
// sets them calling, walking away after that makes them cry after the player once, walking
// into them carries them for good. Distances are level units, times level-clock seconds.
// The level owns the dilemma; its voice is a shared sound the bank owns.
#pragma once

#include <cstdint>
#include <string>

#include "entities/agent.h"

namespace moravel {

// The dilemma's own state numbers, kept in the agent's `state`; monsters use none of them.
inline constexpr std::int64_t DILEMMA_ABANDONED = 8;
inline constexpr std::int64_t DILEMMA_ALERT = 9;
inline constexpr std::int64_t DILEMMA_REST = 10;
inline constexpr std::int64_t DILEMMA_THANKED = 11;

inline constexpr double DEFAULT_ALERT_DISTANCE = 100.0;

class Dilemma : public GameAgent {
  public:
    Dilemma(MessageBus& bus, std::string name, Pair position, SoundBank* bank, AgentLevel* level);

    void apply_properties(const Params& properties) override;
    std::vector<PropertyField> property_fields() const override;

    // state := resting, then the base activation; the rest voice starts at the next update.
    void activate() override;
    // The voice is dropped, so the state's sound is due again at the next activation; the
    // state itself (and `collected`) is kept.
    void deactivate_no_callback() override;

    // Makes `sound_name` the voice, or keeps it when it already is (a looping voice that has
    // stopped is started again). Returns the voice's duration in seconds, 0 without one.
    double play_sound(const std::string& sound_name, bool looping = true);
    // The distance rules (calling out, abandoned), then the base collision test; nothing
    // at all once carried.
    bool check_collisions_with_player() override;
    // Pick-up: OnCollide, carried, final.
    void collides_with_player() override;
    // Distance rules, the abandoned line's end, the entry sound of a new state, then the base
    // per-frame work.
    void update(double now, double dt) override;

    // The entry sound of a state; empty for a number outside the table.
    const std::string& state_sound(std::int64_t state_number) const;

    std::string rest_sound;
    std::string alert_sound;
    std::string thanks_sound;
    std::string abandon_sound;
    std::string dilemma_id;  // "dilemma_N": saved progress and the outcome sound read N
    double alert_distance = DEFAULT_ALERT_DISTANCE;
    // What the spoken direction calls them; empty: their object name.
    std::string spoken_name;

    bool collected = false;
    std::int64_t state_at_previous_frame = 0;
    std::string current_sound_name;
    double rest_deadline = -1.0;
};

}  // namespace moravel
