#include "util/sysaudio.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "util/text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace moravel {

std::string virtual_device_warning(std::string_view device_name) {
    return "Output is going to " + std::string(device_name) +
           ", which looks like a virtual or routing device rather than headphones.";
}

bool device_looks_virtual(std::optional<std::string_view> device_name) {
    const std::string lower = lower_text(device_name.value_or(std::string_view()));
    return std::any_of(
        SUSPECT_DEVICE_HINTS.begin(), SUSPECT_DEVICE_HINTS.end(),
        [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

#if !defined(_WIN32)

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

#else

CommandOutcome run_command(const std::filesystem::path&, const std::vector<std::string>&, double) {
    return {};
}

#endif

namespace {

std::string_view trimmed(std::string_view text) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<bool> boolean_in_plist(std::string_view data) {
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (root == nullptr) return std::nullopt;
    std::optional<bool> answer;
    if (plist_get_node_type(root) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(root, &value);
        answer = value != 0;
    }
    plist_free(root);
    return answer;
}

}  // namespace

std::optional<bool> mono_mix_from_defaults(const CommandOutcome& outcome) {
    if (!outcome.started || outcome.timed_out || outcome.exit_status != 0) return std::nullopt;
    std::string_view text = trimmed(outcome.output);
    if (text.empty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return text != "0";
    }
    // A binary property list is bytes, not text: trimming could cut its trailer.
    constexpr std::string_view binary_magic = "bplist";
    if (std::string_view(outcome.output).starts_with(binary_magic)) {
        return boolean_in_plist(outcome.output);
    }
    return boolean_in_plist(text);
}

std::optional<bool> mac_mono_mix_enabled(const std::filesystem::path& defaults, double timeout) {
    return mono_mix_from_defaults(
        run_command(defaults, {"read", "com.apple.universalaccess", "monoAudioEnabled"}, timeout));
}

std::optional<bool> mono_mix_from_registry(std::optional<unsigned long long> value) {
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<bool> mono_mix_enabled(Platform platform) {
    if (platform != HOST_PLATFORM) return std::nullopt;
    switch (platform) {
        case Platform::mac:
            return mac_mono_mix_enabled();
        case Platform::windows:
#if defined(_WIN32)
            return mono_mix_from_registry(read_mono_mix_registry_value());
#else
            return std::nullopt;
#endif
        default:
            return std::nullopt;
    }
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name,
                                      std::optional<bool> mono_mix, Platform platform) {
    std::vector<std::string> warnings;
    if (mono_mix == true) {
        warnings.emplace_back(platform == Platform::mac ? MONO_WARNING_MAC : MONO_WARNING_WINDOWS);
    }
    if (device_looks_virtual(device_name)) {
        warnings.push_back(virtual_device_warning(device_name.value_or(std::string_view())));
    }
    return warnings;
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name) {
    return warnings_for(device_name, mono_mix_enabled(), HOST_PLATFORM);
}

}  // namespace moravel
