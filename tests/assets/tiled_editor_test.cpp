// The real map editor (Tiled 1.8, run headless) against the engine: a map made with the project's
// object types and exported by the editor builds the same level as its hand-written twin, for
// every object type; and every campaign map opens and exports again without losing anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "assets/tiled.h"
#include "lint/tiled_types.h"
#include "support/built_level.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path TWINS = fs::path(MORAVEL_FIXTURES) / "levels" / "editor";
const fs::path CAMPAIGN = fs::path(MORAVEL_SOURCE_DIR) / "gamedata" / "Exports" / "Moravel";

class EditorExport : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tiled > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "Tiled is not installed (Debian package tiled): the round trip "
                            "through the real editor is not tested";
        }
    }

    // The editor's own export; its settings go to the test's folder, not the user's.
    fs::path export_map(const fs::path& map, const std::string& name) const {
        const fs::path out = dir.path() / name;
        const std::string command = "HOME='" + dir.path().string() +
                                    "' QT_QPA_PLATFORM=offscreen timeout 120 tiled --export-map "
                                    "json '" +
                                    map.string() + "' '" + out.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    test::TempDir dir;
};

TEST_F(EditorExport, MapOfEveryTypeBuildsLikeItsHandWrittenTwin) {
    const fs::path exported = export_map(TWINS / "every_type.tmx", "every_type.json");
    ASSERT_TRUE(fs::exists(exported));

    // The editor wrote typed values: flags as JSON booleans, which the twin spells "yes".
    const Json document = Json::parse(test::read_text(exported));
    bool flag_seen = false;
    for (const Json& object : document.at("layers").at(0).at("objects")) {
        for (const Json& property : object.value("properties", Json::array())) {
            if (property.at("type") == "bool" && property.at("value") == true) flag_seen = true;
        }
    }
    EXPECT_TRUE(flag_seen);

    const test::BuiltLevel twin = test::build_level(TWINS / "every_type.json");
    EXPECT_EQ(test::build_level(exported), twin);

    // Every type the project offers is in the pair (the Comment is dropped by both).
    LevelData data = load_level(TWINS / "every_type.json");
    std::set<std::string> present = {"Room", "Player", "Comment"};
    for (const LevelObject& object : data.objects) present.insert(object.type);
    for (const ObjectTypeDescription& type : level_object_types()) {
        EXPECT_TRUE(present.contains(type.name)) << type.name << " is missing from the twins";
    }
}

TEST_F(EditorExport, CampaignMapsExportAgainWithoutLoss) {
    std::size_t maps = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(CAMPAIGN)) {
        if (entry.path().extension() != ".json") continue;
        ++maps;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path exported = export_map(entry.path(), entry.path().filename().string());
        ASSERT_TRUE(fs::exists(exported));
        const LevelData before = load_level(entry.path());
        const LevelData after = load_level(exported);
        ASSERT_EQ(before.objects.size(), after.objects.size());
        EXPECT_EQ(before.rect, after.rect);
        for (std::size_t i = 0; i < before.objects.size(); ++i) {
            EXPECT_EQ(before.objects[i].name, after.objects[i].name);
            EXPECT_EQ(before.objects[i].type, after.objects[i].type);
            EXPECT_EQ(before.objects[i].position(), after.objects[i].position());
            EXPECT_EQ(before.objects[i].properties, after.objects[i].properties)
                << before.objects[i].name;
        }
        EXPECT_EQ(test::build_level(exported), test::build_level(entry.path()));
    }
    EXPECT_GE(maps, 8u);
}

}  // namespace
}  // namespace moravel
