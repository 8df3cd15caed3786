// The map editor's object types, made from the engine: the checked-in file is the current one,
// its defaults are what the engine does with a field left out, flags the editor writes read as
// true, and the project the designers open names the file, the maps and both commands.
#include "lint/tiled_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "assets/tiled.h"
#include "support/built_level.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path SOURCE = MORAVEL_SOURCE_DIR;

const ObjectTypeDescription* find_type(const std::vector<ObjectTypeDescription>& types,
                                       std::string_view name) {
    auto found = std::find_if(types.begin(), types.end(),
                              [&](const ObjectTypeDescription& t) { return t.name == name; });
    return found == types.end() ? nullptr : &*found;
}

// CI fails here whenever a property table, a default or the type list changes without the file.
TEST(TiledTypes, CheckedInFileIsTheOneTheEngineMakes) {
    const std::string made = tiled_object_types_xml(level_object_types());
    EXPECT_EQ(test::read_text(SOURCE / "tiled" / "objecttypes.xml"), made)
        << "tiled/objecttypes.xml is out of date; remake it with\n"
           "  build/moravel-lint --tiled-types tiled/objecttypes.xml";
}

// Tiled's reader stops at the first fault, and then the project has no types at all.
TEST(TiledTypes, FileIsWellFormedXml) {
    const fs::path file = SOURCE / "tiled" / "objecttypes.xml";
    const std::string command =
        "python3 -c 'import sys, xml.etree.ElementTree as E; "
        "E.parse(sys.argv[1])' '" +
        file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(TiledTypes, EveryTypeTheImporterKnowsIsThere) {
    const auto types = level_object_types();
    std::vector<std::string> wanted(AGENT_TYPES.begin(), AGENT_TYPES.end());
    for (const auto& [type, names] : TRIGGER_NAMES) wanted.push_back(type);
    for (std::string_view type : IMPLEMENTED_TYPES) {
        if (!type.empty()) wanted.emplace_back(type);
    }
    for (const std::string& type : wanted) {
        const ObjectTypeDescription* found = find_type(types, type);
        ASSERT_NE(found, nullptr) << type;
        if (type == "Comment") continue;  // dropped on import: no triggers either
        for (const std::string& trigger : trigger_names(type)) {
            auto field = std::find_if(found->fields.begin(), found->fields.end(),
                                      [&](const PropertyField& f) { return f.key == trigger; });
            EXPECT_NE(field, found->fields.end()) << type << " lacks " << trigger;
        }
    }
    EXPECT_TRUE(find_type(types, "Monster")->built);
    EXPECT_TRUE(find_type(types, "Path")->built);
    EXPECT_FALSE(find_type(types, "NPC")->built);
}

// The kind each table member gives, and defaults that differ by kind of agent.
TEST(TiledTypes, FieldsCarryTheirKindAndTheKindsOwnDefault) {
    struct Case {
        std::string type, key, xml;
    };
    const std::vector<Case> cases = {
        {"Monster", "walkingSpeed", R"(name="walkingSpeed" type="float" default="10")"},
        {"Dilemma", "alertDistance", R"(name="alertDistance" type="float" default="100")"},
        {"Sound", "looping", R"(name="looping" type="bool" default="false")"},
        {"Surface", "z", R"(name="z" type="int" default="0")"},
        {"Room", "hitWallSound", R"(name="hitWallSound" type="string" default="hitwall")"},
        {"Player", "pixelsPerStep", R"(name="pixelsPerStep" type="float" default="5")"},
        {"Collectible", "shootRange", R"(name="shootRange" type="float" default="inf")"},
    };
    const auto types = level_object_types();
    for (const Case& c : cases) {
        const ObjectTypeDescription* type = find_type(types, c.type);
        ASSERT_NE(type, nullptr) << c.type;
        const std::string xml = tiled_object_types_xml({*type});
        EXPECT_NE(xml.find(c.xml), std::string::npos) << c.type << "\n" << xml;
    }
    // A key of another kind of agent is not offered: this kind passes it over.
    const std::string sound = tiled_object_types_xml({*find_type(types, "Sound")});
    EXPECT_EQ(sound.find("walkingSpeed"), std::string::npos);
    // A floor's number is its place in the file: no one default, so no field.
    const std::string surface = tiled_object_types_xml({*find_type(types, "Surface")});
    EXPECT_EQ(surface.find("surfaceId"), std::string::npos);
}

// The editor writes a property's value by its kind, and null for a number JSON cannot hold.
Json tiled_value(const PropertyField& field) {
    if (auto number = std::get_if<double>(&field.current)) {
        return std::isfinite(*number) ? Json(*number) : Json(nullptr);
    }
    if (auto flag = std::get_if<bool>(&field.current)) return *flag;
    if (auto integer = std::get_if<std::int64_t>(&field.current)) return *integer;
    return value_text(field.current);
}

// One object of every type; with `filled`, every field holds its default as the editor writes it.
Json map_of_every_type(const std::vector<ObjectTypeDescription>& types, bool filled) {
    Json objects = Json::array();
    int slot = 0;
    for (const ObjectTypeDescription& type : types) {
        Json object = {{"id", ++slot}, {"type", type.name}, {"name", type.name}, {"x", 20 * slot},
                       {"y", 20},      {"width", 0},        {"height", 0}};
        if (type.name == "Room")
            object.update({{"x", 0}, {"y", 0}, {"width", 600}, {"height", 400}});
        if (type.name == "Surface" || type.name == "ActionSurface") {
            object.update({{"width", 10}, {"height", 10}});
        }
        if (type.name == "Path")
            object["polyline"] = Json::parse(R"([{"x":0,"y":0},{"x":5,"y":5}])");
        if (filled) {
            Json properties = Json::array();
            for (const PropertyField& field : type.fields) {
                properties.push_back({{"name", field.key},
                                      {"type", tiled_property_type(field.kind)},
                                      {"value", tiled_value(field)}});
            }
            object["properties"] = properties;
        }
        objects.push_back(object);
    }
    return {{"type", "map"},
            {"layers",
             Json::array({{{"type", "objectgroup"}, {"name", "Level"}, {"objects", objects}}})}};
}

TEST(TiledTypes, DefaultsAreWhatTheEngineDoesWithAnEmptyField) {
    const auto types = level_object_types();
    test::TempDir dir;
    test::write_text(dir.path() / "bare.json", map_of_every_type(types, false).dump(1));
    test::write_text(dir.path() / "filled.json", map_of_every_type(types, true).dump(1));
    const test::BuiltLevel bare = test::build_level(dir.path() / "bare.json");
    EXPECT_GE(bare.size(), types.size() - 1);  // every type but the Comment, which is dropped
    EXPECT_EQ(bare, test::build_level(dir.path() / "filled.json"));
}

// Flags as the editor writes them (JSON booleans), beside the text forms hand-written maps use.
TEST(TiledTypes, FlagsTheEditorWritesReadAsTrue) {
    test::TempDir dir;
    test::write_text(dir.path() / "flags.json", R"({"layers": [{"type": "objectgroup", "objects": [
        {"type": "Room", "name": "room", "x": 0, "y": 0, "width": 100, "height": 100,
         "properties": [{"name": "multipleOnEnter", "type": "bool", "value": true}]},
        {"type": "Sound", "name": "editor", "x": 10, "y": 10, "properties": [
            {"name": "active", "type": "bool", "value": true},
            {"name": "looping", "type": "bool", "value": true},
            {"name": "spatialized", "type": "bool", "value": false}]},
        {"type": "Sound", "name": "by hand", "x": 10, "y": 10, "properties": {
            "active": "yes", "looping": "TRUE", "spatialized": "no"}}]}]})");
    test::BuiltLevel built = test::build_level(dir.path() / "flags.json");
    auto has = [&](const std::string& object, const std::string& line) {
        const auto& lines = built[object];
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const std::string object : {"editor", "by hand"}) {
        EXPECT_TRUE(has(object, "active = true")) << object;
        EXPECT_TRUE(has(object, "looping = true")) << object;
        EXPECT_TRUE(has(object, "spatialized = false")) << object;
    }
    EXPECT_TRUE(has("room", "multipleOnEnter = true"));
}

TEST(TiledProject, NamesTheTypesTheMapsAndBothCommands) {
    const fs::path project_dir = SOURCE / "tiled";
    const Json project = Json::parse(test::read_text(project_dir / "moravel.tiled-project"));
    EXPECT_EQ(project.at("objectTypesFile"), "objecttypes.xml");
    for (const Json& folder : project.at("folders")) {
        const fs::path maps = project_dir / folder.get<std::string>();
        EXPECT_TRUE(fs::exists(maps / "mv1_1.json")) << maps;
    }
    std::vector<std::string> names;
    for (const Json& command : project.at("commands")) {
        names.push_back(command.at("name"));
        EXPECT_TRUE(command.at("enabled").get<bool>());
        EXPECT_TRUE(command.at("saveBeforeExecute").get<bool>());
        const std::string arguments = command.at("arguments");
        EXPECT_NE(arguments.find("%projectpath/moravel-command.sh"), std::string::npos);
        EXPECT_NE(arguments.find("%mapfile"), std::string::npos);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Check with moravel-lint", "Play in the simulator"}));
    EXPECT_TRUE(fs::exists(project_dir / "moravel-command.sh"));
}

}  // namespace
}  // namespace moravel
