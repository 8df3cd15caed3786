// The input source under a real X server: Xvfb on a display of its own, the window opened by a
// child process (this test program, run as the child below), real key presses from xdotool.
// Proves what only a real keyboard can: Return read as confirm then skip with one time stamp,
// a key held long enough to repeat read as one down and one up, Page Up named "page up".
// Every wait is bounded, and every process started here is stopped here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "input/source.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* CHILD_LOG = "MORAVEL_X11_CHILD_LOG";

// --- The child: the window, polled like the frame loop polls it ---------------------------------

int g_repeats = 0;

int count_repeats(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.repeat) ++g_repeats;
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
    SDL_AddEventWatch(count_repeats, nullptr);
    line("ready");
    const double deadline = clock.now() + 40.0;
    bool over = false;
    while (!over && clock.now() < deadline && !source.quit_requested()) {
        for (const auto& event : source.poll()) {
            char time[64];
            std::snprintf(time, sizeof time, "%.9f", event.time);
            line("event " + event.action + " " + event.phase + " " + time);
            if (event.action == "action") over = true;
        }
        clock.wait(0.004);
    }
    line("repeats " + std::to_string(g_repeats));
    line("capturing");
    const auto captured = source.capture_key(15.0);
    line("captured " + captured.value_or("(nothing)"));
    SDL_DelEventWatch(count_repeats, nullptr);
    source.close();
    SDL_Quit();  // as the program ends: SDL lets go of its desktop connections too
    line("done");
}

// --- The driver ------------------------------------------------------------------------------

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// A child process that is stopped (and reaped) when this goes out of scope.
struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // The exit status, waiting at most `limit`; -1 if it has not ended.
    int wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
};

// Runs a command under `timeout`, so it can never outlive `seconds`; returns its output.
struct Output {
    int status = -1;
    std::string text;
};

Output run(const std::vector<std::string>& command, const std::string& display, int seconds) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> args = {"timeout", "-k", "2", std::to_string(seconds)};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp("timeout", argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    Output out;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.text.append(buffer, got);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return out;
}

// Starts Xvfb on the first free display it finds itself; returns ":N", or empty on failure.
std::string start_xvfb(Child& server, const fs::path& log) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    server.pid = fork();
    if (server.pid == 0) {
        close(pipe_fds[0]);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        const std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "800x600x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        if (poll(&ready, 1, 200) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, got);
    }
    close(pipe_fds[0]);
    if (number.find('\n') == std::string::npos) return {};
    return ":" + number.substr(0, number.find('\n'));
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Waits (bounded) until the file holds a line that starts with `prefix`.
bool wait_for_line(const fs::path& file, const std::string& prefix,
                   std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& line : lines_of(file)) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Event {
    std::string action;
    std::string phase;
    double time;
};

TEST(X11Keyboard, RealKeyPressesBecomeTimedActions) {
    if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("timeout")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
    }
    test::TempDir dir;
    Child server;
    const std::string display = start_xvfb(server, dir.path() / "xvfb.log");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start; see its log";

    const fs::path log = dir.path() / "child.log";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path suppressions = dir.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    Child window;
    window.pid = fork();
    if (window.pid == 0) {
        const int out = open((dir.path() / "child.out").c_str(), O_WRONLY | O_CREAT, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv(CHILD_LOG, log.c_str(), 1);
        // Under the leak checker: the desktop bus library SDL's X11 backend loads keeps
        // allocations for the life of the process, which is not a leak of ours.
        const std::string lsan =
            std::string(std::getenv("LSAN_OPTIONS") ? std::getenv("LSAN_OPTIONS") : "") +
            ":suppressions=" + suppressions.string();
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=X11Child.DISABLED_PollsTheWindow",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }

    const Output found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Moravel$"}, display, 20);
    ASSERT_EQ(found.status, 0) << "the window never appeared";
    const std::string id = found.text.substr(0, found.text.find('\n'));
    ASSERT_TRUE(wait_for_line(log, "ready"));
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", id}, display, 10).status, 0);

    auto press = [&](std::vector<std::string> command) {
        command.insert(command.begin(), "xdotool");
        EXPECT_EQ(run(command, display, 10).status, 0);
    };
    press({"key", "Return"});
    press({"keydown", "a"});
    std::this_thread::sleep_for(1500ms);  // long enough for the X server to repeat the key
    press({"keyup", "a"});
    press({"key", "Prior"});
    press({"key", "F12"});
    ASSERT_TRUE(wait_for_line(log, "capturing")) << "the window did not see F12";
    press({"key", "Prior"});
    ASSERT_TRUE(wait_for_line(log, "done"));
    EXPECT_EQ(window.wait_for(10s), 0) << [&] {
        std::ifstream in(dir.path() / "child.out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();

    std::vector<Event> events;
    std::string captured;
    int repeats = -1;
    for (const auto& line : lines_of(log)) {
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
    EXPECT_GE(events[5].time - events[4].time, 1.2);  // the hold, timed from the dequeues
    EXPECT_GT(repeats, 0) << "the X server sent no repeats, so dropping them went untested";
    EXPECT_EQ(captured, "page up");
    std::printf("under Xvfb %s: %d repeats dropped; a held a read as %.3f s\n", display.c_str(),
                repeats, events[5].time - events[4].time);
}

}  // namespace
}  // namespace moravel
