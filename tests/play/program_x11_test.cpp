// The packaged game, end to end, with real key presses: `cmake --install` makes the folder, Xvfb
// gives it a display of its own, xdotool presses the keys, and the window is closed the way a
// window manager closes it. What the program printed is read from its standard output, and the
// hold at the end is answered on its standard input. Every wait is bounded and every process
// started here is stopped here. The key-to-sound times of the steps are printed, not judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

// Xlib's macros (None, Bool, Status) clash with names in the headers above, so it comes last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// A child process, stopped and reaped when this goes out of scope.
struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;
    ~Child() { stop(); }
    void stop() {
        if (stdin_fd >= 0) close(stdin_fd);
        stdin_fd = -1;
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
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
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
};

// Runs a command to its end under `timeout`, so it can never outlive `seconds`.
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
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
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

// Starts Xvfb on a display it picks itself; ":N", or empty on failure.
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
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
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

bool has_line(const fs::path& file, const std::string& prefix) {
    for (const auto& line : lines_of(file)) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Waits (bounded) until the file holds a line that starts with `prefix`.
bool wait_for_line(const fs::path& file, const std::string& prefix,
                   std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (has_line(file, prefix)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The window manager's way of closing a window: WM_DELETE_WINDOW, which SDL reports as a quit.
bool close_window(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

class PackagedGame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("timeout")) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
        }
        package_ = dir_.path() / "Moravel";
        Output installed =
            run({"cmake", "--install", MORAVEL_BUILD_DIR, "--prefix", package_.string()}, "", 120);
        ASSERT_EQ(installed.status, 0) << installed.text;
        ASSERT_TRUE(fs::exists(package_ / "moravel"));
        ASSERT_TRUE(fs::exists(package_ / "hrtf" / "moravel_ircam_1050.mhr"));
        // The fixture levels stand in for the campaign.
        fs::remove_all(package_ / "gamedata");
        fs::copy(fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata", package_ / "gamedata",
                 fs::copy_options::recursive);
        display_ = start_xvfb(server_, dir_.path() / "xvfb.log");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    // Starts the packaged game with `args`; its output goes to `out_`.
    void start(Child& game, const std::vector<std::string>& args) {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        game.pid = fork();
        if (game.pid == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("MORAVEL_SPEECH", "null", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
            setenv("MORAVEL_LATENCY_LOG", latency_.c_str(), 1);
            const std::string program = (package_ / "moravel").string();
            std::vector<std::string> words = {program};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(input[0]);
        game.stdin_fd = input[1];
    }

    void key(const std::string& name) {
        EXPECT_EQ(run({"xdotool", "key", name}, display_, 10).status, 0) << name;
    }

    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir dir_;
    fs::path package_;
    fs::path out_ = dir_.path() / "out.txt";
    fs::path latency_ = dir_.path() / "latency.txt";
    Child server_;
    std::string display_;
};

TEST_F(PackagedGame, PlaysWithRealKeysAndStopsWhenTheWindowCloses) {
    Child game;
    start(game, {"walk"});
    ASSERT_TRUE(wait_for_line(out_, "Moravel. Put your headphones on.")) << output();
    ASSERT_TRUE(wait_for_line(out_, "Moravel, walk.")) << output();
    const Output found =
        run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Moravel$"}, display_, 20);
    ASSERT_EQ(found.status, 0) << "the window never appeared";
    const std::string id = found.text.substr(0, found.text.find('\n'));
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", id}, display_, 10).status, 0);
    // Past the pause after the title, so each press is read by a running frame loop.
    std::this_thread::sleep_for(1500ms);

    // Four steps at a walking pace: 20 units each along the player's facing, +y.
    for (const char* foot : {"a", "d", "a", "d"}) {
        key(foot);
        std::this_thread::sleep_for(500ms);
    }
    key("Prior");
    EXPECT_TRUE(wait_for_line(out_, "Volume +5 decibels.", 10s)) << output();
    key("Escape");
    EXPECT_TRUE(wait_for_line(out_, "  [Paused]", 10s)) << output();
    key("Escape");
    EXPECT_TRUE(wait_for_line(out_, "Resumed.", 10s)) << output();
    ASSERT_TRUE(wait_for_line(out_, "  t=", 20s)) << output();
    EXPECT_NE(output().find("  t=  10.0s  walk  (    0.0, -100.0)  facing  90.0"),
              std::string::npos)
        << output();

    ASSERT_TRUE(close_window(display_, std::stoul(id)));
    ASSERT_TRUE(wait_for_line(out_, "Finished. Press Enter to close this window.", 15s))
        << output();
    ASSERT_EQ(write(game.stdin_fd, "\n", 1), 1);
    EXPECT_EQ(game.wait_for(15s), 0) << output();

    const std::string text = output();
    const auto at = [&](const std::string& line) { return text.find(line + "\n"); };
    ASSERT_NE(at("levels played: walk"), std::string::npos) << text;
    EXPECT_LT(at("levels played: walk"), at("Stopped."));
    EXPECT_LT(at("Stopped."), at("Finished. Press Enter to close this window."));

    // Key to sound, as measured by the program itself: printed for the record.
    std::vector<double> times;
    for (const auto& line : lines_of(latency_)) times.push_back(std::stod(line) * 1000.0);
    EXPECT_EQ(times.size(), 4u) << "one footstep per step";
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
        std::printf("key to footstep: %zu steps, mean %.3f ms, max %.3f ms\n", times.size(), mean,
                    times.back());
    }
}

TEST_F(PackagedGame, UnknownLevelEndsWithOneAndNoWindow) {
    Child game;
    start(game, {"no_such_level"});
    ASSERT_TRUE(wait_for_line(out_, "Finished. Press Enter to close this window.")) << output();
    // Still waiting for Enter, and no window: it opens only once the level is known.
    EXPECT_EQ(run({"xdotool", "search", "--name", "^Moravel$"}, display_, 10).text, "");
    ASSERT_EQ(write(game.stdin_fd, "\n", 1), 1);
    EXPECT_EQ(game.wait_for(15s), 1) << output();
    EXPECT_TRUE(has_line(out_, "There is no level called no_such_level.")) << output();
    EXPECT_FALSE(has_line(out_, "Controls")) << output();
}

}  // namespace
}  // namespace moravel
