// The player's own pace in one run of the whole program (moravel-sim --program): every key said
// on request, the history reviewed, the direction asked for, then each volume, the 3D sound and
// the spoken direction changed from the pause menu's options, judged from the trace: the say
// records, the gains the sounds are given, the set the device plays, and the settings kept.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramPaceTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

// The presses in play come before the level's first status line (10 s of level time), which
// would become the newest line of the history; the options menu walks the rows in the order
// the player meets them.
constexpr const char* SCRIPT =
    "8 key f1\n8.5 key tab\n9 key ,\n9.3 key .\n9.6 key .\n"
    "10 key escape\n10.5 key down\n11 key return\n"
    "11.3 key down\n11.6 key down\n11.9 key left\n"                 // ambience volume
    "12.2 key down\n12.5 key left\n"                                // effects volume
    "12.8 key down\n13.1 key down\n13.4 key down\n13.7 key left\n"  // 3D sound, off
    "14 key down\n14.3 key right\n14.6 key escape\n"                // spoken direction, on
    "15 key tab\n15.5 key /\n17 quit\n";

TEST_F(ProgramPaceTest, OneRunReviewsAsksAndChangesEverySetting) {
    const fs::path root = dir.path() / "player";
    test::ProgramConsole r =
        test::run_program(dir.path(), SCRIPT, {"--config", root.string(), "atmos"});
    ASSERT_EQ(r.code, 0) << r.err;

    const std::vector<std::string> said = r.said_from("Moravel, atmos.");
    ASSERT_GE(said.size(), 2u);
    const std::string keys = said[1];
    EXPECT_TRUE(keys.starts_with("Walking: a is your left foot, d is your right.")) << keys;
    EXPECT_NE(keys.find("tab says where to go"), std::string::npos) << keys;
    EXPECT_NE(keys.find("Review: , says the previous line"), std::string::npos) << keys;
    const std::vector<std::string> expected = {
        "Moravel, atmos.",
        keys,
        "Spoken direction is off.",
        keys,
        "Spoken direction is off.",
        "End of history.",
        "Paused. Resume",
        "Options",
        "Options. Sound volume, +3 decibels",
        "Turning speed, 120 degrees per second",
        "Ambience volume, 0 decibels",
        "Ambience volume, -2 decibels",
        "Effects volume, 0 decibels",
        "Effects volume, -2 decibels",
        "Speech rate, unavailable",
        "Voice, unavailable",
        "3D sound, Moravel's own",
        "3D sound, off",
        "Spoken direction, off",
        "Spoken direction, on",
        "Resumed.",
        "Nothing to find nearby.",
        "Nothing to find nearby.",
        "Stopped.",
        "Finished. Press Enter to close this window.",
    };
    EXPECT_EQ(said, expected);

    // The ambience step reaches the atmosphere's sound only, the effects step the beacon only,
    // each 2 dB down.
    std::vector<std::pair<std::string, double>> gains;
    std::vector<std::string> sets;
    for (const auto& record : r.records) {
        if (record.value("sound", "") == "gain")
            gains.emplace_back(record["name"], record["heard"]);
        if (record.value("audio", "") == "hrtf") sets.push_back(record["name"]);
    }
    const double two_db_down = std::pow(10.0, -2.0 / 20.0);
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0].first, "narration");
    EXPECT_NEAR(gains[0].second, two_db_down, 1e-6);
    EXPECT_EQ(gains[1].first, "beacon");
    EXPECT_NEAR(gains[1].second, two_db_down, 1e-6);
    EXPECT_EQ(sets, (std::vector<std::string>{"moravel_ircam_1050", "off"}));

    const auto saved = nlohmann::json::parse(test::read_text(root / "config" / "settings.json"));
    EXPECT_EQ(saved["ambienceVolumeDb"], -2.0);
    EXPECT_EQ(saved["effectsVolumeDb"], -2.0);
    EXPECT_EQ(saved["hrtf"], "off");
    EXPECT_EQ(saved["spokenDirection"], 1.0);
    EXPECT_EQ(saved["speechRate"], 0.0);
}

}  // namespace
}  // namespace moravel
