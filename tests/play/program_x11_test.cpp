// The packaged game, end to end, with real key presses: `cmake --install` makes the folder, Xvfb
// gives it a display of its own, xdotool presses the keys, and the window is closed the way a
// window manager closes it. What the program printed is read from its standard output, and the
// hold at the end is answered on its standard input. Every wait is bounded and every process
// started here is stopped here. The key-to-sound times of the steps are printed, not judged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "support/speech_daemon.h"
#include "support/temp_dir.h"
#include "support/x11_harness.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PackagedGame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::x11_tools_present()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
        }
        package_ = dir_.path() / "Moravel";
        const test::Output installed = test::run_bounded(
            {"cmake", "--install", MORAVEL_BUILD_DIR, "--prefix", package_.string()}, "", 120);
        ASSERT_EQ(installed.status, 0) << installed.text;
        ASSERT_TRUE(fs::exists(package_ / "moravel"));
        ASSERT_TRUE(fs::exists(package_ / "hrtf" / "moravel_ircam_1050.mhr"));
        // The fixture levels stand in for the campaign.
        fs::remove_all(package_ / "gamedata");
        fs::copy(fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata", package_ / "gamedata",
                 fs::copy_options::recursive);
        display_ = test::start_xvfb(server_, dir_.path() / "xvfb.log");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    // Starts the packaged game with `args`; its output goes to `out_`, its input is a pipe. It
    // speaks through nothing, or through the speech-dispatcher at `speechd_address`.
    void start(test::ChildProcess& game, const std::vector<std::string>& args,
               const std::string& speechd_address = {}) {
        std::vector<std::string> argv = {(package_ / "moravel").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        test::ChildProcess::Env env = {
            {"DISPLAY", display_},
            {"SDL_VIDEODRIVER", "x11"},
            {"MORAVEL_SPEECH", speechd_address.empty() ? "null" : "speechd"},
            {"ALSOFT_DRIVERS", "null"},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"MORAVEL_LATENCY_LOG", latency_.string()},
            {"LSAN_OPTIONS", test::lsan_options_for_x11_child(dir_.path())}};
        if (!speechd_address.empty()) env.emplace_back("SPEECHD_ADDRESS", speechd_address);
        ASSERT_TRUE(game.start(argv, out_, env, true));
    }

    void key(const std::string& name) {
        EXPECT_EQ(test::xdotool({"key", name}, display_), 0) << name;
    }

    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir dir_;
    fs::path package_;
    fs::path out_ = dir_.path() / "out.txt";
    fs::path latency_ = dir_.path() / "latency.txt";
    test::ChildProcess server_;
    std::string display_;
};

