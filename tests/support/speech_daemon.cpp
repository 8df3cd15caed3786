#include "support/speech_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace moravel::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty text, so a reader
// that comes before the daemon has written anything sees nothing instead of failing.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls `ready` every 20 ms for at most `limit`; true when it became true.
template <typename Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // The deadline is checked only after a failed poll, so a condition that is already true
        // returns at once, even with a zero limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search starts one past the last match, so overlapping matches count: "aa" in "aaa"
    // gives 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr const char* STARTED = "Speech Dispatcher started";

}  // namespace

SpeechDaemon::SpeechDaemon(const fs::path& root) : SpeechDaemon(root, {}) {}

SpeechDaemon::SpeechDaemon(const fs::path& root, const std::vector<std::string>& voices)
    : root_(root), socket_(root / "speechd.sock"), log_dir_(root / "log") {
    const fs::path config = root / "config";
    const fs::path home = root / "home";
    for (const fs::path& dir : {config, config / "modules", log_dir_, home})
        fs::create_directories(dir);
    std::ofstream conf(config / "speechd.conf");
    conf << "AddModule \"dummy\" \"sd_dummy\" \"\"\n";
    if (voices.empty()) {
        conf << "DefaultModule dummy\n";
    } else {
        conf << "AddModule \"standin\" \"sd_generic\" \"standin.conf\"\n"
             << "DefaultModule standin\n";
        write_standin(config / "modules" / "standin.conf", voices);
    }
    conf << "AudioOutputMethod \"alsa\"\n";
    // Closed here so the settings are flushed to disk before start() launches the daemon that
    // reads them.
    conf.close();
    // No sound card here: ALSA's default device plays into nothing.
    std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";
    start();
}

void SpeechDaemon::write_standin(const fs::path& file, const std::vector<std::string>& voices) {
    std::ofstream conf(file);
    // The module puts each message's voice, rate and text in place of $VOICE, $RATE and $DATA
    // and runs the command through the shell; the rate comes on speech-dispatcher's own scale.
    conf << "GenericExecuteSynth \"printf '%s|%s|%s\\\\n' '$VOICE' '$RATE' '$DATA' >> '"
         << (root_ / "synthesized.txt").string() << "'\"\n"
         << "GenericRateAdd 0\nGenericRateMultiply 100\nGenericRateForceInteger 1\n"
         // Texts as the game sends them, not recoded to the language's old charset.
         << "GenericLanguage \"en\" \"en\" \"utf-8\"\n";
    // The voices speak a language other than the daemon's (English), so that the default is
    // the stand-in's own; a voice is taken by name whatever its language.
    for (const std::string& voice : voices)
        conf << "AddVoice \"eo\" \"MALE1\" \"" << voice << "\"\n";
    conf << "DefaultVoice \"" << STANDIN_DEFAULT_VOICE << "\"\n";
}

void SpeechDaemon::start() {
    // Any daemon left from an earlier start is stopped and reaped first, so start() also serves as
    // a restart on the same socket.
    stop();
    const fs::path home = root_ / "home";
    std::vector<std::string> args = {"speech-dispatcher",
                                     "-s",
                                     "-l",
                                     "5",
                                     "-L",
                                     log_dir_.string(),
                                     "-c",
                                     "unix_socket",
                                     "-S",
                                     socket_.string(),
                                     "-C",
                                     (root_ / "config").string(),
                                     "-P",
                                     (root_ / "speechd.pid").string(),
                                     "-t",
                                     "30"};
    // The child gets only these four variables, not this process's environment, so its home,
    // runtime and config folders all lie under the root.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + root_.string(),
                                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    for (std::string& var : env) envp.push_back(var.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (root_ / "daemon.out").string();
    // Standard output is appended to daemon.out, standard error then becomes a copy of it, and
    // standard input reads /dev/null; the open must come before the dup2 for fd 2 to follow it.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    spawn_error_ =
        posix_spawnp(&pid_, "speech-dispatcher", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves pid_ at -1, which makes stop() do nothing and makes ready() report
    // spawn_error_ instead of waiting.
    if (spawn_error_ != 0) pid_ = -1;
    // The log is kept across restarts: this start is ready at its own "started" line.
    starts_before_ = count(log(), STARTED);
}

void SpeechDaemon::stop() {
    // Returns when no daemon was started or it was already stopped, so the destructor is harmless
    // after an explicit stop().
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // WNOHANG lets the wait give up after 3 s; only then is SIGKILL sent, and the blocking waitpid
    // reaps the process.
    if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 3000ms)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

::testing::AssertionResult SpeechDaemon::ready() {
    if (pid_ <= 0) {
        return ::testing::AssertionFailure() << "speech-dispatcher could not be started (error "
                                             << spawn_error_ << "); scripts/setup.sh installs it";
    }
    const bool listening = wait_until(
        [&] { return fs::exists(socket_) && count(log(), STARTED) > starts_before_; }, 10000ms);
    if (listening) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the daemon did not start:\n" << log();
}

std::string SpeechDaemon::log() const {
    return read_file(log_dir_ / "speech-dispatcher.log");
}

std::vector<std::string> SpeechDaemon::queued() const {
    // A log line such as "Queueing message |Hello| with priority 3" becomes "Hello/3"; the text
    // part ends at the first '|'.
    static const std::regex line("Queueing message \\|([^|]*)\\| with priority (\\d+)");
    std::vector<std::string> texts;
    const std::string text = log();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it) {
        texts.push_back((*it)[1].str() + "/" + (*it)[2].str());
    }
    return texts;
}

std::vector<std::string> SpeechDaemon::queued_at_least(size_t count) const {
    // The wait's result is ignored: after 5 s the messages queued so far are returned, possibly
    // fewer than count, for the caller to check.
    wait_until([&] { return queued().size() >= count; }, 5000ms);
    return queued();
}

std::vector<std::string> SpeechDaemon::synthesized() const {
    std::vector<std::string> lines;
    std::istringstream text(read_file(root_ / "synthesized.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool SpeechDaemon::wait_for_synthesized(const std::string& line) const {
    return wait_until(
        [&] {
            const std::vector<std::string> lines = synthesized();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        5000ms);
}

std::vector<std::string> SpeechDaemon::synthesized_at_least(size_t count) const {
    // As with queued_at_least, the list may be shorter than count once 5 s pass.
    wait_until([&] { return synthesized().size() >= count; }, 5000ms);
    return synthesized();
}

}  // namespace moravel::test
