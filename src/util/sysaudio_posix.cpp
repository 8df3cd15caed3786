// Linux and macOS: commands run in a child process of their own group, their output read through a
// pipe with a deadline. No registry: the Windows setting is never there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "util/sysaudio.h"

namespace moravel {

namespace {

using SteadyClock = std::chrono::steady_clock;

int milliseconds_left(SteadyClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Reads the child's output until it closes the pipe or the deadline passes; false on the
// deadline.
bool read_until_closed(int fd, SteadyClock::time_point deadline, std::string& output) {
    char buffer[4096];
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        int ready = ::poll(&watch, 1, milliseconds_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return true;
        std::size_t room = COMMAND_OUTPUT_LIMIT - std::min(COMMAND_OUTPUT_LIMIT, output.size());
        output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
}

// Waits for the child to exit until the deadline; false on the deadline.
bool wait_until(pid_t pid, SteadyClock::time_point deadline, int& status) {
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;
        if (SteadyClock::now() >= deadline) return false;
        ::usleep(5000);
    }
}

}  // namespace

CommandOutcome run_command(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, double timeout) {
    CommandOutcome outcome;
    // Everything the child touches is prepared before the fork: only exec-safe calls follow it.
    std::string path = program.string();
    std::vector<std::string> argv_text;
    argv_text.push_back(path);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return outcome;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (null_fd >= 0) ::close(null_fd);
        return outcome;
    }
    if (pid == 0) {
        // A group of its own, so that a time-out ends whatever the command started too.
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
        }
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from here, so the group exists whoever runs first
    ::close(pipe_fds[1]);
    if (null_fd >= 0) ::close(null_fd);
    outcome.started = true;

    auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, timeout)));
    int status = 0;
    bool in_time = read_until_closed(pipe_fds[0], deadline, outcome.output) &&
                   wait_until(pid, deadline, status);
    ::close(pipe_fds[0]);
    if (!in_time) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.timed_out = true;
        return outcome;
    }
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

std::optional<unsigned long long> read_mono_mix_registry_value() {
    return std::nullopt;
}

}  // namespace moravel
