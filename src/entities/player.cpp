#include "entities/player.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/bank.h"
#include "audio/sound.h"
#include "core/properties.h"

namespace moravel {

namespace {

constexpr double FULL_TURN = 2.0 * std::numbers::pi;

// Shortest decimal text that reads back as the same number ("50", "12.5").
std::string decimal_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Whole-number text for readouts; an infinite tempo (one step on fresh history) has no
// whole number, so it reads as a word.
std::string whole_text(double value) {
    if (std::isnan(value)) return "unknown";
    if (std::isinf(value)) return value > 0 ? "infinite" : "minus infinite";
    return std::to_string(static_cast<long long>(std::llround(value)));
}

// The `gain` of a play-sound message when it is given as a number. Level data always writes
// one there; anything unreadable leaves the sound's own gain, as if none were given, rather
// than silencing the sound at gain 0.
std::optional<double> given_gain(const Params& params) {
    const Value* value = param(params, "gain");
    if (!value) return std::nullopt;
    const double gain = value_number(*value, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(gain)) return std::nullopt;
    return gain;
}

// The map's Player keys. The rule of core/properties.h, where an unreadable step length is
// taken as no step length at all: it gives the default, so the player can still walk; an
// unreadable start angle gives 0.
const Property<Player> PLAYER_PROPERTIES[] = {
    {"pixelsPerStep", &Player::pixels_per_step, Player::DEFAULT_PIXELS_PER_STEP},
    {"startAngle", &Player::start_angle},
};

}  // namespace

Player::Player(MessageBus& bus, const PlayerLevel& level, RandomSource& random)
    : TriggerHost(bus, std::string(PLAYER_NAME)), random(random), level_(level) {
    listen(KTX_ACTION_OneStep, [this](const Params& params) {
        move_forward_one_step(param_text(params, "lastFoot", "N"),
                              param_number(params, "time", this->bus.now));
    });
    listen(KTX_ACTION_RotatePlayerFromAngle, [this](const Params& params) {
        rotate_player_from_angle(param_number(params, "angle"));
    });
    listen(KTX_ACTION_RotatePlayerToFixedAngle, [this](const Params& params) {
        rotate_to_fixed_rotation(param_number(params, "angle"));
    });
    listen(KTX_MESSAGE_ApplyBpmConstraint,
           [this](const Params& params) { apply_bpm_constraint(param_number(params, "value")); });
    listen(KTX_MESSAGE_ApplyProximityRadiusToPlayer,
           [this](const Params& params) { proximity_radius = param_number(params, "value"); });
    listen(KTX_MESSAGE_MovePlayerToPosition, [this](const Params& params) {
        if (auto target = param_pair(params, "position")) {
            move_player_to_position(target->x, target->y);
        }
    });
    listen(KTX_INTERNAL_ChangeState,
           [this](const Params& params) { change_state(param_integer(params, "state")); });
    listen(KTX_ACTION_Shuffle, [this](const Params&) { shuffle(); });
    listen(KTX_MESSAGE_PlaySound, [this](const Params& params) {
        play_sound(param_text(params, "soundName"), given_gain(params), param_flag(params, "loop"));
    });
}

Player::~Player() = default;

void Player::listen(std::string_view name, std::function<void(const Params&)> action) {
    subscriptions_.add(name, [action = std::move(action)](Params& params) { action(params); });
}

void Player::post_about_self(std::string_view message) {
    bus.post(message, get_state_dictionary());
}

void Player::apply_properties(const Params& properties) {
    apply_property_table(*this, PLAYER_PROPERTIES, properties);
}

std::vector<PropertyField> Player::property_fields() const {
    return describe_property_table(*this, PLAYER_PROPERTIES);
}

// --- Position and facing ----------------------------------------------------------------

bool Player::move_forward_one_step(const std::string& foot, double time) {
    if (state == STATE_JUMPING) return false;
    if (proximity_radius != 0.0) {
        // Before the move: the enemies measure from where the player stood.
        bus.post(KTX_MESSAGE_AlertEnemiesWithinRadius,
                 Params{{"radius", decimal_text(proximity_radius)}, {"to", std::string("player")}});
    }
    check_step_bpm();
    const Pair target{position.x + orientation_vector.x * pixels_per_step,
                      position.y + orientation_vector.y * pixels_per_step};
    last_foot = foot;
    if (!level_.contains(target.x, target.y)) {
        post_about_self(KTX_MESSAGE_PlayerDidCollideAWall);
        return false;
    }
    position = target;
    // The level hears this first and hands over the new ground's values before the footstep.
    post_about_self(KTX_MESSAGE_PlayerMovedToPosition);
    if (speed.empty()) speed = WALKING_PACE;
    if (foot != "N") play_footstep();
    update_bpm_counter(time);
    return true;
}

void Player::move_player_to_position(double x, double y) {
    position = {x, y};
    post_about_self(KTX_MESSAGE_PlayerMovedToPosition);
}

void Player::rotate_player_from_angle(double delta) {
    player_angle += delta;
    // One correction, not a modulo: a delta beyond a full turn may stay outside [0, 2pi].
    if (player_angle < 0.0) {
        player_angle += FULL_TURN;
    } else if (player_angle > FULL_TURN) {
        player_angle -= FULL_TURN;
    }
    rotate_to_fixed_rotation(player_angle);
}

void Player::rotate_to_fixed_rotation(double angle) {
    player_angle = angle;
    const double x = std::cos(angle);
    const double y = std::sin(angle);
    const double length = std::hypot(x, y);
    orientation_vector = {x / length, y / length};
    post_about_self(KTX_MESSAGE_PlayerDidRotateToFixedAngle);
}

void Player::set_start_angle(double degrees) {
    rotate_to_fixed_rotation(degrees * std::numbers::pi / 180.0);
}

double Player::bearing_degrees() const {
    const double degrees = player_angle * 180.0 / std::numbers::pi;
    double bearing = degrees - 360.0 * std::floor(degrees / 360.0);
    // Rounding can land a hair below 0 exactly on 360.
    if (bearing >= 360.0) bearing = 0.0;
    return bearing;
}

Params Player::get_state_dictionary() const {
    return Params{
        {"position", position},
        {"speed", speed},
        {"lastFoot", last_foot},
        {"orientation", player_angle},
        {"orientationVector", orientation_vector},
        {"state", state},
        {"stateTextValue", state_name()},
    };
}

// --- Tempo and state ----------------------------------------------------------------------

void Player::change_state(std::int64_t new_state) {
    state = new_state;
    if (state == STATE_STILL) {
        walk_bpm = 0.0;
        reset_bpm();
    }
    post_about_self(KTX_MESSAGE_PlayerStateDidChange);
}

void Player::update_bpm_counter(double time) {
    walk_times.push_back(time);
    while (walk_times.size() > STEP_HISTORY) walk_times.pop_front();
    const std::size_t gaps = walk_times.size() - 1;
    const double mean_gap = gaps == 0 ? 0.0 : (walk_times.back() - walk_times.front()) / gaps;
    walk_bpm = mean_gap == 0.0 ? std::numeric_limits<double>::infinity() : 60.0 / mean_gap;
    speed = walk_bpm >= RUNNING_LABEL_BPM - bpm_constraint ? RUNNING_PACE : WALKING_PACE;
}

// Always allows the step, on purpose: the walking rules name this gate, but nothing shuts it yet.
bool Player::check_step_bpm() {
    if (trip_bpm_ == 0.0 || run_bpm == 0.0) return true;
    if (walk_times.size() < 3) {
        change_state(STATE_WALKING);
    } else if (walk_bpm >= trip_bpm_) {
        if (state != STATE_TRIPPED) trip();
    } else if (walk_bpm > run_bpm) {
        if (state != STATE_RUNNING) {
            post_about_self(KTX_MESSAGE_PlayerStartsToRun);
            change_state(STATE_RUNNING);
            // Replaced when the step completes; it stands only if the step meets a wall.
            walk_bpm = 30.0;
        }
    } else if (state != STATE_WALKING) {
        change_state(STATE_WALKING);
    }
    return true;
}

void Player::set_trip_bpm(double value) {
    if (value == trip_bpm_ || bpm_constraint != 0.0) return;
    trip_bpm_ = value;
    reset_bpm();
}

void Player::apply_bpm_constraint(double value) {
    // The threshold first: the setter refuses to act once a constraint is recorded.
    set_trip_bpm(value);
    bpm_constraint = value;
}

void Player::reset_bpm() {
    walk_times.clear();
}

// --- Footsteps, shuffle and the fall ------------------------------------------------------

std::string Player::ground_prefix() const {
    return footsteps_prefix.empty() ? std::string(DEFAULT_FOOTSTEPS_PREFIX) : footsteps_prefix;
}

std::string Player::footstep_sound_name() const {
    return ground_prefix() + "_" + speed + "_" + last_foot;
}

void Player::shuffle() {
    if (paused) return;
    play_shuffle_sound();
}

void Player::trip() {
    reset_bpm();
    change_state(STATE_TRIPPED);
    post_about_self(KTX_MESSAGE_PlayerDidTrip);
    const Token recovery{this, "idle", 0};
    bus.cancel(recovery);
    bus.post_after(TRIP_RECOVERY_SECONDS, KTX_INTERNAL_ChangeState, Params{{"state", STATE_STILL}},
                   recovery);
    play_trip_sound();
    trigger("OnTrip");
    bus.post(KTX_MESSAGE_AlertAllEnemies,
             Params{{"position", position}, {"to", std::string("position")}, {"snarl", true}});
}

Sound* Player::play_sound(const std::string& name, std::optional<double> gain, bool loop) {
    if (!playlist || name.empty()) return nullptr;
    std::optional<std::string> picked = draw_name(split_sound_list(name), random);
    if (!picked) return nullptr;
    // A level names the first take ("..._a") to mean any of the takes.
    constexpr std::string_view ANY_TAKE = "_a";
    Sound* sound = picked->ends_with(ANY_TAKE)
                       ? playlist->any_sound_with_prefix(
                             std::string_view(*picked).substr(0, picked->size() - ANY_TAKE.size()))
                       : playlist->sound(*picked);
    if (!sound) return nullptr;
    sound->set_spatialized(false);
    if (gain) sound->set_gain(*gain);
    sound->set_looping(loop);
    sound->play();
    return sound;
}

void Player::play_footstep() {
    if (!playlist) return;
    Sound* step = playlist->any_sound_with_prefix(footstep_sound_name());
    // A ground without takes for this pace and foot still sounds: any of its takes will do.
    if (!step) step = playlist->any_sound_with_prefix(ground_prefix() + "_s");
    if (!step) return;
    step->set_gain(FOOTSTEP_GAIN);
    step->set_send_to_reverb(true);
    step->set_wet_gain(FOOTSTEP_WET_GAIN);
    step->play();
}

void Player::play_shuffle_sound() {
    if (!playlist) return;
    // The level puts the ground's own name back at the next move.
    if (shuffle_sound.empty()) shuffle_sound = ground_prefix() + "_shuffle";
    Sound* sound = playlist->sound(shuffle_sound);
    if (!sound) return;
    sound->set_spatialized(false);
    sound->set_send_to_reverb(true);
    sound->set_wet_gain(SHUFFLE_WET_GAIN);
    sound->play();
}

void Player::play_trip_sound() {
    if (!playlist) return;
    Sound* fall =
        trip_sound.empty() ? playlist->any_sound_containing("trip") : playlist->sound(trip_sound);
    if (!fall) return;
    fall->set_spatialized(false);
    fall->play();
}

// --- Readouts -----------------------------------------------------------------------------

std::string Player::state_name() const {
    switch (state) {
        case STATE_STILL:
            return "still";
        case STATE_WALKING:
            return "walking";
        case STATE_RUNNING:
            return "running";
        case STATE_TRIPPED:
            return "tripped";
        case STATE_JUMPING:
            return "jumping";
        default:
            return std::to_string(state);
    }
}

std::string Player::describe_movement() const {
    std::string text = whole_text(walk_bpm) + " beats per minute, " + state_name() + ", ";
    text += speed == RUNNING_PACE ? "running footsteps" : "walking footsteps";
    text += trip_bpm_ >= UNTRIPPABLE_BPM ? ", this level cannot trip you"
                                         : ", you fall above " + whole_text(trip_bpm_);
    text += ", you break into a run above " + whole_text(run_bpm) + ".";
    return text;
}

std::string Player::describe() const {
    return state_name() + ", facing " + whole_text(bearing_degrees()) + " degrees, at " +
           whole_text(position.x) + ", " + whole_text(position.y);
}

}  // namespace moravel
