/*
 * Runs a private PulseAudio server for tests, with its runtime folder, home and log kept under a
 * given root. The constructor starts the daemon with a null sink named "first" and an anonymous
 * Unix socket. Callers must then wait on ready(), which polls until the socket exists and pactl
 * answers. pactl lets tests drive the server, and log returns its output for failure messages.
 */
#include "support/sound_server.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/sysaudio.h"

namespace moravel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* PULSEAUDIO = "/usr/bin/pulseaudio";
constexpr const char* PACTL = "/usr/bin/pactl";

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PrivateSoundServer::PrivateSoundServer(const fs::path& root)
    : runtime_(root / "run"), log_(root / "pulseaudio.log") {
    fs::create_directories(runtime_);
    fs::create_directories(root / "home");
    ::chmod(runtime_.c_str(), 0700);  // PulseAudio refuses a runtime folder others can enter
    // XDG_RUNTIME_DIR and HOME point into the root, so the server's socket and its state stay
    // there.
    started_ = server_.start(
        {PULSEAUDIO, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
         "--disable-shm=yes", "--log-target=stderr",
         "--load=module-native-protocol-unix auth-anonymous=1",
         "--load=module-null-sink sink_name=first"},
        log_, {{"XDG_RUNTIME_DIR", runtime_.string()}, {"HOME", (root / "home").string()}});
}

::testing::AssertionResult PrivateSoundServer::ready() {
    if (!started_) {
        return ::testing::AssertionFailure()
               << PULSEAUDIO << " could not be started; scripts/setup.sh installs it";
    }
    // Polls every 10 ms for up to 10 seconds. Readiness needs both the socket file and a
    // successful "pactl info"; the file alone is not taken as enough.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(socket()) && pactl({"info"})) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(10ms);
    }
    return ::testing::AssertionFailure() << "the sound server did not start:\n" << log();
}

bool PrivateSoundServer::pactl(const std::vector<std::string>& arguments) {
    // Returns true only on exit status 0; a run killed at the 5-second limit, or one that has no
    // exit status, counts as failure.
    return run_command(PACTL, arguments, 5.0).exit_status == 0;
}

// Reads the whole log as text; a missing or unreadable log gives an empty string.
std::string PrivateSoundServer::log() const {
    return read_text(log_);
}

}  // namespace moravel::test
