/*
 * Checks how ground prefixes reduce to a footstep family, when a set of grounds counts as outdoor,
 * and which reverb profile follows.
 */
#include "world/ambience.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

// The longest known family wins, so "foot_stonepathB" keeps "path" and "foot_stone-kennel" stays
// whole; spaces are trimmed.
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
    // Empty entries are skipped beside real ones, but all-empty or no grounds are not outdoor.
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
    // Outdoor ground keeps the given profile; indoor ground gives "indoor" instead.
    EXPECT_EQ(reverb_profile_for({"foot_snow"}, "dry"), "dry");
    EXPECT_EQ(reverb_profile_for({"foot_wood"}, "dry"), "indoor");
    EXPECT_EQ(reverb_profile_for({"foot_snow"}), "outdoor");
}

}  // namespace
}  // namespace moravel
