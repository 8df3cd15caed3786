// The campaign in every language that has spoken lines: the whole campaign, played by the real
// moravel-sim program with --follow, writes the very same trace (every bus message, sound, trigger
// and level record, at the same times) with a language's overlay of spoken lines in place as in
// English, because each translated line lasts exactly as long as the English one; and what the
// player hears is the overlay's. The languages are the tests' own German lines
// (tests/fixtures/po/narration-de.po, spoken by the content build into the build folder) and every
// language whose overlay the content build made in gamedata/locale.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/sim_child.h"
#include "support/temp_dir.h"
#include "support/walkthroughs.h"
#include "util/sysaudio.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path DATA = fs::path(MORAVEL_SOURCE_DIR) / "gamedata";
const fs::path TEST_OVERLAY = fs::path(MORAVEL_BUILD_DIR) / "test_narration" / "locale";
// Far above what the whole campaign takes on a busy machine.
constexpr double SIM_TIME_LIMIT = 900.0;

// A language to play and the data tree that holds its overlay (DATA/locale/LANG/mv1/...).
struct Language {
    std::string code;
    fs::path data;
};

using SimRun = test::SimChild;

class LanguagesTest : public ::testing::Test {
  protected:
    // A build that takes the campaign as another build made it (MORAVEL_CONTENT off: the
    // sanitizer build) makes no spoken lines of its own; the build that made them plays them.
    void SetUp() override {
        if (!fs::is_directory(TEST_OVERLAY))
            GTEST_SKIP() << "this build makes no spoken lines (" << TEST_OVERLAY << ")";
    }

    // The game data with the tests' overlay as its locale folder: everything else is the
    // campaign's own, linked.
    fs::path fixture_tree() {
        fs::path tree = dir_.path() / "data";
        fs::create_directories(tree);
        for (const char* part : {"Exports", "meta", "mv1"})
            fs::create_directory_symlink(DATA / part, tree / part);
        fs::create_directory_symlink(TEST_OVERLAY, tree / "locale");
        return tree;
    }

    std::vector<Language> languages_with_lines() {
        std::vector<Language> found;
        if (fs::is_directory(TEST_OVERLAY / "de" / "mv1")) found.push_back({"de", fixture_tree()});
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(DATA / "locale", error)) {
            if (fs::is_directory(entry.path() / "mv1"))
                found.push_back({entry.path().filename().string(), DATA});
        }
        return found;
    }

    SimRun run_sim(const fs::path& data, const std::string& level, const fs::path& script,
                   double until, const std::vector<std::string>& extra) {
        SimRun run = test::run_sim_child(dir_.path(), std::to_string(runs_++), data, level, script,
                                         until, extra, SIM_TIME_LIMIT);
        EXPECT_FALSE(run.outcome.timed_out) << level << " ran past " << SIM_TIME_LIMIT << " s";
        EXPECT_EQ(run.code, 0) << level << "; standard error:\n" << run.errors;
        return run;
    }

    // The campaign's attempts one after the other, each starting in the frame where the one
    // before it ends when played alone in English; returns the script's length in seconds.
    double campaign_script(const fs::path& script) {
        std::ostringstream combined;
        long long frame = 0;
        for (const test::Attempt& a : test::read_campaign()) {
            fs::path alone = dir_.path() / ("alone_" + a.walkthrough);
            {
                std::ofstream out(alone);
                test::write_events(out, test::read_walkthrough(a.walkthrough), 0);
            }
            SimRun run = run_sim(DATA, a.level, alone, 300.0, {});
            double end = -1.0;
            for (const std::string& line : run.trace) {
                if (line.find("\"level\":\"finished\"") == std::string::npos) continue;
                end = std::stod(line.substr(line.find("\"t\":") + 4));
            }
            EXPECT_GT(end, 0.0) << a.walkthrough << " does not end its level";
            test::write_events(combined, test::read_walkthrough(a.walkthrough), frame);
            frame += std::llround(end * test::WALKTHROUGH_FPS);
        }
        test::write_text(script, combined.str());
        return static_cast<double>(frame) / test::WALKTHROUGH_FPS + 5.0;
    }

    test::TempDir dir_;
    int runs_ = 0;
};

// The first line where two traces part, for the failure message.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return "line " + std::to_string(i + 1) + ":\n  " + a[i] + "\n  " + b[i];
    }
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

TEST_F(LanguagesTest, TheCampaignPlaysTheSameInEveryLanguage) {
    const std::vector<Language> languages = languages_with_lines();
    ASSERT_FALSE(languages.empty())
        << "no overlay of spoken lines: the content build makes " << TEST_OVERLAY / "de";
    const fs::path script = dir_.path() / "campaign.txt";
    const double until = campaign_script(script);
    const std::string first = test::read_campaign().front().level;
    const SimRun english = run_sim(DATA, first, script, until, {"--follow"});
    ASSERT_EQ(english.code, 0);
    // The English run is the whole campaign, to the end of the game.
    int complete = 0;
    for (const std::string& line : english.trace)
        complete += line.find("\"outcome\":\"game_complete\"") != std::string::npos;
    ASSERT_EQ(complete, 1);
    for (const Language& language : languages) {
        SCOPED_TRACE(language.code);
        const SimRun played =
            run_sim(language.data, first, script, until, {"--follow", "--language", language.code});
        EXPECT_TRUE(played.trace == english.trace) << first_difference(english.trace, played.trace);
    }
}

// The opening line of the first level, rendered: the overlay's German is heard, not the English.
TEST_F(LanguagesTest, TheOverlaysLineIsWhatThePlayerHears) {
    ASSERT_TRUE(fs::exists(TEST_OVERLAY / "de" / "mv1" / "cutscenes" / "mv1_1_intro.m4a"));
    const fs::path tree = fixture_tree();
    const fs::path nothing = dir_.path() / "nothing.txt";
    test::write_text(nothing, "");
    std::vector<std::string> heard;
    for (const char* language : {"en", "de"}) {
        const fs::path wav = dir_.path() / (std::string(language) + ".wav");
        run_sim(tree, "mv1_1", nothing, 3.0, {"--language", language, "--wav", wav.string()});
        heard.push_back(test::read_text(wav));
    }
    ASSERT_GT(heard[0].size(), 100000u);
    EXPECT_EQ(heard[0].size(), heard[1].size());
    EXPECT_NE(heard[0], heard[1]);
}

}  // namespace
}  // namespace moravel
