/*
 * Implements the X11 test harness using fork, exec and process groups. ChildProcess::spawn forks a
 * child into its own group, sends its output to a file, and learns through a close-on-exec pipe
 * whether the exec succeeded. stop(), wait_for() and the destructor all end in reap(), which kills
 * the whole group before collecting the leader. start_xvfb uses spawn to keep a pipe open into
 * Xvfb and reads its display number back. The other helpers run commands through env, poll files
 * for prefixed lines, and ask a window to close over Xlib.
 */
#include "support/x11_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/sysaudio.h"
// Xlib's macros (None, Bool, Status) clash with names in the headers above, so it comes last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace moravel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The pointers point into `words`, which must outlive the returned vector and must not be resized
// while it is in use.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

int exit_status(int status) {
    // A normal exit gives its exit code; a signal gives 128 plus the signal number, so SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void close_both(int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}

// This process's environment with `changes` made, as NAME=VALUE texts.
std::vector<std::string> environment_with(const ChildProcess::Env& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '=', or the whole entry when it has no '='.
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        // An inherited entry whose name is among the changes is dropped, and all changes are
        // appended below, so a change replaces a value instead of duplicating it.
        if (!changed) out.push_back(text);
    }
    for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
    return out;
}

// The program's path in the first folder of PATH that has it; the bare name when none does.
std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / program;
        // Empty PATH entries are skipped, and an unset PATH searches nothing, so the bare name
        // comes back.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return program;
}

}  // namespace

bool on_path(const std::string& program) {
    return find_on_path(program) != program;
}

bool x11_tools_present() {
    return on_path("Xvfb") && on_path("xdotool");
}

bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& output,
                         const Env& env, bool pipe_stdin) {
    return spawn(argv, output, env, pipe_stdin, -1);
}

