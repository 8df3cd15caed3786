// The input source under a real X server: Xvfb on a display of its own, the window opened by a
// child process (this test program, run as the child below), real key presses from xdotool.
// Proves what only a real keyboard can: Return read as confirm then skip with one time stamp,
// a key held long enough to repeat read as one down and one up, Page Up named "page up".
// Every wait is bounded, and every process started here is stopped here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "input/source.h"
#include "support/temp_dir.h"
#include "support/x11_harness.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* CHILD_LOG = "MORAVEL_X11_CHILD_LOG";

// --- The child: the window, polled like the frame loop polls it ---------------------------------

int g_repeats = 0;
std::ofstream* g_log = nullptr;

int count_repeats(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.repeat) {
        // The driver holds the key until the server has repeated it once.
        if (++g_repeats == 1 && g_log != nullptr) *g_log << "repeating" << std::endl;
    }
    return 1;
}

TEST(X11Child, DISABLED_PollsTheWindow) {
    const char* log_path = std::getenv(CHILD_LOG);
    if (!log_path) GTEST_SKIP() << "run by X11Keyboard only";
    std::ofstream log(log_path);
    auto line = [&](const std::string& text) { log << text << std::endl; };
    SystemClock clock;
    KeyMap keymap;
    keymap.bind(Action::ACTION, {"f12"});  // the driver's signal that the presses are over
    PadMap padmap;
    InputSource source(keymap, padmap, clock);
    g_log = &log;
    SDL_AddEventWatch(count_repeats, nullptr);
    line("ready");
    const double deadline = clock.now() + 40.0;
    bool over = false;
    while (!over && clock.now() < deadline && !source.quit_requested()) {
        for (const auto& event : source.poll()) {
            char time[64];
            std::snprintf(time, sizeof time, "%.9f", event.time);
            line("event " + std::string(action_id(event.action)) + " " +
                 (event.down ? "down" : "up") + " " + time);
            if (event.action == Action::ACTION) over = true;
        }
        clock.wait(0.004);
    }
    line("repeats " + std::to_string(g_repeats));
    line("capturing");
    const auto captured = source.capture_key(15.0);
    line("captured " + captured.value_or("(nothing)"));
    SDL_DelEventWatch(count_repeats, nullptr);
    g_log = nullptr;
    source.close();
    SDL_Quit();  // as the program ends: SDL lets go of its desktop connections too
    line("done");
}

// --- The driver ------------------------------------------------------------------------------

struct Event {
    std::string action;
    std::string phase;
    double time;
};

TEST(X11Keyboard, RealKeyPressesBecomeTimedActions) {
    if (!test::x11_tools_present()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
    }
    test::TempDir dir;
    test::ChildProcess server;
    const std::string display = test::start_xvfb(server, dir.path() / "xvfb.log");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start; see its log";

    const fs::path log = dir.path() / "child.log";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string lsan = test::lsan_options_for_x11_child(dir.path());
    test::ChildProcess window;
    ASSERT_TRUE(window.start({self.string(), "--gtest_filter=X11Child.DISABLED_PollsTheWindow",
                              "--gtest_also_run_disabled_tests"},
                             dir.path() / "child.out",
                             {{"DISPLAY", display},
                              {"SDL_VIDEODRIVER", "x11"},
                              {CHILD_LOG, log.string()},
                              {"LSAN_OPTIONS", lsan}}))
        << "the window's program could not be started";

    const std::string id = test::wait_for_window(display, "^Moravel$");
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    ASSERT_TRUE(test::wait_for_line(log, "ready", 15s));
    ASSERT_EQ(test::xdotool({"windowfocus", "--sync", id}, display), 0);

    auto press = [&](const std::vector<std::string>& command) {
        EXPECT_EQ(test::xdotool(command, display), 0);
    };
    press({"key", "Return"});
    press({"keydown", "a"});
    // Held until the window has seen the server repeat it (X's delay before repeating is 660 ms
    // by default).
    EXPECT_TRUE(test::wait_for_line(log, "repeating", 15s)) << "the key was never repeated";
    press({"keyup", "a"});
    press({"key", "Prior"});
    press({"key", "F12"});
    ASSERT_TRUE(test::wait_for_line(log, "capturing", 15s)) << "the window did not see F12";
    // The capture first drops what is pending, and the line above comes just before it: a press
    // that wins that race is dropped, so press again until the capture reports.
    for (int attempt = 0; attempt < 10 && !test::has_line(log, "captured"); ++attempt) {
        press({"key", "Prior"});
        test::wait_for_line(log, "captured", 1s);
    }
    ASSERT_TRUE(test::wait_for_line(log, "done", 15s));
    EXPECT_EQ(window.wait_for(10s), 0) << [&] {
        std::ifstream in(dir.path() / "child.out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();

    std::vector<Event> events;
    std::string captured;
    int repeats = -1;
    for (const auto& line : test::lines_of(log)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "event") {
            Event event;
            words >> event.action >> event.phase >> event.time;
            events.push_back(event);
        } else if (kind == "repeats") {
            words >> repeats;
        } else if (kind == "captured") {
            std::getline(words >> std::ws, captured);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"confirm", "down"},   {"skip", "down"},      {"confirm", "up"},
        {"skip", "up"},        {"foot_left", "down"}, {"foot_left", "up"},
        {"volume_up", "down"}, {"volume_up", "up"},   {"action", "down"}};
    ASSERT_EQ(events.size(), expected.size()) << "see " << log;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].action, expected[i].first) << i;
        EXPECT_EQ(events[i].phase, expected[i].second) << i;
    }
    EXPECT_EQ(events[0].time, events[1].time);        // one key, one moment
    EXPECT_GE(events[5].time - events[4].time, 0.5);  // the hold, timed from the dequeues
    EXPECT_GT(repeats, 0) << "the X server sent no repeats, so dropping them went untested";
    EXPECT_EQ(captured, "page up");
    std::printf("under Xvfb %s: %d repeats dropped; a held a read as %.3f s\n", display.c_str(),
                repeats, events[5].time - events[4].time);
}

}  // namespace
}  // namespace moravel
