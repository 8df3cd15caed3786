// The base of every object placed in a level that is not floor: placed sounds, collectibles,
// monsters and dilemmas. Positions are level units, speeds level units per second, times
// seconds on the level clock, angles radians. The level owns its agents; an agent borrows the
// bus, the sound bank and the level, and its voice is a sound the bank owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/properties.h"
#include "core/triggers.h"

namespace moravel {

class Sound;
class SoundBank;

// State number of an agent walking a route; 0 is "not following".
inline constexpr std::int64_t AGENT_STATE_FOLLOWING_PATH = 1;
// The facing test takes the agent as faced when the cosine of the angle between the player's
// facing and the direction to the agent exceeds this (about 11.5 degrees either side).
inline constexpr double FACING_COSINE = 0.98;

inline constexpr double DEFAULT_COLLIDE_RADIUS = 20.0;
inline constexpr double DEFAULT_AGENT_SPEED = 10.0;
// A looping agent whose name begins with this is an atmosphere: the menus at the level's end
// play it again.
inline constexpr std::string_view ATMOSPHERE_AGENT_PREFIX = "atmos";

// What an agent asks of the level it lives in; the level implements it.
class AgentLevel {
  public:
    virtual ~AgentLevel() = default;
    // The points of the route of that name; null when the level has none.
    virtual const std::vector<Pair>* path_with_name(std::string_view path_name) const = 0;
    // Whether a skippable sound of that name was heard before; false without saved progress.
    virtual bool can_skip_sound(const std::string& sound_name) const = 0;
    // Remembers that a skippable sound was heard (when there is saved progress).
    virtual void save_skippable_sound(const std::string& sound_name) = 0;
    // The name of the outcome sound of the dilemmas decided so far.
    virtual std::string solve_dilemmas() = 0;
};

class GameAgent : public TriggerHost {
  public:
    static constexpr double INFINITE = std::numeric_limits<double>::infinity();

    // Subscribes to every message an agent handles. `bank` and `level` may be null (an
    // agent without a bank stays silent; without a level no route exists and nothing is
    // remembered). The bus, bank and level must outlive the agent.
    GameAgent(MessageBus& bus, std::string name, Pair position, SoundBank* bank, AgentLevel* level);
    // Withdraws the agent's subscriptions; its voice is left to the bank.
    ~GameAgent() override;

    // --- Set-up ---------------------------------------------------------------------------
    // Applies a map object's properties: the keys every agent reads, then the kind's own
    // (kinds extend both). Keys of other kinds and triggers are passed over. Kinds set their
    // own defaults first.
    virtual void apply_properties(const Params& properties);
    // The keys this agent reads, the shared ones first, with its values (core/properties.h).
    virtual std::vector<PropertyField> property_fields() const;

    // --- Activation -----------------------------------------------------------------------
    // active := true, then OnActivate; kinds extend it with their start.
    virtual void activate();
    // deactivate_no_callback(), then OnDeactivate, fired even when the agent was inactive.
    virtual void deactivate();
    // Stops and drops the voice, active := false; used alone when a level is torn down. Kinds
    // reset their own state here, so both ways of deactivating reset it.
    virtual void deactivate_no_callback();

    // The level's pause: holds the voice if it is playing; resume restarts only what this
    // agent held.
    void pause();
    void resume();

    // The player's skip control, offered to every agent in turn; true when taken. Only a
    // skippable narration takes it.
    virtual bool skip() { return false; }

    // --- Per-frame work -------------------------------------------------------------------
    // `dt` is seconds since the previous level update.
    virtual void update(double now, double dt);

    // --- Movement and routes --------------------------------------------------------------
    void find_direction_to(double x, double y);
    void find_direction_to_player();
    void follow_path(const std::string& path_name);
    void stop_following_path();
    void find_next_patrol_point();
    void move_to(Pair target);

    // --- Player, collision and facing -----------------------------------------------------
    // The collision test against the stored player position; true on a hit.
    virtual bool check_collisions_with_player();
    // The hit hook; the base fires OnCollide on every hit, with no latch.
    virtual void collides_with_player();
    // The player-move handler: collision test against the previous position, then the new
    // position and facing are stored and the voice follows.
    virtual void player_moved(const Params& params);
    // Re-places a spatialised voice at the agent and runs the facing test.
    void update_spatialized_sound();
    // Edge hooks of the facing test: the base fires OnEnteringShootRange / does nothing.
    virtual void entering_shoot_range();
    virtual void leaving_shoot_range() {}

    // --- Sounds ---------------------------------------------------------------------------
    // A one-shot positioned sound at the agent; not the voice. Unknown names do nothing.
    void play_spatial_sound(const std::string& sound_name);
    // Stops the voice (if any) and forgets it.
    void drop_voice();

    // --- Fields ---------------------------------------------------------------------------
    SoundBank* bank;
    AgentLevel* level;

    bool active = false;
    double collide_radius = DEFAULT_COLLIDE_RADIUS;
    double speed = DEFAULT_AGENT_SPEED;
    Pair orientation_vector{0.0, 0.0};
    double squared_distance_from_goal = INFINITE;

    Sound* sound = nullptr;  // the voice, owned by the bank
    bool sound_was_paused = false;

    Pair player_position{0.0, 0.0};
    double player_orientation = 0.0;
    Pair player_orientation_vector{1.0, 0.0};

    double shoot_range = INFINITE;
    bool is_in_shooting_range = false;

    std::int64_t state = 0;

    std::optional<std::vector<Pair>> path;
    bool has_path = false;
    std::size_t path_current_point = 0;
    Pair wanted_patrol_point{0.0, 0.0};
    double squared_distance_from_next_patrol_point = INFINITE;

    std::string sound_list;  // "&"-separated; placed sounds play one of them
    bool spatialized = false;
    double gain = 1.0;
    // Keys every kind accepts and stores, kept on purpose although nothing acts on them yet.
    std::string walking_pause_sound;
    double chasing_radius = 0.0;
    double bpm_malus = 0.0;

  protected:
    // The shared keys followed by a kind's own table, described on `kind` (this agent).
    template <typename Kind, std::size_t N>
    std::vector<PropertyField> fields_with(const Kind& kind,
                                           const Property<Kind> (&table)[N]) const {
        std::vector<PropertyField> fields = GameAgent::property_fields();
        std::vector<PropertyField> own = describe_property_table(kind, table);
        fields.insert(fields.end(), own.begin(), own.end());
        return fields;
    }

    // Subscribes a handler for this agent's life; kinds use it for their own messages.
    void listen(std::string_view message, std::function<void(Params&)> handler);
    // Stores the facing test's result, firing the edge hooks while active.
    void set_in_shooting_range(bool in_range);
    // Route tail: takes the next route point once the agent stops getting closer.
    void update_path();

    // The route of that name in the running level; null without a level.
    const std::vector<Pair>* level_path(const std::string& path_name) const;

  private:
    void subscribe_base_messages();

    Subscriptions subscriptions_{bus};
};

// Squared distance between two points, level units squared.
double squared_distance(Pair a, Pair b);

}  // namespace moravel
