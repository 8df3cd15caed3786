// The speech rate and voice rows in the whole program (moravel-sim --program): the simulator
// speaks through nothing (its backend only records), so both rows say so, and a step changes
// neither the voice nor the player's saved choice.
#include <gtest/gtest.h>

#include <fstream>

#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramSpeechTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

TEST_F(ProgramSpeechTest, WithNothingSpeakingTheRowsSaySoAndKeepTheSavedChoice) {
    const fs::path root = dir.path() / "player";
    fs::create_directories(root / "config");
    const std::string saved =
        "{\n  \"speechRate\": 4.0,\n  \"speechVoice\": \"Alder\",\n  "
        "\"turnRateDegreesPerSecond\": 120.0\n}";
    std::ofstream(root / "config" / "settings.json", std::ios::binary) << saved;
    test::ProgramConsole r = test::run_program(dir.path(),
                                               "12 key escape\n13 key down\n14 key return\n"
                                               "15 key down\n16 key down\n17 key down\n"
                                               "18 key down\n19 key right\n20 key down\n"
                                               "21 key left\n22 key escape\n25 quit\n",
                                               {"--config", root.string(), "atmos"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.said_from("Effects volume, 0 decibels"),
              (std::vector<std::string>{"Effects volume, 0 decibels", "Speech rate, unavailable",
                                        "Speech rate, unavailable", "Voice, unavailable",
                                        "Voice, unavailable", "Resumed.", "Stopped.",
                                        "Finished. Press Enter to close this window."}));
    EXPECT_EQ(test::read_text(root / "config" / "settings.json"), saved);
}

}  // namespace
}  // namespace moravel
