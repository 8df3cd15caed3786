#include "support/x11_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Xlib's macros (None, Bool, Status) clash with names in the headers above, so it comes last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace moravel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

int exit_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool x11_tools_present() {
    return on_path("Xvfb") && on_path("xdotool") && on_path("timeout");
}

bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& output,
                         const Env& env, bool pipe_stdin) {
    stop();
    int input[2] = {-1, -1};
    if (pipe_stdin && pipe(input) != 0) return false;
    std::vector<std::string> words = argv;
    const std::vector<char*> args = argv_of(words);
    pid_ = fork();
    if (pid_ == 0) {
        if (pipe_stdin) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
        }
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pipe_stdin) {
        close(input[0]);
        if (pid_ < 0) {
            close(input[1]);
        } else {
            stdin_fd_ = input[1];
        }
    }
    return pid_ > 0;
}

void ChildProcess::stop() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

int ChildProcess::wait_for(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exit_status(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

Output run_bounded(const std::vector<std::string>& command, const std::string& display,
                   int seconds) {
    std::vector<std::string> words = {"timeout", "-k", "2", std::to_string(seconds)};
    words.insert(words.end(), command.begin(), command.end());
    const std::vector<char*> argv = argv_of(words);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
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

std::string start_xvfb(ChildProcess& server, const fs::path& log) {
    server.stop();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    server.pid_ = fork();
    if (server.pid_ == 0) {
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
    // Xvfb writes the display number it took, then a newline, once it accepts clients.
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

std::string wait_for_window(const std::string& display, const std::string& name_pattern) {
    const Output found = run_bounded(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", name_pattern}, display, 20);
    if (found.status != 0) return {};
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

bool has_line(const fs::path& file, const std::string& prefix) {
    for (const auto& line : lines_of(file)) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

bool wait_for_line(const fs::path& file, const std::string& prefix,
                   std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (has_line(file, prefix)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string lsan_options_for_x11_child(const fs::path& folder) {
    const fs::path suppressions = folder / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const char* inherited = std::getenv("LSAN_OPTIONS");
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
    Status sent = XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

}  // namespace moravel::test
