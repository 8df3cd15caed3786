// The history in the whole program (moravel-sim --program): the review keys and buttons in
// play, in the pause menu and in the main menu, judged from the trace's say records.
#include <gtest/gtest.h>

#include "support/program_run.h"

namespace moravel {
namespace {

struct ProgramHistoryTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

// The reviews come well before the level's first status line (at 10 s of level time), whose
// moment in run time depends on how long the level took to start.
TEST_F(ProgramHistoryTest, LinesAreHeardAgainInPlayAndWhilePaused) {
    test::ProgramConsole r =
        test::run_program(dir.path(),
                          "8 key /\n8.2 key ,\n8.4 key .\n8.6 key .\n8.7 button guide\n"
                          "8.8 key a\n9.3 key d\n"  // play goes on
                          "14 key escape\n14.5 key ,\n14.7 key /\n15 key escape\n21 quit\n",
                          {"--pad", "Xbox Controller", "walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.said_from("Moravel, walk."),
              (std::vector<std::string>{"Moravel, walk.", "Moravel, walk.",
                                        "    room 400 x 400, footsteps (default)", "Moravel, walk.",
                                        "End of history.", "Moravel, walk.", "Paused. Resume",
                                        "  [Paused]", "Paused. Resume", "Resumed.", "Stopped.",
                                        "Finished. Press Enter to close this window."}));
    int steps = 0;
    for (const auto& record : r.records) {
        if (record.value("bus", "") == "KTX_ACTION_OneStep") ++steps;
    }
    EXPECT_EQ(steps, 2);
}

TEST_F(ProgramHistoryTest, TheMainMenuReviewsToo) {
    test::ProgramConsole r =
        test::run_program(dir.path(), "8 key down\n8.5 key ,\n9 key /\n9.5 key escape\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.said_from("Main menu. Start the game"),
              (std::vector<std::string>{"Main menu. Start the game", "Choose level",
                                        "Main menu. Start the game", "Choose level", "Goodbye.",
                                        "Finished. Press Enter to close this window."}));
}

// F1 (or the controller's Y) says every key, in play and while paused; play goes on.
TEST_F(ProgramHistoryTest, EveryKeyIsSaidOnRequest) {
    test::ProgramConsole r = test::run_program(
        dir.path(),
        "12 key f1\n12.5 button y\n14 key escape\n14.5 key f1\n15 key escape\n21 quit\n",
        {"--pad", "Xbox Controller", "walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> said = r.said_from("Moravel, walk.");
    ASSERT_GE(said.size(), 6u);
    const std::string keys = "Walking: a is your left foot, d is your right. Turning: left";
    const std::string pad = " On the controller: Walking: D-pad left is your left foot";
    EXPECT_TRUE(said[1].starts_with(keys)) << said[1];
    EXPECT_NE(said[1].find(". Help: f1 says these keys." + pad), std::string::npos) << said[1];
    EXPECT_EQ(said[2], said[1]);
    EXPECT_EQ(said[3], "Paused. Resume");
    EXPECT_EQ(said[4], said[1]);
    EXPECT_EQ(said[5], "Resumed.");
}

}  // namespace
}  // namespace moravel
