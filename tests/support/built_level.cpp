/*
 * Builds a level from a map file the engine's way and flattens what it built into lists of text
 * lines keyed by object name, so two maps can be compared by behaviour. build_level loads the
 * level once, then walks the room, the player, the floors, the agents and the paths in that order,
 * appending each one's fields, triggers and position under its name. Map objects that none of
 * these produced come last, marked "unbuilt". Every number goes through shortest_number_text, so
 * equal values print alike.
 */
#include "support/built_level.h"

#include "audio/bank.h"
#include "audio/engine.h"
#include "core/messages.h"
#include "entities/agent.h"
#include "entities/player.h"
#include "lint/tiled_types.h"
#include "world/level.h"

namespace moravel::test {

namespace {

// Doubles print in their shortest form and booleans as true or false; every other alternative
// falls back to value_text.
std::string shown(const Value& value) {
    if (auto number = std::get_if<double>(&value)) return shortest_number_text(*number);
    if (auto flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return value_text(value);
}

void add_fields(std::vector<std::string>& lines, const std::vector<PropertyField>& fields) {
    for (const PropertyField& field : fields)
        lines.push_back(field.key + " = " + shown(field.current));
}

void add_triggers(std::vector<std::string>& lines, const std::vector<Trigger>& triggers) {
    for (const Trigger& trigger : triggers) {
        lines.push_back("trigger " + trigger.trigger_type + ": " + trigger.raw +
                        (trigger.malformed ? " (malformed)" : ""));
    }
}

}  // namespace

BuiltLevel build_level(const std::filesystem::path& map_file) {
    AudioEngine engine;
    SoundBank bank(engine, map_file.parent_path());
    MessageBus bus;
    Level level(bus, bank);
    level.load(map_file, "built");
    BuiltLevel built;
    add_fields(built["room"], level.room_property_fields());
    add_triggers(built["room"], level.triggers);
    // The player's lines exist only when the level built a player; otherwise no "player" entry
    // appears unless a map object carries that name.
    if (level.player()) {
        add_fields(built["player"], level.player()->property_fields());
        add_triggers(built["player"], level.player()->triggers);
        built["player"].push_back("at " + shortest_number_text(level.player()->position.x) + "," +
                                  shortest_number_text(level.player()->position.y));
    }
    for (const auto& floor : level.floors()) {
        const LevelRect& r = floor->rect;
        // The rectangle line comes before the floor's fields and triggers, for example "rect
        // 0,0,320,64".
        built[floor->name].push_back(
            "rect " + shortest_number_text(r.x) + "," + shortest_number_text(r.y) + "," +
            shortest_number_text(r.width) + "," + shortest_number_text(r.height));
        add_fields(built[floor->name], floor->property_fields());
        add_triggers(built[floor->name], floor->triggers);
    }
    for (const auto& agent : level.agents()) {
        add_fields(built[agent->name], agent->property_fields());
        add_triggers(built[agent->name], agent->triggers);
        built[agent->name].push_back("at " + shortest_number_text(agent->position.x) + "," +
                                     shortest_number_text(agent->position.y));
    }
    // Path names share the map with object names, so a path named like an agent appends its points
    // to that agent's list.
    for (const auto& [name, points] : level.paths()) {
        for (const Pair& at : points) {
            built[name].push_back("point " + shortest_number_text(at.x) + "," +
                                  shortest_number_text(at.y));
        }
    }
    // This loop runs last so that contains sees every name listed above. An object named like any
    // of them, including "room", "player" or a path, is skipped. Among unbuilt objects that share
    // a name, only the first is listed.
    for (const LevelObject& object : level.data()->objects) {
        if (built.contains(object.name)) continue;
        built[object.name].push_back("unbuilt " + object.type);
        add_triggers(built[object.name], object.triggers);
    }
    return built;
}

}  // namespace moravel::test
