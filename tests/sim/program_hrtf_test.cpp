// The 3D sound in the whole program (moravel-sim --program): the options row that chooses it,
// the trace's {"audio": "hrtf"} records of what the device plays, the setting that keeps it, and
// a chosen set gone at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/menu.h"
#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramHrtfTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }

    // The player's folder of the run, with a set of the player's own in its HRTF folder.
    fs::path player_root() {
        const fs::path root = dir.path() / "player";
        fs::create_directories(root / "hrtf");
        fs::copy_file(fs::path(MORAVEL_BUILD_DIR) / "hrtf" / "moravel_ircam_1050.mhr",
                      root / "hrtf" / "mine.mhr", fs::copy_options::overwrite_existing);
        return root;
    }

    test::TempDir dir;
};

std::vector<std::string> hrtf_records(const test::ProgramConsole& run) {
    std::vector<std::string> names;
    for (const auto& record : run.records) {
        if (record.value("audio", "") == "hrtf") names.push_back(record["name"]);
    }
    return names;
}

// From the pause menu's options: right to the player's own set, left back to the game's own,
// left again round to "off". Each step is said, heard at once, and kept.
TEST_F(ProgramHrtfTest, TheOptionsRowChoosesTheSetHeardAndKeepsIt) {
    const fs::path root = player_root();
    // Down from the options' first row to the 3D sound, whatever rows come before it.
    std::string down;
    for (auto row = std::begin(OPTION_ROWS); *row != OptionRow::HRTF; ++row) {
        down += std::to_string(15.0 + 0.25 * static_cast<double>(row - std::begin(OPTION_ROWS))) +
                " key down\n";
    }
    test::ProgramConsole r =
        test::run_program(dir.path(),
                          "12 key escape\n13 key down\n14 key return\n" + down +
                              "17 key right\n18 key left\n19 key left\n20 key escape\n25 quit\n",
                          {"--config", root.string(), "atmos"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> said = r.said_from("3D sound, Moravel's own");
    said.resize(std::min<std::size_t>(said.size(), 4));
    EXPECT_EQ(said, (std::vector<std::string>{"3D sound, Moravel's own", "3D sound, mine",
                                              "3D sound, Moravel's own", "3D sound, off"}));
    EXPECT_EQ(hrtf_records(r), (std::vector<std::string>{"moravel_ircam_1050", "mine",
                                                         "moravel_ircam_1050", "off"}));
    const auto saved = nlohmann::json::parse(test::read_text(root / "config" / "settings.json"));
    EXPECT_EQ(saved["hrtf"], "off");
}

// A set chosen in an earlier run and gone since: the game's own plays, the player is told once,
// and the setting stays for the day the set is back.
TEST_F(ProgramHrtfTest, AChosenSetGoneAtStartUpIsToldOnceAndKept) {
    const fs::path root = dir.path() / "player";
    fs::create_directories(root / "config");
    const std::string settings = "{\n  \"hrtf\": \"gone\"\n}";
    test::write_text(root / "config" / "settings.json", settings);
    test::ProgramConsole r =
        test::run_program(dir.path(), "8 quit\n", {"--config", root.string(), "atmos"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> said = r.said_from();
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "The 3D sound gone was not found; Moravel's own is used."),
              1);
    EXPECT_EQ(hrtf_records(r), std::vector<std::string>{"moravel_ircam_1050"});
    EXPECT_EQ(test::read_text(root / "config" / "settings.json"), settings);
}

}  // namespace
}  // namespace moravel
