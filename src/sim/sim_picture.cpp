/*
 * Collects what a simulated level run shows into a RunPicture. begin_level clears it, and
 * level_loaded copies the room, floors, agents, paths and player start. As the run goes on, bus,
 * trigger_fired and frame add the player's steps and trips, the trigger marks, the agents' tracks
 * and the monsters' state changes. finish keeps the player's final place, bearing and state, and
 * write saves what svg() draws. Drawn agents keep the level's agent order, because frame pairs
 * them with the level's agents by index.
 */
#include "sim/sim_picture.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "entities/agent.h"
#include "entities/monster.h"
#include "entities/player.h"
#include "world/level.h"

namespace moravel {

namespace {

// An agent counts as moved once it is this far (world units) from its last recorded place.
constexpr double TRACK_STEP = 0.5;

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

}  // namespace

// Resets every field, start and ending included, so nothing from the previous level is drawn with
// the next one.
void RunPicture::begin_level() {
    *this = RunPicture{};
}

void RunPicture::level_loaded(const Level& level) {
    level_name = level.name;
    room = level.rect;
    room_ground = level.footsteps_prefix;
    // Without level data, floors fall back to the type "Surface" and agents to an empty type,
    // which the drawing shows as a plus.
    const LevelData* data = level.data() ? &*level.data() : nullptr;
    for (const auto& floor : level.floors()) {
        const LevelObject* object = data ? data->by_name(floor->name) : nullptr;
        floors.push_back(
            {floor->name, object ? object->type : "Surface", floor->rect, floor->footsteps_prefix});
    }
    for (const auto& agent : level.agents()) {
        const LevelObject* object = data ? data->by_name(agent->name) : nullptr;
        Agent drawn{agent->name, object ? object->type : "", agent->collide_radius, {}, {}, {}};
        // Every track starts with the loaded position, so frame always has a back() to measure
        // from.
        drawn.track.push_back(agent->position);
        agents.push_back(std::move(drawn));
    }
    for (const auto& [name, points] : level.paths()) paths[name] = points;
    if (level.player()) start = level.player()->position;
    // This first frame only sets each monster's last_state; no state-change mark is added, since
    // marks need a state already seen.
    frame(0.0, level);
}

void RunPicture::bus(double t, const std::string& name, const Params& params) {
    if (name == KTX_MESSAGE_PlayerMovedToPosition) {
        if (auto at = param_pair(params, "position")) {
            steps.push_back({t, *at, param_text(params, "stateTextValue")});
        }
    } else if (name == KTX_MESSAGE_PlayerDidTrip) {
        if (auto at = param_pair(params, "position")) trips.push_back({t, *at, "trip"});
    }
}

void RunPicture::trigger_fired(double t, const MessageBus::FiredTrigger& fired) {
    triggers.push_back(
        {t, fired.position, quoted(fired.host) + " " + fired.event + ": " + fired.statement});
}

void RunPicture::frame(double t, const Level& level) {
    // Bounded by both sizes: agents the level gains after loading get no track.
    for (std::size_t i = 0; i < level.agents().size() && i < agents.size(); ++i) {
        const GameAgent& agent = *level.agents()[i];
        Agent& drawn = agents[i];
        const Pair last = drawn.track.back();
        // Distance is measured from the last recorded point, so two moves of 0.3 are kept at the
        // second one (0.6 >= 0.5).
        if (std::hypot(agent.position.x - last.x, agent.position.y - last.y) >= TRACK_STEP) {
            drawn.track.push_back(agent.position);
        }
        if (dynamic_cast<const Monster*>(&agent) == nullptr) continue;
        if (drawn.last_state && *drawn.last_state == agent.state) continue;
        if (drawn.last_state) {
            drawn.states.push_back({t, agent.position, Monster::state_name(agent.state)});
        }
        drawn.last_state = agent.state;
    }
}

void RunPicture::finish(const Level* level) {
    // Without a level or player, ending stays empty and no end marker is drawn.
    if (level == nullptr || !level->player()) return;
    ending = Ending{level->player()->position, level->player()->bearing_degrees(),
                    level->player()->state_name()};
}

void RunPicture::write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << svg();
    // The stream's state is checked, so a file that could not be opened fails here too.
    if (!out.flush()) throw std::runtime_error("cannot write the picture " + file.string());
}

}  // namespace moravel
