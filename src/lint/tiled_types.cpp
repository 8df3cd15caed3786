#include "lint/tiled_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>

#include "assets/tiled.h"
#include "audio/bank.h"
#include "audio/engine.h"
#include "core/messages.h"
#include "entities/agent.h"
#include "entities/player.h"
#include "world/level.h"

namespace moravel {

namespace {

using Json = nlohmann::ordered_json;

constexpr double ROOM_SIZE = 400.0;

// Every type the importer knows: the types the driver handles, those with trigger names of their
// own, and the agent types of the format.
std::vector<std::string> known_types() {
    std::set<std::string> types;
    for (std::string_view type : IMPLEMENTED_TYPES) types.emplace(type);
    for (const auto& [type, names] : TRIGGER_NAMES) types.insert(type);
    for (std::string_view type : AGENT_TYPES) types.emplace(type);
    types.erase("");
    return {types.begin(), types.end()};
}

std::string sample_name(const std::string& type, int copy) {
    return "sample_" + type + "_" + std::to_string(copy);
}

// Two bare objects of each type (a box for floors, a line for paths, a point otherwise), so that
// the level builds each kind exactly as it builds the campaign's.
Json sample_map(const std::vector<std::string>& types) {
    Json objects = Json::array();
    objects.push_back({{"type", "Room"},
                       {"name", "room"},
                       {"x", 0},
                       {"y", 0},
                       {"width", ROOM_SIZE},
                       {"height", ROOM_SIZE}});
    objects.push_back({{"type", "Player"},
                       {"name", "player"},
                       {"x", 200},
                       {"y", 200},
                       {"width", 0},
                       {"height", 0}});
    int slot = 0;
    for (const std::string& type : types) {
        if (type == "Room" || type == "Player") continue;
        for (int copy = 1; copy <= 2; ++copy) {
            const double x = 10.0 + 30.0 * (slot % 12);
            const double y = 10.0 + 30.0 * (slot / 12);
            ++slot;
            Json object = {{"type", type}, {"name", sample_name(type, copy)}, {"x", x}, {"y", y}};
            const bool floor = type == "Surface" || type == "ActionSurface";
            object["width"] = floor ? 20 : 0;
            object["height"] = floor ? 20 : 0;
            if (type == "Path") {
                object["polyline"] = Json::array({{{"x", 0}, {"y", 0}}, {{"x", 10}, {"y", 0}}});
            }
            objects.push_back(object);
        }
    }
    Json layer = {{"type", "objectgroup"}, {"name", "Level"}, {"objects", objects}};
    return {{"layers", Json::array({layer})}};
}

// A scratch file removed however the description ends.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& text) {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("moravel_types_" + std::to_string(random()) + ".json");
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + path_.string());
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The fields both objects agree on, in the first one's order.
std::vector<PropertyField> shared_defaults(const std::vector<PropertyField>& first,
                                           const std::vector<PropertyField>& second) {
    std::vector<PropertyField> kept;
    for (const PropertyField& field : first) {
        auto other = std::find_if(second.begin(), second.end(),
                                  [&](const PropertyField& f) { return f.key == field.key; });
        if (other != second.end() && other->current == field.current) kept.push_back(field);
    }
    return kept;
}

const Surface* floor_named(const Level& level, const std::string& name) {
    for (const auto& floor : level.floors()) {
        if (floor->name == name) return floor.get();
    }
    return nullptr;
}

// The applied keys of one type as the level built it; nothing when it built nothing.
std::optional<std::vector<PropertyField>> built_fields(const Level& level,
                                                       const std::string& type) {
    if (type == "Room") return level.room_property_fields();
    if (type == "Player") {
        if (!level.player()) return std::nullopt;
        return level.player()->property_fields();
    }
    if (level.paths().contains(sample_name(type, 1))) return std::vector<PropertyField>{};
    const Surface* floor = floor_named(level, sample_name(type, 1));
    if (floor != nullptr) {
        const Surface* second = floor_named(level, sample_name(type, 2));
        return shared_defaults(floor->property_fields(), second->property_fields());
    }
    const GameAgent* agent = level.agent(sample_name(type, 1));
    if (agent != nullptr) {
        const GameAgent* second = level.agent(sample_name(type, 2));
        return shared_defaults(agent->property_fields(), second->property_fields());
    }
    return std::nullopt;
}

const std::map<std::string_view, std::string_view, std::less<>> TYPE_COLOURS = {
    {"Room", "#808080"},        {"Surface", "#3c9a4a"}, {"ActionSurface", "#1f7a8c"},
    {"Player", "#1a1a1a"},      {"Path", "#e08a00"},    {"Sound", "#2f6fd6"},
    {"Collectible", "#c9a000"}, {"Monster", "#d62f2f"}, {"ForgetfulMan", "#8c1f1f"},
    {"Dilemma", "#8a3fc2"},     {"Comment", "#b0b0b0"},
};

std::string default_text(const PropertyField& field) {
    if (auto number = std::get_if<double>(&field.current)) return shortest_number_text(*number);
    if (auto flag = std::get_if<bool>(&field.current)) return *flag ? "true" : "false";
    return value_text(field.current);
}

}  // namespace

std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string_view tiled_property_type(PropertyKind kind) {
    switch (kind) {
        case PropertyKind::number:
            return "float";
        case PropertyKind::integer:
            return "int";
        case PropertyKind::flag:
            return "bool";
        case PropertyKind::text:
            break;
    }
    return "string";
}

std::string shortest_number_text(double number) {
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    if (number == 0.0) return "0";  // also for -0
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(number);
}

std::string_view object_type_colour(std::string_view type) {
    auto found = TYPE_COLOURS.find(type);
    return found == TYPE_COLOURS.end() ? "#a0a0a4" : found->second;
}

std::vector<ObjectTypeDescription> level_object_types() {
    const std::vector<std::string> types = known_types();
    ScratchFile map(sample_map(types).dump());
    AudioEngine engine;  // never opened: the level only asks it for a reverb it cannot set
    SoundBank bank(engine, map.path().parent_path());
    MessageBus bus;
    Level level(bus, bank);
    level.load(map.path(), "object_types");

    std::vector<ObjectTypeDescription> described;
    for (const std::string& type : types) {
        ObjectTypeDescription description{type, std::string(object_type_colour(type)), false, {}};
        if (auto fields = built_fields(level, type)) {
            description.built = true;
            description.fields = std::move(*fields);
        }
        if (type != "Path" && type != "Comment") {
            for (const std::string& trigger : trigger_names(type)) {
                description.fields.push_back({trigger, PropertyKind::text, std::string()});
            }
        }
        if (!description.built) description.colour = object_type_colour("");
        described.push_back(std::move(description));
    }
    return described;
}

std::string tiled_object_types_xml(const std::vector<ObjectTypeDescription>& types) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // (XML forbids "--" inside a comment, so the option is not spelled out.)
    xml += "<!-- Made from the engine's own tables by moravel-lint; do not edit. -->\n";
    xml += "<objecttypes>\n";
    for (const ObjectTypeDescription& type : types) {
        xml += " <objecttype name=\"" + xml_escaped(type.name) + "\" color=\"" + type.colour + "\"";
        if (type.fields.empty()) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        for (const PropertyField& field : type.fields) {
            xml += "  <property name=\"" + xml_escaped(field.key) + "\" type=\"" +
                   std::string(tiled_property_type(field.kind)) + "\" default=\"" +
                   xml_escaped(default_text(field)) + "\"/>\n";
        }
        xml += " </objecttype>\n";
    }
    xml += "</objecttypes>\n";
    return xml;
}

}  // namespace moravel
