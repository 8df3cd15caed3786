/*
 * Gives every placed object its shared behaviour: the constructor subscribes it to bus messages
 * that name it, and these switch it on and off, swap its sound list, move it and start or stop
 * routes. Each level update moves an active agent along `orientation_vector` at `speed`, then runs
 * the facing and collision tests against the stored player position and follows any route. The
 * player's position and facing arrive only through messages and are cached here. Kinds override
 * the activation, collision and facing hooks, and results reach level content through named
 * triggers.
 */
#include "entities/agent.h"

#include <cmath>
#include <utility>

#include "audio/bank.h"
#include "audio/sound.h"
#include "core/properties.h"

namespace moravel {

namespace {

// The keys every kind reads; a number that does not read gives 0 (see core/properties.h).
const Property<GameAgent> AGENT_PROPERTIES[] = {
    {"active", &GameAgent::active},
    {"collideRadius", &GameAgent::collide_radius},
    {"speed", &GameAgent::speed},
    {"shootRange", &GameAgent::shoot_range},
    {"gain", &GameAgent::gain},
    {"soundList", &GameAgent::sound_list},
    {"spatialized", &GameAgent::spatialized},
    {"walkingPauseSound", &GameAgent::walking_pause_sound},
    {"chasingRadius", &GameAgent::chasing_radius},
    {"bpmMalus", &GameAgent::bpm_malus},
};

}  // namespace

// Stays squared so callers compare against squared radii without a square root; (0,0) and (3,4)
// give 25.
double squared_distance(Pair a, Pair b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

GameAgent::GameAgent(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                     AgentLevel* level)
    : TriggerHost(bus, std::move(name), position), bank(bank), level(level) {
    // Handlers are bound to `this` through `subscriptions_`, so they are registered once here and
    // go away with the agent.
    subscribe_base_messages();
}

GameAgent::~GameAgent() = default;

void GameAgent::listen(std::string_view message, std::function<void(Params&)> handler) {
    subscriptions_.add(message, std::move(handler));
}

void GameAgent::subscribe_base_messages() {
    listen(KTX_MESSAGE_PlayerMovedToPosition, [this](Params& params) { player_moved(params); });
    listen(KTX_MESSAGE_PlayerDidRotateToFixedAngle, [this](Params& params) {
        // A missing orientation reads as 0, while the vector and the position are replaced only
        // when present.
        player_orientation = param_number(params, "orientation", 0.0);
        if (auto vector = param_pair(params, "orientationVector")) {
            player_orientation_vector = *vector;
        }
        if (auto where = param_pair(params, "position")) player_position = *where;
        // The facing changed, so the shooting-range test is run again at once.
        update_spatialized_sound();
    });
    // Fires OnLoad on every agent, active or not.
    listen(KTX_MESSAGE_LevelInited, [this](Params&) { trigger("OnLoad"); });
    listen(KTX_MESSAGE_ActivateAgentWithName, [this](Params& params) {
        // Acting only on a change of state keeps a repeated message from firing OnActivate or
        // OnDeactivate twice.
        if (addressed_to(params, name) && !active) activate();
    });
    listen(KTX_MESSAGE_DeactivateAgentWithName, [this](Params& params) {
        if (addressed_to(params, name) && active) deactivate();
    });
    listen(KTX_MESSAGE_ChangeSoundListOnAgentWithName, [this](Params& params) {
        if (!addressed_to(params, name)) return;
        if (const Value* list = param(params, "soundList")) sound_list = value_text(*list);
    });
    listen(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName, [this](Params& params) {
        // This message names its target under "agentName", not the default key.
        if (addressed_to(params, name, "agentName")) {
            play_spatial_sound(param_text(params, "soundName"));
        }
    });
    listen(KTX_MESSAGE_MoveObjectToPositionWithName, [this](Params& params) {
        if (!addressed_to(params, name)) return;
        if (auto where = param_pair(params, "position")) move_to(*where);
    });
    listen(KTX_MESSAGE_FollowPathWithName, [this](Params& params) {
        // Without a "name" the route is dropped, but `has_path` and `state` stay set, so the route
        // tail finds nothing and the agent keeps its last heading.
        if (!addressed_to(params, name, "senderName")) return;
        if (const Value* path_name = param(params, "name")) {
            follow_path(value_text(*path_name));
        } else {
            path.reset();
        }
    });
    listen(KTX_MESSAGE_StopFollowingPath, [this](Params& params) {
        if (addressed_to(params, name, "senderName")) stop_following_path();
    });
}

// --- Set-up ------------------------------------------------------------------------------

void GameAgent::apply_properties(const Params& properties) {
    apply_property_table(*this, AGENT_PROPERTIES, properties);
}

std::vector<PropertyField> GameAgent::property_fields() const {
    return describe_property_table(*this, AGENT_PROPERTIES);
}

// --- Activation --------------------------------------------------------------------------

void GameAgent::activate() {
    // `active` is set before OnActivate, so trigger statements see an active agent.
    active = true;
    trigger("OnActivate");
}

void GameAgent::deactivate() {
    // The voice is stopped and `active` cleared before OnDeactivate runs.
    deactivate_no_callback();
    trigger("OnDeactivate");
}

void GameAgent::deactivate_no_callback() {
    drop_voice();
    active = false;
}

void GameAgent::drop_voice() {
    if (sound) sound->stop();
    sound = nullptr;
    // Cleared so a later `resume` cannot restart a voice this agent never paused.
    sound_was_paused = false;
}

void GameAgent::pause() {
    // Only a playing voice is marked, so `resume` will not start a voice that had already ended.
    if (sound && sound->playing()) {
        sound->pause();
        sound_was_paused = true;
    }
}

void GameAgent::resume() {
    if (sound_was_paused && sound) sound->resume();
    sound_was_paused = false;
}

// --- Per-frame work ----------------------------------------------------------------------

void GameAgent::update(double, double dt) {
    // Inactive agents neither move nor test anything.
    if (!active) return;
    // Example: direction (0.6, 0.8), speed 10 and dt 0.5 move the agent by (3, 4). Moving first
    // means the tests below use the new position.
    position.x += orientation_vector.x * speed * dt;
    position.y += orientation_vector.y * speed * dt;
    // A speed of 0 is how level content switches the per-frame collision test off.
    if (speed > 0.0) {
        update_spatialized_sound();
        check_collisions_with_player();
    }
    // The route tail runs even at speed 0.
    if (has_path) update_path();
}

// --- Movement and routes -----------------------------------------------------------------

void GameAgent::find_direction_to(double x, double y) {
    double dx = x - position.x;
    double dy = y - position.y;
    double length = std::hypot(dx, dy);
    // A zero distance gives a zero direction, which holds the agent still and avoids dividing by
    // zero.
    if (length == 0.0) {
        orientation_vector = {0.0, 0.0};
        squared_distance_from_goal = 0.0;
        return;
    }
    // From (0,0) to (3,4): length 5, direction (0.6, 0.8), squared distance 25.
    orientation_vector = {dx / length, dy / length};
    squared_distance_from_goal = dx * dx + dy * dy;
}

void GameAgent::find_direction_to_player() {
    find_direction_to(player_position.x, player_position.y);
}

void GameAgent::follow_path(const std::string& path_name) {
    const std::vector<Pair>* points = level_path(path_name);
    // A missing or empty route clears `path` but leaves `has_path` and `state` as they were.
    if (!points || points->empty()) {
        path.reset();
        return;
    }
    path = *points;
    has_path = true;
    state = AGENT_STATE_FOLLOWING_PATH;
    // `path_current_point` is not reset, so a new route starts at the old index when it is in
    // range.
    find_next_patrol_point();
}

void GameAgent::stop_following_path() {
    // has_path stays set: the route tail keeps running with nothing to aim at, and the zero
    // direction is what holds the agent still.
    state = 0;
    path.reset();
    orientation_vector = {0.0, 0.0};
}

void GameAgent::find_next_patrol_point() {
    if (state != AGENT_STATE_FOLLOWING_PATH || !path || path->empty()) return;
    // An index past the end wraps to 0, for example after switching to a shorter route.
    std::size_t index = path_current_point < path->size() ? path_current_point : 0;
    Pair point = (*path)[index];
    find_direction_to(point.x, point.y);
    wanted_patrol_point = point;
    squared_distance_from_next_patrol_point = squared_distance(position, point);
    // With 3 points, setting off towards index 2 makes this 3, which wraps to 0 and fires
    // OnPathEnd.
    path_current_point = index + 1;
    // Routes are loops: the end is announced when the agent sets off towards the last point.
    if (path_current_point >= path->size()) {
        path_current_point = 0;
        trigger("OnPathEnd");
    }
}

void GameAgent::update_path() {
    // Arrival is "stopped getting closer": no distance threshold, so an agent overshoots by at
    // most one frame's travel before it turns to the next point.
    double distance = squared_distance(position, wanted_patrol_point);
    // A previous 4 followed by 9 means the point was passed. INFINITE makes the next frame record
    // a distance rather than advance again when no route point was taken.
    if (distance == 0.0 || distance > squared_distance_from_next_patrol_point) {
        squared_distance_from_next_patrol_point = INFINITE;
        find_next_patrol_point();
    } else {
        squared_distance_from_next_patrol_point = distance;
    }
}

void GameAgent::move_to(Pair target) {
    // A jump: the heading is kept and no collision test runs.
    position = target;
    update_spatialized_sound();
}

// --- Player, collision and facing --------------------------------------------------------

bool GameAgent::check_collisions_with_player() {
    if (!active) return false;
    // Strictly inside: with radius 20 (400 squared), a player exactly 20 away is not hit.
    if (squared_distance(player_position, position) >= collide_radius * collide_radius) {
        return false;
    }
    // Every frame spent inside the radius calls the hook again.
    collides_with_player();
    return true;
}

void GameAgent::collides_with_player() {
    trigger("OnCollide");
}

void GameAgent::player_moved(const Params& params) {
    // (0, 0) is the value before any announcement; the test runs against where the player
    // was before this move, so it lags one step behind.
    if (!(player_position.x == 0.0 && player_position.y == 0.0)) check_collisions_with_player();
    if (auto where = param_pair(params, "position")) player_position = *where;
    if (auto vector = param_pair(params, "orientationVector")) player_orientation_vector = *vector;
    update_spatialized_sound();
}

void GameAgent::update_spatialized_sound() {
    // The voice is re-placed even while inactive.
    if (sound && sound->spatialized()) sound->set_planar(position.x, position.y, 0.0);
    if (!active) return;
    double dx = position.x - player_position.x;
    double dy = position.y - player_position.y;
    double distance = std::hypot(dx, dy);
    if (distance == 0.0) {
        // A player standing exactly on the agent counts as out of range.
        set_in_shooting_range(false);
        return;
    }
    // This is the cosine when the facing vector has unit length. Facing (1,0) with the agent at
    // offset (10,1) gives about 0.995, which counts as facing; the default infinite range leaves
    // only the facing test.
    double dot = (player_orientation_vector.x * dx + player_orientation_vector.y * dy) / distance;
    set_in_shooting_range(dot > FACING_COSINE && distance < shoot_range);
}

void GameAgent::set_in_shooting_range(bool in_range) {
    bool was = is_in_shooting_range;
    is_in_shooting_range = in_range;
    // The result is stored while inactive, but the hooks fire only while active and on a change.
    // An agent activated while already in range gets no entering hook.
    if (!active || in_range == was) return;
    if (in_range) {
        entering_shoot_range();
    } else {
        leaving_shoot_range();
    }
}

void GameAgent::entering_shoot_range() {
    trigger("OnEnteringShootRange");
}

// --- Sounds ------------------------------------------------------------------------------

void GameAgent::play_spatial_sound(const std::string& sound_name) {
    if (!bank) return;
    // The one-shot is never stored in `sound`, so `drop_voice` and `pause` leave it alone.
    Sound* one_shot = bank->sound(sound_name);
    if (!one_shot) return;
    one_shot->set_spatialized(true);
    one_shot->set_planar(position.x, position.y, 0.0);
    one_shot->play();
}

// --- The running level -------------------------------------------------------------------

const std::vector<Pair>* GameAgent::level_path(const std::string& path_name) const {
    // Without a level there is no route, and `follow_path` then clears `path`.
    return level ? level->path_with_name(path_name) : nullptr;
}

}  // namespace moravel
