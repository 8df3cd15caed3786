// What the checker knows of one level: the export as the engine reads it, the engine's own
// floor and agent objects built from it (never started, on a bus nothing is delivered on), and
// the sound names its playlists declare. Internal to the checker. LevelFacts owns the bus and
// the objects; it is neither copied nor moved, since the objects hold references to its bus.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/tiled.h"
#include "core/messages.h"
#include "entities/agent.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"
#include "lint/lint.h"
#include "world/surface.h"

namespace moravel {

enum class HostRole { room, floor, agent, player, route, unbuilt };

// One object of the level that may carry statements, with the engine object built from it.
struct Host {
    const LevelObject* object = nullptr;
    HostRole role = HostRole::unbuilt;
    std::string label;  // "Sound 'narrator'", "Surface at (250, 150)"
    int order = 0;
    std::unique_ptr<Surface> surface;  // room and floors, properties applied
    std::unique_ptr<GameAgent> agent;  // agents, properties applied

    const std::string& name() const { return object->name; }
    // The agent as its kind; null for another kind or no agent.
    template <typename Kind>
    const Kind* as() const {
        return dynamic_cast<const Kind*>(agent.get());
    }
    const std::string& type() const { return object->type; }
};

struct LevelFacts {
    LevelFacts(std::string stem, LevelData data);
    LevelFacts(const LevelFacts&) = delete;
    LevelFacts& operator=(const LevelFacts&) = delete;

    std::string stem;
    LevelData data;
    MessageBus bus;                  // declared before the hosts, whose objects subscribe to it
    std::vector<Host> hosts;         // the Room, the other objects in file order, the Player
    std::set<std::string> declared;  // sound names the playlists declare
    struct Entry {
        std::filesystem::path file;
        bool spatialized = false;
    };
    std::map<std::string, Entry> entries;  // the declarations whose files exist, the last one wins
    std::set<std::string> levels;          // stems of every export beside this one

    const Host* room() const;
    const Host* player() const;
    // The first built agent of that name, as the engine's addressing finds it.
    const Host* agent_named(std::string_view name) const;
    // The first object of any type with that name (for explaining a missing agent).
    const Host* object_named(std::string_view name) const;
    // The points of the route of that name (the later of two wins), or null.
    const std::vector<Pair>* path_named(std::string_view name) const;
    bool declares(const std::string& name) const { return declared.count(name) > 0; }
    bool declares_prefix(std::string_view prefix) const;

    std::vector<Finding> findings;
    void add(const Host* host, FindingKind kind, std::string reason);
    void add_level(FindingKind kind, std::string reason);
};

// "'name'" in single quotes, or "(no name)".
std::string in_quotes(std::string_view text);
// "; did you mean 'X'?" for the candidate closest to `wrong` when it is close enough to be a slip
// of the keyboard (or differs only in case), else empty.
std::string suggestion(std::string_view wrong, const std::vector<std::string>& candidates);
// A number as the editor shows it: whole numbers without decimals.
std::string number_text(double value);

// The checks, each adding its findings to the facts.
void check_objects(LevelFacts& facts);     // types, Room bounds, floors that are never underfoot
void check_statements(LevelFacts& facts);  // grammar, vocabulary, addressing, routes
void check_sounds(LevelFacts& facts);      // names the playlists do not declare
void check_reach(LevelFacts& facts);       // statements that never fire, levels that never end

}  // namespace moravel
