// End-to-end tests under a real X server: Xvfb on a display it picks itself, child processes that
// are always stopped and reaped with their process groups, commands (xdotool) bounded so none can
// hang a test, and bounded waits for a window or for a line in a file. Times are in std::chrono
// units; each ChildProcess owns its process and the write end of its standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace moravel::test {

// Whether `program` is an executable file in a folder of PATH.
bool on_path(const std::string& program);

// Whether Xvfb and xdotool are both there for an end-to-end test.
bool x11_tools_present();

// LSAN_OPTIONS for a child that opens an X display, with a suppression file written into
// `folder`: the desktop bus library that SDL's X11 backend loads keeps allocations for the life
// of the process, which is no leak of ours. Keeps whatever LSAN_OPTIONS this process has.
std::string lsan_options_for_x11_child(const std::filesystem::path& folder);

// A child process in a process group of its own. Stopping it (and going out of scope) sends the
// group SIGTERM, then SIGKILL after two seconds, and reaps it; a child that ends on its own
// leaves nothing behind in its group either.
class ChildProcess {
  public:
    using Env = std::vector<std::pair<std::string, std::string>>;

    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs `argv` (argv[0] a path) with `env` added, its output and errors into `output`; with
    // `pipe_stdin` its standard input is a pipe written through stdin_fd(). False if it could
    // not be started: no process, an output file that cannot be opened, or a failed exec.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const Env& env, bool pipe_stdin = false);
    void stop();
    // The exit status (128 + the signal if killed), waiting at most `limit`; -1 if it has not
    // ended.
    int wait_for(std::chrono::milliseconds limit);

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return stdin_fd_; }

  private:
    friend std::string start_xvfb(ChildProcess& server, const std::filesystem::path& log);
    // start(), also handing the child `keep_fd` (when not -1) open across the exec.
    bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const Env& env, bool pipe_stdin, int keep_fd);
    // Whether the child has ended, without reaping it.
    bool leader_ended() const;
    // Ends whatever is left in the group and reaps the child; its exit status.
    int reap();
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
};

// What a command printed on its standard output, and its exit status (-1 if it never ran).
struct Output {
    int status = -1;
    std::string text;
};

// Runs a command (found on PATH) to its end, killing it and everything it started past `seconds`;
// with a non-empty `display` it runs on that X display. The status is -1 when it did not exit
// on its own.
Output run_bounded(const std::vector<std::string>& command, const std::string& display,
                   int seconds);

// Starts Xvfb on the first free display it finds itself; returns ":N", or empty on failure
// (its messages are in `log`).
std::string start_xvfb(ChildProcess& server, const std::filesystem::path& log);

// Waits (bounded) for a visible window whose name matches `name_pattern`; its id, or empty.
std::string wait_for_window(const std::string& display, const std::string& name_pattern);

// The window manager's way of closing a window: WM_DELETE_WINDOW, which SDL reports as a quit.
// False when the display cannot be opened or the message cannot be sent.
bool close_window(const std::string& display, unsigned long window);

// Runs xdotool with `args` on `display`, bounded to ten seconds; its exit status.
int xdotool(const std::vector<std::string>& args, const std::string& display);

std::vector<std::string> lines_of(const std::filesystem::path& file);

// How many lines of the file start with `prefix`.
int count_lines(const std::filesystem::path& file, const std::string& prefix);

// Whether the file holds a line that starts with `prefix`.
bool has_line(const std::filesystem::path& file, const std::string& prefix);

// Waits (bounded) until the file holds a line that starts with `prefix`.
bool wait_for_line(const std::filesystem::path& file, const std::string& prefix,
                   std::chrono::milliseconds limit);

// Waits (bounded) until at least `count` lines of the file start with `prefix`.
bool wait_for_lines(const std::filesystem::path& file, const std::string& prefix, int count,
                    std::chrono::milliseconds limit);

}  // namespace moravel::test
