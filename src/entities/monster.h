// An enemy in the dark (map types "Monster" and "ForgetfulMan"): heard through a looping voice
// that tells what it is doing, alerted only by broadcasts, and run by a state machine polled in
// every level update. Positions are level units, speeds level units per second, times seconds
// on the level clock. The level owns the monster; its voice is a shared sound the bank owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "entities/agent.h"

namespace moravel {

class Monster : public GameAgent {
  public:
    // State numbers, shared with route following (1 and 0).
    static constexpr std::int64_t IDLE = 1;
    static constexpr std::int64_t ALERT_PLAYER = 2;
    static constexpr std::int64_t CHASE_PLAYER = 3;
    static constexpr std::int64_t ALERT_POSITION = 4;
    static constexpr std::int64_t GO_TO_POSITION = 5;
    static constexpr std::int64_t AT_POSITION = 6;
    static constexpr std::int64_t ATTACK = 7;
    static constexpr std::int64_t ALERT_AGENT = 12;
    // "idle", "chase player", ...; the number itself for a state without a name.
    static std::string state_name(std::int64_t state);

    static constexpr double DEFAULT_WALKING_SPEED = 10.0;
    static constexpr double DEFAULT_CHASE_SPEED = 15.0;
    static constexpr double DEFAULT_DISTRACTED_TIME = 10.0;
    // How long a monster snarls before it moves on, seconds.
    static constexpr double SNARL_SECONDS = 1.0;
    // Played in the listener's head when a monster first comes near a carried character.
    static constexpr std::string_view PROXIMITY_SCREAM = "dilemma_girl_monsterprox";

    // Sets the monster's own defaults (apply the map's properties afterwards) and subscribes
    // to the three alerts. The bus, bank and level must outlive the monster.
    Monster(MessageBus& bus, std::string name, Pair position, SoundBank* bank, AgentLevel* level);

    void apply_properties(const Params& properties) override;
    std::vector<PropertyField> property_fields() const override;

    // state := n and nothing else: the state's work runs in the next update. This is how the
    // level delivers the monster's scheduled switches (KTX_INTERNAL_EnemyState).
    void change_state_to(std::int64_t n);

    // Makes `sound_name` the voice unless it already is; the duration in seconds of the voice
    // now held (0 when none). An empty name, or no bank, leaves the present voice alone.
    double play_sound(const std::string& sound_name, bool looping = true);

    // The alert rules: `to` is "player", "position" or "agent"; `where` is the object to hunt
    // for "agent". Refusals leave everything as it was.
    void alert(const std::string& to, std::optional<Pair> where, bool snarl);

    // The carried character's scream: in the head, once, not the voice.
    void play_proximity_scream();

    // The radius alert of the player's step: scream on entering, then a player alert.
    void alert_within_radius(double radius, const std::string& to);

    // Aims at `target`; true once the monster stopped getting closer (or stands on it).
    bool steer_towards(Pair target);

    // The attack latch: the first hit stops it, sets ATTACK and fires OnCollide.
    void collides_with_player() override;

    // The state switch (entry work only on a state's first frame), then the base work.
    void update(double now, double dt) override;

    // Also forgets the voice's name, so the next state's voice starts afresh.
    void deactivate_no_callback() override;

    // The scheduled switches' cancellation token.
    Token alert_token() const { return Token{this, "alert", 0}; }

    std::string default_sound;
    std::string aware_sound;
    std::string chase_sound;
    std::string not_there_sound;
    std::string attack_sound;
    double walking_speed = DEFAULT_WALKING_SPEED;
    double chase_speed = DEFAULT_CHASE_SPEED;
    double distracted_time = DEFAULT_DISTRACTED_TIME;  // seconds an alert at a position lasts

    std::int64_t state_at_previous_frame = 0;
    double distracted_timer = -1.0;
    Pair wanted_position{-INFINITE, -INFINITE};
    bool has_wanted_position = false;
    bool should_attack_on_wanted_position = false;
    bool within_radius = false;
    double snarl_deadline = -1.0;
    bool force_snarl = false;
    std::string current_voice_name;

  private:
    void run_state(std::int64_t run, bool entering, double now, double dt);
    void enter_attack();
    void update_alert_position(bool entering, double now);
    void enter_at_position();
    void update_at_position(double dt);
    // speed := chase_speed, or unchanged when that is 0.
    void take_chase_speed();
    void schedule_switch(std::int64_t target);
};

}  // namespace moravel
