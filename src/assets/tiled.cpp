/*
 * Reads a level map export and the trigger statements on its objects. load_level reads the file,
 * rejects text nested too deep, parses it as JSON, gathers the objects of the object-group layers
 * in file order, and uses the first Room to fix the world frame: its centre on the map becomes the
 * origin that map_to_world subtracts from every position. build_object converts each object,
 * reading its properties and, through parse_triggers, those that trigger_names lists for its type.
 * Trigger text is cut at "|" into statements, each at ":" into a name and parameters, those at ";"
 * into pairs and each pair at "=".
 */
#include "assets/tiled.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/text.h"

namespace moravel {

using Json = nlohmann::json;

namespace {

std::vector<std::string> with_agent_names(std::initializer_list<const char*> extra) {
    // Agent names come first, in AGENT_TRIGGER_NAMES order, then the extras; that order is the
    // order triggers are read in.
    std::vector<std::string> names(AGENT_TRIGGER_NAMES.begin(), AGENT_TRIGGER_NAMES.end());
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

const std::vector<std::string>& agent_trigger_names() {
    // Built once on first use; the reference trigger_names hands out stays valid for the rest of
    // the program.
    static const std::vector<std::string> names = with_agent_names({});
    return names;
}

}  // namespace

// Filled once during static initialisation. std::less<> lets find take a string_view without
// building a string. Player, PlayerListener and the room and surface types get no agent names;
// Path is listed with none, so its properties never read as triggers, while a type absent from the
// table, the empty type included, reads the agent names.
const std::map<std::string, std::vector<std::string>, std::less<>> TRIGGER_NAMES = [] {
    std::map<std::string, std::vector<std::string>, std::less<>> table;
    auto set = [&](std::initializer_list<const char*> types, std::vector<std::string> names) {
        // Each listed type gets its own copy of the names.
        for (const char* type : types) table[type] = names;
    };
    set({"Collectible", "Sound"}, with_agent_names({"OnCollide", "OnSoundEnd"}));
    set({"Monster", "ForgetfulMan"}, with_agent_names({"OnCollide", "OnShoot", "OnShootMissed"}));
    set({"Dilemma", "NPC", "Summoner"}, with_agent_names({"OnCollide"}));
    set({"Beatable"}, with_agent_names({"OnShoot"}));
    set({"Position", "TagPlayer"}, with_agent_names({}));
    set({"Player"}, {"OnTrip", "OnShootMissed"});
    set({"PlayerListener"},
        {"OnStart", "OnDeath", "OnWallCollision", "OnTrip", "OnRun", "OnStartToRun"});
    set({"Room", "Surface", "ActionSurface"},
        {"OnEnter", "OnStep", "OnExit", "OnExitNotJumping", "OnExitJumping", "OnButtonPressed"});
    set({"Path"}, {});
    return table;
}();

const std::vector<std::string>& trigger_names(std::string_view object_type) {
    auto found = TRIGGER_NAMES.find(object_type);
    return found == TRIGGER_NAMES.end() ? agent_trigger_names() : found->second;
}

std::optional<LevelInTree> level_in_data_tree(const std::filesystem::path& map_file) {
    std::error_code error;
    // weakly_canonical makes the path absolute and resolves dot parts, so the folder names checked
    // next are real ones; a failure gives no result.
    const std::filesystem::path file = std::filesystem::weakly_canonical(map_file, error);
    if (error || file.extension() != ".json") return std::nullopt;
    const std::filesystem::path levels = file.parent_path();
    const std::filesystem::path exports = levels.parent_path();
    // "/games/data/Exports/Moravel/cave.json" gives data "/games/data" and stem "cave"; names and
    // extension compare exactly, letter case included.
    if (levels.filename() != "Moravel" || exports.filename() != "Exports") return std::nullopt;
    return LevelInTree{exports.parent_path(), file.stem().string()};
}

// --- Geometry ----------------------------------------------------------------------------

bool LevelRect::contains(double px, double py) const {
    // With x 0 and width 10, 0 is inside and 10 is not, so two rectangles sharing an edge never
    // both contain a point on it.
    return px >= x && px < x + width && py >= y && py < y + height;
}

Pair map_to_world(Pair map_point, Pair mid_room_on_tiled) {
    // With the Room's centre at (100, 50), the map point (110, 40) becomes (10, 10): map y grows
    // downward and world y upward.
    return {map_point.x - mid_room_on_tiled.x, -(map_point.y - mid_room_on_tiled.y)};
}

bool LevelObject::contains(double px, double py) const {
    return rect && rect->contains(px, py);
}

Params LevelObject::settable() const {
    Params result;
    for (const auto& [key, value] : properties) {
        // The test is on the prefix alone and letter case counts, so any key starting with "On" is
        // left out whether or not the trigger table names it.
        if (!key.starts_with("On")) result.emplace(key, value);
    }
    return result;
}

std::vector<const LevelObject*> LevelData::of_type(std::string_view type) const {
    return of_type({type});
}

std::vector<const LevelObject*> LevelData::of_type(
    std::initializer_list<std::string_view> types) const {
    std::vector<const LevelObject*> found;
    for (const LevelObject& object : objects) {
        for (std::string_view type : types) {
            if (object.type == type) {
                found.push_back(&object);
                // The break keeps an object from being added twice when a type is listed twice.
                // The pointers stay valid only while `objects` is not changed.
                break;
            }
        }
    }
    return found;
}

const LevelObject* LevelData::by_name(std::string_view name) const {
    for (const LevelObject& object : objects) {
        // Names need not be unique; the first in file order is returned.
        if (object.name == name) return &object;
    }
    return nullptr;
}

// --- Trigger grammar ---------------------------------------------------------------------

namespace {

// Splits at every separator, keeping empty pieces: "a;" gives "a" and "".
std::vector<std::string_view> split(std::string_view text, char separator) {
    // "" gives one empty piece and "a;;b" gives "a", "", "b". The pieces view into `text`, which
    // must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A count as level data writes it: cut toward zero, saturating far outside the integer
// range; text that is not a finite number means no count at all.
std::optional<std::int64_t> read_count(std::string_view text) {
    std::optional<double> number = parse_number(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // The bound handed to read_integer follows the sign of the number already read: positive gives
    // the largest int64, zero or negative the smallest. Text parse_number rejects, or that reads
    // as infinite or NaN, gives no count.
    return read_integer(text, *number > 0 ? std::numeric_limits<std::int64_t>::max()
                                          : std::numeric_limits<std::int64_t>::min());
}

void read_pairs(std::string_view parameter_part, Trigger& trigger) {
    for (std::string_view pair : split(parameter_part, ';')) {
        std::vector<std::string_view> sides = split(pair, '=');
        // A pair with no "=" or more than one is marked and skipped while the others are still
        // read: in "Name:count=2;" count is set and the empty piece after ";" marks the trigger
        // malformed, as does the lone empty piece of "Name:".
        if (sides.size() != 2) {
            trigger.malformed = true;
            continue;
        }
        std::string_view key = sides[0];
        std::string_view value = sides[1];
        if (key == "count") {
            // A key given twice keeps its last value, here and in parameters; an unreadable count
            // resets an earlier one to absent.
            trigger.count = read_count(value);
        } else if (key == "afterCount") {
            trigger.after_count = read_count(value);
        } else if (key == "afterDelay") {
            double delay = read_number(value, 0.0);
            // A delay that read_number returns as infinite or NaN becomes 0, the same as its
            // fallback.
            trigger.after_delay = std::isfinite(delay) ? delay : 0.0;
        } else {
            trigger.parameters[std::string(key)] = std::string(value);
        }
    }
}

}  // namespace

std::string message_name(std::string_view text) {
    // Applying it to its own result changes nothing, so a name is never prefixed twice.
    if (text.starts_with(MESSAGE_PREFIX)) return std::string(text);
    return std::string(MESSAGE_PREFIX) + std::string(text);
}

Trigger parse_trigger_statement(std::string_view trigger_type, std::string_view statement) {
    Trigger trigger;
    trigger.trigger_type = std::string(trigger_type);
    // The trimmed text is kept whole, and a malformed statement becomes the message name as it
    // stands.
    trigger.raw = trim(statement);
    std::vector<std::string_view> pieces = split(trigger.raw, ':');
    // One piece is a bare name without parameters and is not malformed; two are the name and its
    // parameters.
    if (pieces.size() == 2) {
        trigger.notification_name = message_name(pieces[0]);
        read_pairs(pieces[1], trigger);
    } else {
        // Extra colons leave the whole text as the name, so the message reaches nobody.
        trigger.malformed = pieces.size() > 2;
        trigger.notification_name = message_name(trigger.raw);
    }
    return trigger;
}

std::vector<Trigger> parse_triggers(std::string_view object_type, const Params& properties) {
    std::vector<Trigger> triggers;
    // Properties are visited in the type's table order, not the file's; a property missing from
    // that list is never read as a trigger.
    for (const std::string& property : trigger_names(object_type)) {
        const Value* value = param(properties, property);
        if (!value) continue;
        std::string text = value_text(*value);
        // An empty value has no statements; a blank one between bars, as in "A||B", is skipped
        // without marking anything.
        if (text.empty()) continue;
        for (std::string_view statement : split(text, '|')) {
            if (trim(statement).empty()) continue;
            // Each trigger's trigger_type is the property it came from.
            triggers.push_back(parse_trigger_statement(property, statement));
        }
    }
    return triggers;
}

// --- Reading the map ---------------------------------------------------------------------

namespace {

// Map numbers: a missing key, or a value that does not read as a finite number, is 0.
double number_field(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return 0.0;
    double number = 0.0;
    // Booleans, null, arrays and objects read as 0; text goes through read_number with 0 as its
    // fallback.
    if (found->is_number()) {
        number = found->get<double>();
    } else if (found->is_string()) {
        number = read_number(found->get_ref<const std::string&>(), 0.0);
    }
    return std::isfinite(number) ? number : 0.0;
}

std::string text_field(const Json& object, const char* key) {
    auto found = object.find(key);
    // A value that is not a string reads as empty, the same as a missing key.
    if (found == object.end() || !found->is_string()) return "";
    return found->get<std::string>();
}

// Tiled has called an object's type "type" and, in 1.9, "class"; either is read.
std::string object_type(const Json& object) {
    std::string type = text_field(object, "type");
    // An empty "type" falls back to "class" just as a missing one does.
    return type.empty() ? text_field(object, "class") : type;
}

// Every JSON number becomes a floating-point number, so that a property reads the same
// whether the file is ours or the editor re-typed it as an integer.
Value property_value(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>();
    // Arrays and objects are kept as their JSON text; read_properties never passes null here.
    return value.dump();  // class-typed values and the like: kept as their JSON text
}

// Properties come as an object {"key": value} in hand-written and older exports, and as
// an array of {"name", "type", "value"} in everything the editor saves. The editor writes null
// for a number JSON cannot hold (an infinite range): that reads as no value, so the default,
// rather than as an unreadable 0.
Params read_properties(const Json& object) {
    Params properties;
    auto found = object.find("properties");
    if (found == object.end()) return properties;
    if (found->is_object()) {
        for (const auto& [key, value] : found->items()) {
            // Null values are dropped, so the property is absent and its reader's default applies.
            if (!value.is_null()) properties[key] = property_value(value);
        }
    } else if (found->is_array()) {
        for (const Json& entry : *found) {
            if (!entry.is_object()) continue;
            auto name = entry.find("name");
            if (name == entry.end() || !name->is_string()) continue;
            auto value = entry.find("value");
            // An entry whose value is null is skipped entirely; one with no "value" key is kept as
            // empty text; a name given twice keeps its last entry.
            if (value != entry.end() && value->is_null()) continue;
            properties[name->get<std::string>()] =
                value == entry.end() ? Value(std::string()) : property_value(*value);
        }
    }
    return properties;
}

std::optional<std::int64_t> read_gid(const Json& object) {
    auto found = object.find("gid");
    if (found == object.end()) return std::nullopt;
    // Ids above the int64 range give none, as do fractional numbers, text and other values;
    // negative integers are kept as read.
    if (found->is_number_unsigned()) {
        std::uint64_t gid = found->get<std::uint64_t>();
        if (gid > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(gid);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

LevelObject build_object(const Json& object, Pair mid) {
    LevelObject built;
    built.type = object_type(object);
    built.name = text_field(object, "name");
    built.tiled_x = number_field(object, "x");
    built.tiled_y = number_field(object, "y");
    built.width = number_field(object, "width");
    built.height = number_field(object, "height");
    const double tx = built.tiled_x;
    const double ty = built.tiled_y;
    const double w = built.width;
    const double h = built.height;

    // The stored position is the box centre: with the Room's centre at (0, 0), corner (10, 20) and
    // size 4 by 6, the map centre (12, 23) becomes (12, -23).
    Pair centre = map_to_world({tx + w / 2, ty + h / 2}, mid);
    built.x = centre.x;
    built.y = centre.y;
    built.properties = read_properties(object);
    built.triggers = parse_triggers(built.type, built.properties);
    built.gid = read_gid(object);

    if (built.type == "Surface" || built.type == "ActionSurface") {
        // The map's top edge is the world's top edge: the stored corner is the bottom-left.
        Pair top_left = map_to_world({tx, ty}, mid);
        built.rect = LevelRect{top_left.x, top_left.y - h, w, h};
    }
    auto polyline = object.find("polyline");
    if (polyline != object.end() && polyline->is_array()) {
        for (const Json& point : *polyline) {
            // Polyline points are offsets from the object's map corner; a point that is not an
            // object lands on that corner.
            double px = point.is_object() ? number_field(point, "x") : 0.0;
            double py = point.is_object() ? number_field(point, "y") : 0.0;
            built.polyline.push_back(map_to_world({tx + px, ty + py}, mid));
        }
    }
    return built;
}

std::string read_file_text(const std::filesystem::path& path) {
    std::error_code error;
    // exists also returns false on error, so a path that cannot be examined is reported as not
    // found.
    if (!std::filesystem::exists(path, error)) {
        throw LevelFileError(path.string() + ": level map export not found", path);
    }
    if (std::filesystem::is_directory(path, error)) {
        throw LevelFileError(path.string() + ": cannot read level map export: is a folder", path);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw LevelFileError(
            path.string() + ": cannot open level map export: " + std::strerror(errno), path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Only the bad bit counts as failure; an empty file yields empty text rather than an error
    // here.
    if (file.bad() || text.bad()) {
        throw LevelFileError(path.string() + ": cannot read level map export", path);
    }
    return text.str();
}

// The object groups that carry the level, in file order; the editor's template layers
// are named in `skipped`.
std::vector<const Json*> live_layers(const Json& document, std::vector<std::string>& skipped) {
    std::vector<const Json*> live;
    if (!document.is_object()) return live;
    auto layers = document.find("layers");
    if (layers == document.end() || !layers->is_array()) return live;
    for (const Json& layer : *layers) {
        // Only object groups are read; tile and image layers are passed over silently, while
        // ToolBar layers are named in skipped.
        if (!layer.is_object() || text_field(layer, "type") != "objectgroup") continue;
        std::string name = text_field(layer, "name");
        if (name == "ToolBar") {
            skipped.push_back(name);
            continue;
        }
        live.push_back(&layer);
    }
    return live;
}

// Every object of the live layers, in file order.
std::vector<const Json*> live_objects(const std::vector<const Json*>& layers) {
    std::vector<const Json*> objects;
    for (const Json* layer : layers) {
        auto found = layer->find("objects");
        if (found == layer->end() || !found->is_array()) continue;
        for (const Json& object : *found) {
            if (object.is_object()) objects.push_back(&object);
        }
    }
    return objects;
}

const Json* first_of_type(const std::vector<const Json*>& objects, std::string_view type) {
    for (const Json* object : objects) {
        if (object_type(*object) == type) return object;
    }
    return nullptr;
}

}  // namespace

LevelData load_level(const std::filesystem::path& path, const std::optional<std::string>& name) {
    std::string text = read_file_text(path);
    // The nesting is checked on the raw text before the JSON parser sees it, so a deeply nested
    // file gets its own error.
    if (json_nested_deeper_than(text)) {
        throw LevelJsonError(path.string() +
                                 ": level map export nests arrays and objects more than " +
                                 std::to_string(MAX_JSON_NESTING) + " deep",
                             path);
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        // Parse failures are rethrown as LevelJsonError carrying the path and the parser's
        // message.
        throw LevelJsonError(path.string() + ": level map export is not JSON: " + error.what(),
                             path);
    }

    LevelData level;
    // With no name given, ".../cave.json" names the level "cave"; an empty name counts as none.
    level.name = name && !name->empty() ? *name : path.stem().string();
    std::vector<const Json*> objects = live_objects(live_layers(document, level.skipped_layers));

    // Only the first Room in file order sets the frame; later Rooms are dropped by the filter
    // below.
    const Json* room = first_of_type(objects, "Room");
    if (!room) {
        throw LevelFrameError(level.name + ": no Room object; cannot establish level frame", path);
    }
    const double w = number_field(*room, "width");
    const double h = number_field(*room, "height");
    // A Room at x 100, y 200 sized 640 by 480 gives mid (420, 440) and rect (-320, -240, 640,
    // 480), centred on the origin, and the Room's own world position becomes (0, 0).
    level.rect = LevelRect{-w / 2, -h / 2, w, h};
    level.mid_room_on_tiled = {number_field(*room, "x") + w / 2, number_field(*room, "y") + h / 2};
    level.room = build_object(*room, level.mid_room_on_tiled);

    for (const Json* object : objects) {
        std::string type = object_type(*object);
        // Untyped and Comment objects, and every Room and Player, stay out of `objects`; Room and
        // Player have their own fields.
        if (type.empty() || type == "Room" || type == "Player" || type == "Comment") continue;
        level.objects.push_back(build_object(*object, level.mid_room_on_tiled));
    }
    // Only the first Player is kept; a level without one leaves player empty.
    if (const Json* player = first_of_type(objects, "Player")) {
        level.player = build_object(*player, level.mid_room_on_tiled);
    }
    return level;
}

}  // namespace moravel
