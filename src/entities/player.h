// The player: the listener's position (level units), facing (radians, 0 along +x, positive
// counter-clockwise) and walking tempo (steps per minute), announced on the level's bus.
// Gains are linear factors. Owned by the level; borrows the bus, the level's wall test, the
// shared random source and the level's sound bank (its sounds belong to the bank).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/properties.h"
#include "core/triggers.h"

namespace moravel {

class Sound;
class SoundBank;

// What the player asks of the level it walks in. The level implements it.
class PlayerLevel {
  public:
    virtual ~PlayerLevel() = default;
    // The wall test: left <= x < left + width and bottom <= y < bottom + height.
    virtual bool contains(double x, double y) const = 0;
};

class Player : public TriggerHost {
  public:
    static constexpr std::string_view PLAYER_NAME = "player";

    // State numbers; their names travel in every state record as `stateTextValue`.
    static constexpr std::int64_t STATE_STILL = PLAYER_STATE_STILL;
    static constexpr std::int64_t STATE_WALKING = PLAYER_STATE_WALKING;
    static constexpr std::int64_t STATE_RUNNING = PLAYER_STATE_RUNNING;
    static constexpr std::int64_t STATE_TRIPPED = PLAYER_STATE_TRIPPED;
    static constexpr std::int64_t STATE_JUMPING = PLAYER_STATE_JUMPING;

    // Thresholds until the level hands over the ground's own.
    static constexpr double INITIAL_TRIP_BPM = 10000.0;
    static constexpr double INITIAL_RUN_BPM = 180.0;
    // The step length, level units, of a map whose Player object gives none or an unreadable one.
    static constexpr double DEFAULT_PIXELS_PER_STEP = 5.0;
    // Footsteps come from the running takes at or above this tempo (less any cap).
    static constexpr double RUNNING_LABEL_BPM = 200.0;
    // A threshold this high means the ground cannot trip anybody.
    static constexpr double UNTRIPPABLE_BPM = 9999.0;
    static constexpr std::size_t STEP_HISTORY = 5;
    // A fallen player gets up this long after the fall.
    static constexpr double TRIP_RECOVERY_SECONDS = 2.0;

    static constexpr std::string_view WALKING_PACE = "s1";
    static constexpr std::string_view RUNNING_PACE = "s3";
    static constexpr std::string_view DEFAULT_FOOTSTEPS_PREFIX = "foot_racetrack";
    // Footsteps sit under the level's placed sounds; both kinds feed the shared reverb.
    static constexpr double FOOTSTEP_GAIN = 0.5;
    static constexpr double FOOTSTEP_WET_GAIN = 0.5;
    static constexpr double SHUFFLE_WET_GAIN = 0.75;

    // Subscribes to the player's messages; build it after every other subscriber of the
    // level. The bus, the level and the random source must outlive the player.
    Player(MessageBus& bus, const PlayerLevel& level, RandomSource& random);
    ~Player() override;

    // Applies the map's Player properties: `pixelsPerStep` and `startAngle`; every other key
    // is passed over. The level sets the step length's default first and makes the start turn.
    void apply_properties(const Params& properties);
    // The map's Player keys with this player's values (see core/properties.h).
    std::vector<PropertyField> property_fields() const;

    // --- Position and facing ------------------------------------------------------------
    // One step along the facing; false when refused (jumping) or stopped by the wall.
    bool move_forward_one_step(const std::string& foot, double time);
    // Jumps there without a wall test and announces the move.
    void move_player_to_position(double x, double y);
    void rotate_player_from_angle(double delta);
    void rotate_to_fixed_rotation(double angle);
    void set_start_angle(double degrees);
    // The facing in degrees, in [0, 360).
    double bearing_degrees() const;
    // A fresh player state record.
    Params get_state_dictionary() const;

    // --- Tempo and state ------------------------------------------------------------------
    void change_state(std::int64_t new_state);
    void update_bpm_counter(double time);
    // The run / trip decision before a step. Its answer is kept on purpose: it always allows
    // the step, and nothing refuses one on tempo yet.
    bool check_step_bpm();
    // Pins the trip threshold at `value`; 0 lifts the pin.
    void apply_bpm_constraint(double value);
    // Clears the step history; the reading stays.
    void reset_bpm();
    double trip_bpm() const { return trip_bpm_; }
    // Ignored while a constraint is in force; a changed threshold clears the history.
    void set_trip_bpm(double value);
    void pause() { paused = true; }
    void resume() { paused = false; }

    // --- Footsteps, shuffle and the fall --------------------------------------------------
    // The prefix of the ground's sounds: `footsteps_prefix`, or the default when empty.
    std::string ground_prefix() const;
    // prefix + "_" + pace label + "_" + foot, e.g. "foot_bone_s1_L".
    std::string footstep_sound_name() const;
    // The rested foot was freed (the interpreter's shuffle action).
    void shuffle();
    // The fall: state 3, its announcements, the scheduled recovery, `OnTrip`, and the alarm
    // that brings the enemies to where the player fell.
    void trip();
    // Plays a sound in the listener's head: one of the "&"-separated names, a name ending in
    // "_a" standing for any take of the rest. The gain is applied only when given. Returns
    // the bank's sound, or null when there is no bank or the bank knows no such sound.
    Sound* play_sound(const std::string& name, std::optional<double> gain = std::nullopt,
                      bool loop = false);

    // --- Readouts -------------------------------------------------------------------------
    std::string state_name() const;
    std::string describe_movement() const;
    std::string describe() const;

    double player_angle = 0.0;
    Pair orientation_vector{1.0, 0.0};
    std::int64_t state = STATE_STILL;
    // Level-clock times of recent steps, oldest first.
    std::deque<double> walk_times;
    // Steps per minute over the recent steps; infinite with fewer than two distinct times.
    double walk_bpm = 0.0;
    // Empty before the first step, then WALKING_PACE or RUNNING_PACE.
    std::string speed;
    std::string last_foot = "N";
    double pixels_per_step = 1.0;
    // The facing the map starts the player at, degrees; the level turns the player to it.
    double start_angle = 0.0;
    double run_bpm = INITIAL_RUN_BPM;
    double bpm_constraint = 0.0;
    // When non-zero, every step attempt alerts the enemies within this many level units.
    double proximity_radius = 0.0;

    // Ground values, assigned by the level on every move (and the prefix at load).
    int current_surface_id = -1;
    std::string footsteps_prefix;
    std::string trip_sound;
    std::string shuffle_sound;

    bool paused = false;
    RandomSource& random;
    // Where every sound of the player comes from; null keeps the player silent.
    SoundBank* playlist = nullptr;

  protected:
    // The player's own sounds, from `playlist`. Each is called exactly where its sound
    // belongs in the sequences above; without a bank they are silent.
    // The footstep of a step just announced, for the ground, pace label and foot.
    virtual void play_footstep();
    // The shuffle of a rested foot.
    virtual void play_shuffle_sound();
    // The fall, during the trip sequence.
    virtual void play_trip_sound();

  private:
    void post_about_self(std::string_view message);
    void listen(std::string_view name, std::function<void(const Params&)> action);

    const PlayerLevel& level_;
    double trip_bpm_ = INITIAL_TRIP_BPM;
    Subscriptions subscriptions_{bus};
};

}  // namespace moravel
