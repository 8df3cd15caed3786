// The player's own settings in the whole program (moravel-sim --program): files written by an
// older build, and the options menu, judged from the trace's say and show records.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramSettingsTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

// The settings, keys and controller files of a build that knew only the turning speed and the
// twenty actions: read as they are, and not rewritten by starting.
TEST_F(ProgramSettingsTest, FilesOfAnOlderBuildLoadUnchanged) {
    const fs::path older = fs::path(MORAVEL_FIXTURES) / "config" / "older_build";
    const fs::path root = dir.path() / "player";
    fs::copy(older, root, fs::copy_options::recursive);
    test::ProgramConsole r = test::run_program(
        dir.path(), "",
        {"--config", root.string(), "--pad", "Xbox Controller", "--until", "6", "walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.shown("turn speed    : 150 deg/s"));
    EXPECT_TRUE(r.shown("  space                  left foot   (left hand)"));
    EXPECT_FALSE(r.shown("  key bindings were reset for this version"));
    for (const char* name : {"settings.json", "keys.json", "controller.json"}) {
        EXPECT_EQ(test::read_text(root / "config" / name), test::read_text(older / "config" / name))
            << name;
    }
}

// The ambience and effects volumes from the pause menu's options: each step is said, the
// sounds of that kind alone are heard at the new gain (the trace's "gain" records), and the
// settings keep it.
TEST_F(ProgramSettingsTest, VolumesByKindChangeFromThePauseMenu) {
    const fs::path root = dir.path() / "player";
    test::ProgramConsole r = test::run_program(dir.path(),
                                               "12 key escape\n13 key down\n14 key return\n"
                                               "15 key down\n16 key down\n17 key left\n"
                                               "18 key down\n19 key left\n19.5 key left\n"
                                               "20 key escape\n25 quit\n",
                                               {"--config", root.string(), "atmos"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.said_from("Options. Sound volume, +3 decibels"),
              (std::vector<std::string>{
                  "Options. Sound volume, +3 decibels", "Turning speed, 120 degrees per second",
                  "Ambience volume, 0 decibels", "Ambience volume, -2 decibels",
                  "Effects volume, 0 decibels", "Effects volume, -2 decibels",
                  "Effects volume, -4 decibels", "Resumed.", "Stopped.",
                  "Finished. Press Enter to close this window."}));
    std::vector<std::string> gains;
    for (const auto& record : r.records) {
        if (record.value("sound", "") != "gain") continue;
        char line[64];
        std::snprintf(line, sizeof line, "%s %.4f %.4f", record["name"].get<std::string>().c_str(),
                      record["gain"].get<double>(), record["heard"].get<double>());
        gains.emplace_back(line);
    }
    EXPECT_EQ(gains, (std::vector<std::string>{"narration 1.0000 0.7943", "beacon 1.0000 0.7943",
                                               "beacon 1.0000 0.6310"}));
    const auto saved = nlohmann::json::parse(test::read_text(root / "config" / "settings.json"));
    EXPECT_EQ(saved["ambienceVolumeDb"], -2.0);
    EXPECT_EQ(saved["effectsVolumeDb"], -4.0);
}

}  // namespace
}  // namespace moravel