TEST_F(PackagedGame, PlaysWithRealKeysAndStopsWhenTheWindowCloses) {
    test::ChildProcess game;
    start(game, {"walk"});
    ASSERT_TRUE(test::wait_for_line(out_, "Moravel. Put your headphones on.", 20s)) << output();
    ASSERT_TRUE(test::wait_for_line(out_, "Moravel, walk.", 20s)) << output();
    const std::string id = test::wait_for_window(display_, "^Moravel$");
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    ASSERT_EQ(test::xdotool({"windowfocus", "--sync", id}, display_), 0);
    // Pausing and resuming shows that the frame loop reads keys (a key pressed during the pause
    // after the title would wait in the queue and reach the first frame with others).
    key("Escape");
    ASSERT_TRUE(test::wait_for_line(out_, "  [Paused]", 20s)) << output();
    key("Escape");
    ASSERT_TRUE(test::wait_for_line(out_, "Resumed.", 10s)) << output();

    // Four steps at a walking pace, 20 units each along the player's facing, +y: each press
    // waits until the previous step was heard, then half a second more, so the program reads
    // them at least that far apart however busy the machine is.
    int steps = 0;
    for (const char* foot : {"a", "d", "a", "d"}) {
        key(foot);
        ++steps;
        ASSERT_TRUE(test::wait_for_lines(latency_, "", steps, 10s))
            << "step " << steps << " was not heard\n"
            << output();
        std::this_thread::sleep_for(500ms);  // the walking tempo, not a wait for readiness
    }
    key("Prior");
    EXPECT_TRUE(test::wait_for_line(out_, "Volume +5 decibels.", 10s)) << output();
    ASSERT_TRUE(test::wait_for_line(out_, "  t=", 20s)) << output();
    EXPECT_NE(output().find("  t=  10.0s  walk  (    0.0, -100.0)  facing  90.0"),
              std::string::npos)
        << output();

    ASSERT_TRUE(test::close_window(display_, std::stoul(id)));
    ASSERT_TRUE(test::wait_for_line(out_, "Finished. Press Enter to close this window.", 15s))
        << output();
    ASSERT_EQ(write(game.stdin_fd(), "\n", 1), 1);
    EXPECT_EQ(game.wait_for(15s), 0) << output();

    const std::string text = output();
    const auto at = [&](const std::string& line) { return text.find(line + "\n"); };
    ASSERT_NE(at("levels played: walk"), std::string::npos) << text;
    EXPECT_LT(at("levels played: walk"), at("Stopped."));
    EXPECT_LT(at("Stopped."), at("Finished. Press Enter to close this window."));

    // Key to sound, as measured by the program itself: printed for the record.
    std::vector<double> times;
    for (const auto& line : test::lines_of(latency_)) times.push_back(std::stod(line) * 1000.0);
    EXPECT_EQ(times.size(), 4u) << "one footstep per step";
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
        std::printf("key to footstep: %zu steps, mean %.3f ms, max %.3f ms\n", times.size(), mean,
                    times.back());
    }
}

TEST_F(PackagedGame, UnknownLevelEndsWithOneAndNoWindow) {
    test::ChildProcess game;
    start(game, {"no_such_level"});
    ASSERT_TRUE(test::wait_for_line(out_, "Finished. Press Enter to close this window.", 20s))
        << output();
    // Still waiting for Enter, and no window: it opens only once the level is known.
    EXPECT_EQ(test::run_bounded({"xdotool", "search", "--name", "^Moravel$"}, display_, 10).text,
              "");
    ASSERT_EQ(write(game.stdin_fd(), "\n", 1), 1);
    EXPECT_EQ(game.wait_for(15s), 1) << output();
    EXPECT_TRUE(test::has_line(out_, "There is no level called no_such_level.")) << output();
    EXPECT_FALSE(test::has_line(out_, "Controls")) << output();
}

// The player's speech rate and voice, saved by an earlier run, are the game's from its first line
// on: every line the synthesizer says is in that voice at that rate.
TEST_F(PackagedGame, SpeechDispatcherSpeaksAtTheSavedRateInTheSavedVoiceFromTheStart) {
    test::SpeechDaemon daemon(dir_.path() / "speechd", {"Alder", "Birch"});
    ASSERT_TRUE(daemon.ready());
    const fs::path config = dir_.path() / "data" / "Moravel" / "config";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"speechRate": 3, "speechVoice": "Birch"})";
    test::ChildProcess game;
    start(game, {"no_such_level"}, daemon.address());
    // The hold's line, the last, which nothing cuts off (the synthesizer says it sentence by
    // sentence).
    EXPECT_TRUE(daemon.wait_for_synthesized("Birch|30|Finished."))
        << ::testing::PrintToString(daemon.synthesized());
    ASSERT_EQ(write(game.stdin_fd(), "\n", 1), 1);
    EXPECT_EQ(game.wait_for(15s), 1) << output();
    // Whatever it began of the lines before (each said line cuts off the one before it), it
    // said the same way.
    for (const std::string& line : daemon.synthesized())
        EXPECT_TRUE(line.starts_with("Birch|30|")) << line;
}

}  // namespace
}  // namespace moravel
