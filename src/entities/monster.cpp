/*
 * Runs one enemy's behaviour as a state machine. Bus alerts reach alert(), which only sets `state`
 * and a few fields, while update() runs the current state's work each frame, with entry work when
 * the state differs from the one run last frame. Timed switches go out as delayed
 * KTX_INTERNAL_EnemyState messages tagged with alert_token(), and the header says the level
 * delivers them to change_state_to. The monster holds one voice at a time, named by
 * current_voice_name. Contact with the player latches ATTACK.
 */
#include "entities/monster.h"

#include <cmath>
#include <utility>
#include <variant>

#include "audio/bank.h"
#include "audio/sound.h"

namespace moravel {

namespace {

// The snarl parameter counts as set when present with any non-empty value; the player's trip
// sends a truth value, which counts by its own value.
bool snarl_requested(const Params& params) {
    const Value* value = param(params, "snarl");
    if (!value) return false;
    if (const bool* flag = std::get_if<bool>(value)) return *flag;
    return !value_text(*value).empty();
}

// Both coordinates must be finite; the default wanted_position {-INFINITE, -INFINITE} fails this,
// so steer_towards treats it as already reached.
bool finite(Pair point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// Map keys for the monster's own fields, applied after the base class's properties and listed by
// property_fields.
const Property<Monster> MONSTER_PROPERTIES[] = {
    {"defaultSound", &Monster::default_sound}, {"awareSound", &Monster::aware_sound},
    {"chaseSound", &Monster::chase_sound},     {"notThereSound", &Monster::not_there_sound},
    {"attackSound", &Monster::attack_sound},   {"walkingSpeed", &Monster::walking_speed},
    {"chaseSpeed", &Monster::chase_speed},     {"distractedTime", &Monster::distracted_time},
};

}  // namespace

// A number without a name comes back as its digits, e.g. 8 gives "8".
std::string Monster::state_name(std::int64_t state) {
    switch (state) {
        case IDLE:
            return "idle";
        case ALERT_PLAYER:
            return "alert to player";
        case CHASE_PLAYER:
            return "chase player";
        case ALERT_POSITION:
            return "alert to position";
        case GO_TO_POSITION:
            return "go to position";
        case AT_POSITION:
            return "at position";
        case ATTACK:
            return "attack";
        case ALERT_AGENT:
            return "alert to agent";
        default:
            return std::to_string(state);
    }
}

Monster::Monster(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                 AgentLevel* level)
    : GameAgent(bus, std::move(name), position, bank, level) {
    // state_at_previous_frame starts at 0, so the first update counts as entering IDLE and plays
    // default_sound.
    state = IDLE;

    // `to` defaults to "player"; a missing position passes nullopt, which only the "agent" case
    // reads.
    listen(KTX_MESSAGE_AlertAllEnemies, [this](Params& params) {
        alert(param_text(params, "to", "player"), param_pair(params, "position"),
              snarl_requested(params));
    });
    listen(KTX_MESSAGE_AlertEnemyWithName, [this](Params& params) {
        if (!addressed_to(params, this->name)) return;
        alert(param_text(params, "to", "player"), param_pair(params, "position"),
              snarl_requested(params));
    });
    listen(KTX_MESSAGE_AlertEnemiesWithinRadius, [this](Params& params) {
        // A radius of 0 never contains the player, so such a step only clears within_radius.
        alert_within_radius(param_number(params, "radius", 0.0),
                            param_text(params, "to", "player"));
    });
}

void Monster::apply_properties(const Params& properties) {
    GameAgent::apply_properties(properties);
    apply_property_table(*this, MONSTER_PROPERTIES, properties);
}

std::vector<PropertyField> Monster::property_fields() const {
    return fields_with(*this, MONSTER_PROPERTIES);
}

void Monster::change_state_to(std::int64_t n) {
    // No entry work here: update() sees the new state differ from state_at_previous_frame and
    // enters it then.
    state = n;
}

// --- Voice -------------------------------------------------------------------------------

double Monster::play_sound(const std::string& sound_name, bool looping_voice) {
    if (!bank || sound_name.empty()) return 0.0;
    // The same name does not restart the voice, even if `looping_voice` differs; it only reports
    // the held voice's duration.
    if (sound_name == current_voice_name) return sound ? sound->duration() : 0.0;
    // The old voice stops before the lookup, so a name the bank lacks leaves the monster silent.
    drop_voice();
    Sound* voice = bank->sound(sound_name);
    if (!voice) {
        // Silent until the next named voice: that one must start even if it is the voice this
        // monster had before, or a present chase sound would never be heard again.
        current_voice_name.clear();
        return 0.0;
    }
    sound = voice;
    current_voice_name = sound_name;
    voice->set_spatialized(true);
    voice->set_looping(looping_voice);
    // Positions the voice before play so it starts where the monster stands.
    update_spatialized_sound();
    voice->play();
    return voice->duration();
}

void Monster::play_proximity_scream() {
    if (!bank) return;
    // The scream is never stored as the voice, so it neither replaces nor blocks the current one.
    Sound* scream = bank->sound(std::string(PROXIMITY_SCREAM));
    if (!scream) return;
    scream->set_spatialized(false);
    scream->set_looping(false);
    scream->play();
}

void Monster::deactivate_no_callback() {
    GameAgent::deactivate_no_callback();
    current_voice_name.clear();
}

// --- Alerts ------------------------------------------------------------------------------

void Monster::alert(const std::string& to, std::optional<Pair> where, bool snarl) {
    if (!active) return;
    // Sent after an object, it cannot be re-aimed on the way or while attacking it there.
    if ((state == GO_TO_POSITION || state == AT_POSITION) && should_attack_on_wanted_position) {
        return;
    }
    // Nothing distracts a monster that is after the player.
    if (state == ALERT_PLAYER || state == CHASE_PLAYER) return;
    if (to == "player") {
        state = ALERT_PLAYER;
    } else if (to == "position") {
        // -1 means no distraction is running; from an agent alert or arrival at a position until
        // update_at_position ends the wait, position alerts are refused.
        if (distracted_timer != -1.0) return;
        // update_alert_position consumes this to restart the snarl even when a position is already
        // held.
        if (snarl) force_snarl = true;
        // The destination is the player's stored position, read while it snarls.
        state = ALERT_POSITION;
    } else if (to == "agent") {
        distracted_timer = 0.0;
        state = ALERT_AGENT;
        // Without `where`, the old wanted_position stays; if none was ever set it is non-finite
        // and the monster arrives at once.
        if (where) {
            wanted_position = *where;
            find_direction_to(where->x, where->y);
        }
    }
}

void Monster::alert_within_radius(double radius, const std::string& to) {
    // Strict comparison: with radius 10, a player exactly 10 units away is outside.
    bool inside = std::sqrt(squared_distance(position, player_position)) < radius;
    bool was = within_radius;
    within_radius = inside;
    if (!inside) return;
    // The scream plays only on the outside-to-inside transition; consecutive steps inside scream
    // once.
    if (!was) play_proximity_scream();
    alert(to, player_position, false);
}

// --- Per-frame work ----------------------------------------------------------------------

void Monster::update(double now, double dt) {
    if (!active) return;
    check_collisions_with_player();
    // Captured first because run_state can change `state`; the change is entered next frame.
    std::int64_t run = state;
    run_state(run, run != state_at_previous_frame, now, dt);
    // A state set during this work, or between frames, is entered on the next frame.
    state_at_previous_frame = run;
    GameAgent::update(now, dt);
}

void Monster::run_state(std::int64_t run, bool entering, double now, double dt) {
    switch (run) {
        case IDLE:
            if (entering) play_sound(default_sound);
            break;
        case ALERT_PLAYER:
            if (entering) {
                play_sound(aware_sound);
                take_chase_speed();
                // After SNARL_SECONDS the scheduled message moves the monster into CHASE_PLAYER.
                schedule_switch(CHASE_PLAYER);
                should_attack_on_wanted_position = false;
            }
            break;
        case CHASE_PLAYER:
            if (entering) {
                take_chase_speed();
                play_sound(chase_sound);
            }
            // The chase never ends by arrival: only contact ends it.
            steer_towards(player_position);
            break;
        case ALERT_POSITION:
            update_alert_position(entering, now);
            break;
        case GO_TO_POSITION:
            // Called every frame; play_sound does nothing while the chase voice is already held.
            play_sound(chase_sound);
            take_chase_speed();
            if (steer_towards(wanted_position)) state = AT_POSITION;
            break;
        case AT_POSITION:
            if (entering) enter_at_position();
            update_at_position(dt);
            break;
        case ATTACK:
            if (entering) enter_attack();
            // Held at 0 every frame so no other work moves an attacking monster.
            speed = 0.0;
            break;
        case ALERT_AGENT:
            if (entering) {
                play_sound(aware_sound);
                take_chase_speed();
                // should_attack_on_wanted_position makes the arrival play the attack and blocks
                // re-aiming on the way.
                schedule_switch(GO_TO_POSITION);
                should_attack_on_wanted_position = true;
            }
            break;
        default:
            break;
    }
}

void Monster::enter_attack() {
    drop_voice();
    // Cleared so the attack voice starts even when its name matches the voice just dropped.
    current_voice_name.clear();
    if (!attack_sound.empty()) play_sound(attack_sound);
}

void Monster::update_alert_position(bool entering, double now) {
    bool force = force_snarl;
    force_snarl = false;
    // On entry has_wanted_position is still false, so the last branch starts the snarl: deadline =
    // now + 1. Later frames wait until now reaches the deadline and then switch, unless the
    // scheduled switch arrives first.
    if (has_wanted_position && !force && now < snarl_deadline) {
        // Still snarling.
    } else if (has_wanted_position && !force) {
        snarl_deadline = -1.0;
        find_direction_to_player();
        state = GO_TO_POSITION;
    } else {
        snarl_deadline = now + SNARL_SECONDS;
        play_sound(aware_sound);
        // Cancels any earlier pending switch, so a restarted snarl leaves exactly one.
        bus.cancel(alert_token());
        schedule_switch(GO_TO_POSITION);
        find_direction_to_player();
    }
    // The destination follows the player while the monster snarls.
    wanted_position = player_position;
    if (entering) {
        should_attack_on_wanted_position = false;
        has_wanted_position = true;
        speed = chase_speed;
    }
}

void Monster::enter_at_position() {
    // A running timer also blocks position alerts while the monster waits here.
    distracted_timer = 0.0;
    speed = 0.0;
    if (should_attack_on_wanted_position) {
        // Falls back to the chase sound and keeps it in attack_sound for later attacks.
        if (attack_sound.empty()) attack_sound = chase_sound;
        play_sound(attack_sound);
    } else {
        // The wait lasts as long as the non-looping not-there sound.
        distracted_time = play_sound(not_there_sound, false);
    }
}

void Monster::update_at_position(double dt) {
    // Cleared so the next position alert starts a fresh snarl.
    has_wanted_position = false;
    distracted_timer += dt;
    // Strictly greater: with distracted_time 3 and dt 0.5, the seventh frame (3.5) ends the wait.
    if (distracted_time > 0.0 && distracted_timer > distracted_time) {
        // Back to -1 so position alerts are accepted again.
        distracted_timer = -1.0;
        state = IDLE;
        // Without a patrol path the speed stays at the 0 set on arrival.
        if (has_path) {
            find_next_patrol_point();
            speed = walking_speed;
        }
    }
}

// --- Movement ----------------------------------------------------------------------------

bool Monster::steer_towards(Pair target) {
    // An object hunt without a position has nowhere to go: it arrives where it stands rather
    // than aiming at infinity, which would leave the monster at a position of NaN.
    if (!finite(target)) {
        // Reset so the next target's distance comparison starts fresh.
        squared_distance_from_goal = INFINITE;
        return true;
    }
    double distance = squared_distance(position, target);
    // Arrival is an exact hit or the distance growing past squared_distance_from_goal, i.e. an
    // overshoot.
    bool arrived = distance == 0.0 || distance > squared_distance_from_goal;
    find_direction_to(target.x, target.y);
    if (arrived) squared_distance_from_goal = INFINITE;
    return arrived;
}

void Monster::take_chase_speed() {
    // A chase speed of 0 keeps whatever speed the monster had.
    if (chase_speed != 0.0) speed = chase_speed;
}

void Monster::schedule_switch(std::int64_t target) {
    // The message names this monster and its target state; the token lets update_alert_position
    // cancel it.
    bus.post_after(SNARL_SECONDS, KTX_INTERNAL_EnemyState,
                   Params{{"name", name}, {"state", target}}, alert_token());
}

// --- Collision ---------------------------------------------------------------------------

void Monster::collides_with_player() {
    // The attack lands once; the tests that keep finding the player inside are ignored.
    if (state == ATTACK) return;
    speed = 0.0;
    // Entry work for ATTACK (the attack voice) runs in the next update.
    state = ATTACK;
    trigger("OnCollide");
}

}  // namespace moravel
