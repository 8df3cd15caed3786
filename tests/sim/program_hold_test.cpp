// Lines heard whole in the whole program (moravel-sim --program): a progress that cannot be
// saved is said when chain1 starts, and the level-end menu that chain1 opens at once is heard
// only after it, or at the first key press. The simulator's speech cannot tell when a line
// ends, so the hold is the estimate, on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "shell/console.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const std::string FAILURE = "Your progress could not be saved. Not a directory.";

struct ProgramHoldTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }

    // The run with a file standing where the config folder should be.
    test::ProgramConsole run(const std::string& script) {
        const fs::path root = dir.path() / "player";
        fs::create_directories(root);
        std::ofstream(root / "config") << "not a folder";
        return test::run_program(dir.path(), script, {"--config", root.string(), "chain1"});
    }
    // The run time of the first say record that `matches`.
    template <typename Match>
    static std::optional<double> said_at(const test::ProgramConsole& r, Match matches) {
        for (const auto& record : r.records) {
            if (record.contains("say") && matches(record["say"].get<std::string>()))
                return record["run"].get<double>();
        }
        return std::nullopt;
    }
    static bool is_menu(const std::string& text) {
        return text.ends_with(". Continue to the next level");
    }

    test::TempDir dir;
};

TEST_F(ProgramHoldTest, TheLevelEndMenuIsHeardAfterTheFailedSave) {
    const test::ProgramConsole r = run("20 key escape\n30 quit\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto failure = said_at(r, [](const std::string& t) { return t == FAILURE; });
    const auto menu = said_at(r, is_menu);
    ASSERT_TRUE(failure && menu);
    const double held = *failure + estimated_speaking_time(FAILURE);
    // Released at the first frame of the menu (60 a second) at or past the estimate.
    EXPECT_GE(*menu, held - 1e-9);
    EXPECT_LT(*menu, held + 1.0 / 60.0 + 1e-9);
    // Said in the order said: the failure, the title it held back, the menu.
    const std::vector<std::string> said = r.said_from(FAILURE);
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[1], "Moravel, chain1.");
    EXPECT_TRUE(is_menu(said[2])) << said[2];
    // Printed at once: the menu's title line is shown before the held lines are heard.
    EXPECT_LT(r.at("show:   [chain1 complete]") >= 0 ? r.at("show:   [chain1 complete]")
                                                     : r.at("show:   [Level complete]"),
              r.at("say: Moravel, chain1."));
}

// The simulator's loopback device draws a warning at start, heard whole too: the failed save
// waits for it (until about 6.9 s), then is held itself (3.3 s). Down at 8 s ends that wait.
TEST_F(ProgramHoldTest, AKeyPressEndsTheWait) {
    const test::ProgramConsole r = run("8 key down\n20 key escape\n30 quit\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto warning = said_at(r, [](const std::string& t) { return t.starts_with("Warning."); });
    const auto failure = said_at(r, [](const std::string& t) { return t == FAILURE; });
    const auto menu = said_at(r, is_menu);
    ASSERT_TRUE(warning && failure && menu);
    EXPECT_GE(*failure, *warning + estimated_speaking_time(r.said_from()[0]) - 1e-9);
    ASSERT_LT(8.0, *failure + estimated_speaking_time(FAILURE));
    EXPECT_NEAR(*menu, 8.0, 1.0 / 60.0 + 1e-9);
    // The press then moves the menu, after the lines it released.
    const std::vector<std::string> said = r.said_from(FAILURE);
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(said[1], "Moravel, chain1.");
    EXPECT_EQ(said[3], "Play this level again");
}

}  // namespace
}  // namespace moravel