bool ChildProcess::spawn(const std::vector<std::string>& argv, const fs::path& output,
                         const Env& env, bool pipe_stdin, int keep_fd) {
    // Any earlier child is stopped and reaped first; one object owns at most one process.
    stop();
    // Everything the child needs is made before the fork: only exec-safe calls follow it.
    std::vector<std::string> words = argv;
    const std::vector<char*> args = argv_of(words);
    std::vector<std::string> environment = environment_with(env);
    const std::vector<char*> envp = argv_of(environment);
    const std::string out_path = output.string();
    int input[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the exec'd program; the dup2 onto standard input
    // below makes a copy without that flag.
    if (pipe_stdin && pipe2(input, O_CLOEXEC) != 0) return false;
    // Closed by a successful exec; otherwise it carries the errno of whatever failed.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (pipe_stdin) close_both(input);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);  // a group of its own: stopping it stops whatever it started too
        if (pipe_stdin) dup2(input[0], STDIN_FILENO);
        // O_TRUNC makes each start begin with an empty output file; O_CLOEXEC closes this
        // descriptor at exec, while its copies on 1 and 2 stay open.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            // Clearing FD_CLOEXEC is what lets keep_fd survive the exec, as start_xvfb needs for
            // its display pipe.
            if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
            // execve does no PATH search, so argv[0] must be a path.
            execve(args[0], args.data(), envp.data());
        }
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // _exit skips the atexit handlers and stream buffers the child inherited from the parent.
        _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // also from here, so the group exists whoever runs first
    // The parent must close its write end, or the read below would never see end-of-file after a
    // successful exec.
    close(report[1]);
    if (pipe_stdin) close(input[0]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Zero bytes read means the exec closed the pipe. Any bytes read mean the child reported an
    // errno and exited with 127, so it is reaped here.
    if (pid_ < 0 || got > 0) {
        if (pipe_stdin) close(input[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }
    if (pipe_stdin) stdin_fd_ = input[1];
    return true;
}

bool ChildProcess::leader_ended() const {
    siginfo_t info{};
    // WNOWAIT looks at the leader's end without collecting its status, leaving the reaping to
    // reap().
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

int ChildProcess::reap() {
    // The leader is a zombie until reaped, which keeps its group id from being reused: whatever
    // it left behind in the group is ended first.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return exit_status(status);
}

void ChildProcess::stop() {
    // Closing the write end first gives a child that reads standard input end-of-file before any
    // signal arrives.
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 2s;
    // The leader gets up to 2 s to end on SIGTERM; reap() then sends the group SIGKILL whether or
    // not it ended.
    while (!leader_ended() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    reap();
}

int ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // Returns -1 both when there is no child and on timeout; after a timeout the child keeps
    // running and stays owned.
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (leader_ended()) return reap();
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

Output run_bounded(const std::vector<std::string>& command, const std::string& display,
                   int seconds) {
    // The project's own bounded runner: past the limit the command's whole group is killed, and
    // it is always reaped. env finds the command on PATH and hands it the display.
    std::vector<std::string> arguments;
    // env treats a leading NAME=VALUE word as a variable to set, so DISPLAY reaches only the
    // command.
    if (!display.empty()) arguments.push_back("DISPLAY=" + display);
    arguments.insert(arguments.end(), command.begin(), command.end());
    const CommandOutcome outcome = run_command("/usr/bin/env", arguments, seconds);
    // When the runner reports no exit status, the result is -1.
    return {outcome.exit_status.value_or(-1), outcome.output};
}

std::string start_xvfb(ChildProcess& server, const fs::path& log) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    // The write end's number goes on Xvfb's command line, and spawn keeps that descriptor open
    // across the exec.
    const std::string fd = std::to_string(pipe_fds[1]);
    const bool started = server.spawn(
        {find_on_path("Xvfb"), "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "800x600x24"},
        log, {}, false, pipe_fds[1]);
    // Once Xvfb holds its own copy, the parent's copy is closed, so a read returns end-of-file if
    // Xvfb exits without writing.
    close(pipe_fds[1]);
    if (!started) {
        close(pipe_fds[0]);
        return {};
    }
    // Xvfb writes the display number it took, then a newline, once it accepts clients.
    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        // Polling in 200 ms slices lets the 15 s deadline be checked even when nothing arrives.
        if (poll(&ready, 1, 200) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, got);
    }
    close(pipe_fds[0]);
    if (number.find('\n') == std::string::npos) return {};
    // For the bytes '1' and a newline the result is ":1"; anything after the newline is dropped.
    return ":" + number.substr(0, number.find('\n'));
}

std::string wait_for_window(const std::string& display, const std::string& name_pattern) {
    const Output found = run_bounded(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", name_pattern}, display, 20);
    if (found.status != 0) return {};
    // xdotool may print several ids, one per line; only the first is kept.
    return found.text.substr(0, found.text.find('\n'));
}

int xdotool(const std::vector<std::string>& args, const std::string& display) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return run_bounded(command, display, 10).status;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

int count_lines(const fs::path& file, const std::string& prefix) {
    int count = 0;
    // rfind from position 0 matches only at the start, which makes this a prefix test; an empty
    // prefix counts every line, and a missing file counts none.
    for (const auto& line : lines_of(file)) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

bool has_line(const fs::path& file, const std::string& prefix) {
    return count_lines(file, prefix) > 0;
}

bool wait_for_lines(const fs::path& file, const std::string& prefix, int count,
                    std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The file is read again on each 20 ms round, so lines that another process appends are
        // seen.
        if (count_lines(file, prefix) >= count) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool wait_for_line(const fs::path& file, const std::string& prefix,
                   std::chrono::milliseconds limit) {
    return wait_for_lines(file, prefix, 1, limit);
}

std::string lsan_options_for_x11_child(const fs::path& folder) {
    const fs::path suppressions = folder / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const char* inherited = std::getenv("LSAN_OPTIONS");
    // The suppression option is appended after a ':'; with no inherited LSAN_OPTIONS the result
    // begins with that separator.
    return std::string(inherited != nullptr ? inherited : "") +
           ":suppressions=" + suppressions.string();
}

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
    // With an empty event mask the event goes to the client that created the window; a nonzero
    // result means Xlib sent the request, not that the window closed.
    Status sent = XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

}  // namespace moravel::test
