// The spoken direction in the whole program (moravel-sim --program): off by default, switched on
// from the pause menu's options, then said on the key and the controller's button, judged from
// the trace's say records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramDirectionTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

// The options row is reached from the bottom of the menu (up from the first row wraps to
// Back), past the language.
TEST_F(ProgramDirectionTest, SaidOnlyOnceSwitchedOn) {
    const fs::path root = dir.path() / "player";
    test::ProgramConsole r =
        test::run_program(dir.path(),
                          "12 key tab\n12.5 key escape\n13 key down\n13.5 key return\n"
                          "14 key up\n14.3 key up\n14.6 key up\n14.9 key up\n15.2 key up\n"
                          "15.5 key right\n15.8 key return\n16.1 key left\n16.4 key escape\n"
                          "17 key tab\n17.5 button lefttrigger\n20 quit\n",
                          {"--config", root.string(), "--pad", "Xbox Controller", "find"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> said = r.said_from("Spoken direction is off.");
    const std::vector<std::string> expected = {
        "Spoken direction is off.",
        "Paused. Resume",
        "Options",
        "Options. Sound volume, +3 decibels",
        "Back",
        "Controller buttons",
        "Keys",
        "Language, English",
        "Spoken direction, off",
        "Spoken direction, on",
        "Spoken direction, off",
        "Spoken direction, on",
        "Resumed.",
        "Bell, 2 o'clock, 10 steps.",
        "Bell, 2 o'clock, 10 steps.",
    };
    ASSERT_GE(said.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + expected.size()), expected);
    const auto saved = nlohmann::json::parse(test::read_text(root / "config" / "settings.json"));
    EXPECT_EQ(saved["spokenDirection"], 1.0);
}

}  // namespace
}  // namespace moravel
