// Reads a level's map export (Tiled JSON) into plain records, and parses the trigger
// statements its objects carry. World units are map pixels; the origin is the centre of the
// Room, x to the right of the map, y toward the top of the map (the map's y negated).
// A LevelData owns its objects outright; it builds nothing that runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/triggers.h"

namespace moravel {

inline constexpr std::string_view MESSAGE_PREFIX = SCRIPT_PREFIX;

// The triggers every agent-like object may carry, in the order they are read.
inline constexpr std::array<std::string_view, 5> AGENT_TRIGGER_NAMES = {
    "OnActivate", "OnDeactivate", "OnEnteringShootRange", "OnPathEnd", "OnLoad"};

// The agent object types the map format knows.
inline constexpr std::array<std::string_view, 10> AGENT_TYPES = {
    "NPC",      "Sound",    "Dilemma",   "Monster",     "Beatable",
    "Position", "Summoner", "TagPlayer", "Collectible", "ForgetfulMan"};

// Object type -> the properties read as triggers, in reading order. A type missing here
// reads the agent trigger names (see trigger_names).
extern const std::map<std::string, std::vector<std::string>, std::less<>> TRIGGER_NAMES;

// The trigger properties of one object type, falling back to the agent names.
const std::vector<std::string>& trigger_names(std::string_view object_type);

// An axis-aligned rectangle in world units; (x, y) is its bottom-left corner.
struct LevelRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    // Half-open: the left and bottom edges are inside, the right and top edges outside.
    bool contains(double px, double py) const;
    bool operator==(const LevelRect&) const = default;
};

// The one conversion from map pixels to world units, given the Room's centre on the map.
Pair map_to_world(Pair map_point, Pair mid_room_on_tiled);

// One object of the map, moved into world coordinates.
struct LevelObject {
    std::string type;  // empty when the map gives none
    std::string name;
    double x = 0.0;  // world position of the centre of the object's box
    double y = 0.0;
    double width = 0.0;  // box size in map pixels; 0 for point objects
    double height = 0.0;
    Params properties;                // as the file gives them: text, number or truth value
    std::vector<Trigger> triggers;    // parsed from the properties, in reading order
    std::vector<Pair> polyline;       // world points of a path; empty otherwise
    std::optional<LevelRect> rect;    // floor rectangle, for Surface and ActionSurface only
    std::optional<std::int64_t> gid;  // tile id of tile objects, kept as read
    double tiled_x = 0.0;             // the object's x and y as read from the map
    double tiled_y = 0.0;

    Pair position() const { return {x, y}; }
    // The wall test against `rect`; false when the object has none.
    bool contains(double px, double py) const;
    // Every property that is not a trigger (key not beginning with "On").
    Params settable() const;
};

struct LevelData {
    std::string name;
    LevelRect rect;          // (-w/2, -h/2, w, h) for the Room's size
    Pair mid_room_on_tiled;  // the Room's centre in map pixels
    std::optional<LevelObject> room;
    std::optional<LevelObject> player;
    std::vector<LevelObject> objects;  // everything else, in file order
    std::vector<std::string> skipped_layers;

    // Objects whose type is one of those given, in file order. Pointers into `objects`.
    std::vector<const LevelObject*> of_type(std::string_view type) const;
    std::vector<const LevelObject*> of_type(std::initializer_list<std::string_view> types) const;
    // The first of `objects` with this name, or null.
    const LevelObject* by_name(std::string_view name) const;
    // The wall test against the level rectangle.
    bool contains(double px, double py) const { return rect.contains(px, py); }
};

// Why a level could not be read. Each kind carries the file it concerns.
class LevelLoadError : public std::runtime_error {
  public:
    LevelLoadError(const std::string& message, std::filesystem::path file)
        : std::runtime_error(message), path(std::move(file)) {}
    std::filesystem::path path;
};

// The file is missing or cannot be read.
class LevelFileError : public LevelLoadError {
    using LevelLoadError::LevelLoadError;
};

// The file's text is not JSON.
class LevelJsonError : public LevelLoadError {
    using LevelLoadError::LevelLoadError;
};

// The map has no Room object, so it has no frame to place anything in.
class LevelFrameError : public LevelLoadError {
    using LevelLoadError::LevelLoadError;
};

// Reads one map export. The level is named `name` when given (and not empty), otherwise
// after the file's base name without extension. Throws the errors above.
LevelData load_level(const std::filesystem::path& path,
                     const std::optional<std::string>& name = std::nullopt);

// Where a map file sits in a game data tree: the tree (made absolute) and the level's stem.
struct LevelInTree {
    std::filesystem::path data;
    std::string stem;
};
// Absent unless the file is a ".json" map in a folder Exports/Moravel.
std::optional<LevelInTree> level_in_data_tree(const std::filesystem::path& map_file);

// The full message name: the text as is when it already has the script prefix, otherwise
// the prefix followed by the text.
std::string message_name(std::string_view text);

// One statement: "Name" or "Name:key=value;key=value". Never throws; what does not read
// sets `malformed` and the trigger is returned all the same.
Trigger parse_trigger_statement(std::string_view trigger_type, std::string_view statement);

// Every trigger of an object of this type: its trigger properties in table order, each
// split at "|" into statements, blank statements skipped.
std::vector<Trigger> parse_triggers(std::string_view object_type, const Params& properties);

}  // namespace moravel
