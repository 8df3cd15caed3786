#include "world/ambience.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/temp_dir.h"

namespace moravel {
namespace {

TEST(ReverbByGround, FamiliesMatchLongestFirst) {
    EXPECT_EQ(ground_family("foot_stonepathB"), "foot_stonepath");
    EXPECT_EQ(ground_family(" foot_stoneA "), "foot_stone");
    EXPECT_EQ(ground_family("foot_sand-water2"), "foot_sand-water");
    EXPECT_EQ(ground_family("foot_stone-kennel"), "foot_stone-kennel");
    EXPECT_EQ(ground_family("foot_lava"), "foot_lava");
    EXPECT_EQ(ground_family("   "), "");
}

TEST(ReverbByGround, OutdoorOnlyWhenEveryGroundIsOutdoor) {
    struct Case {
        std::vector<std::string> prefixes;
        bool outdoor;
    };
    const Case cases[] = {
        {{"foot_snow", "foot_icethinC", "foot_field"}, true},
        {{"foot_snow", "foot_wood", "foot_field"}, false},
        {{"", "", ""}, false},
        {{}, false},
        {{"foot_snow", "foot_lava"}, false},
        {{"foot_stonepathA", ""}, true},
        {{"foot_stoneA"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_outdoor(c.prefixes), c.outdoor) << ::testing::PrintToString(c.prefixes);
    }
    EXPECT_EQ(reverb_profile_for({"foot_snow"}, "dry"), "dry");
    EXPECT_EQ(reverb_profile_for({"foot_wood"}, "dry"), "indoor");
    EXPECT_EQ(reverb_profile_for({"foot_snow"}), "outdoor");
}

struct AudioConfigTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path file() const { return dir.path() / "audio.json"; }
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(AudioConfigTest, MissingFileIsWrittenWithTheDefaultContent) {
    EXPECT_EQ(configured_outdoor_profile(file()), "outdoor");
    std::string text = read();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"_comment", "_note", "_choices", "outdoorReverb"}));
    EXPECT_EQ(json["_comment"], "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.");
    EXPECT_EQ(json["outdoorReverb"], "outdoor");
    EXPECT_NE(text.find("[\n    \"outdoor\",\n    \"dry\",\n    \"indoor\"\n  ]"),
              std::string::npos);
    EXPECT_FALSE(json.contains("master_volume"));
}

TEST_F(AudioConfigTest, ChoiceIsReadExactlyAndAnythingElseMeansOutdoor) {
    struct Case {
        const char* text;
        const char* profile;
    };
    const Case cases[] = {
        {R"({"outdoorReverb": "dry"})", "dry"},
        {R"({"outdoorReverb": "indoor", "master_volume": 2.0})", "indoor"},
        {R"({"outdoorReverb": "Outdoor"})", "outdoor"},
        {R"({"outdoorReverb": 3})", "outdoor"},
        {R"({"master_volume": 2.0})", "outdoor"},
        {R"(["dry"])", "outdoor"},
        {"{not json", "outdoor"},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(configured_outdoor_profile(file()), c.profile) << c.text;
        EXPECT_EQ(read(), c.text) << "the file is never rewritten when it exists";
    }
}

TEST_F(AudioConfigTest, UnwritableFolderStillGivesOutdoor) {
    EXPECT_EQ(configured_outdoor_profile(dir.path() / "no" / "such" / "audio.json"), "outdoor");
}

}  // namespace
}  // namespace moravel
