// The speech-dispatcher backend against a real daemon of the test's own: its socket, settings,
// home and log all in the test's temporary folder, its output module the dummy one playing into
// ALSA's null device. What arrived is read from the daemon's own log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/speech.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class SpeechDaemon {
  public:
    explicit SpeechDaemon(const fs::path& root)
        : socket_(root / "speechd.sock"), log_dir_(root / "log") {
        const fs::path config = root / "config";
        const fs::path home = root / "home";
        for (const fs::path& dir : {config, log_dir_, home}) fs::create_directories(dir);
        std::ofstream(config / "speechd.conf") << "AddModule \"dummy\" \"sd_dummy\" \"\"\n"
                                               << "DefaultModule dummy\n"
                                               << "AudioOutputMethod \"alsa\"\n";
        // No sound card here: ALSA's default device plays into nothing.
        std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";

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
                                         config.string(),
                                         "-P",
                                         (root / "speechd.pid").string(),
                                         "-t",
                                         "30"};
        std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + root.string(),
                                        "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (std::string& arg : args) argv.push_back(arg.data());
        for (std::string& var : env) envp.push_back(var.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (root / "daemon.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        spawn_error_ =
            posix_spawnp(&pid_, "speech-dispatcher", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawn_error_ != 0) pid_ = -1;
    }

    ~SpeechDaemon() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 3000ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }

    // Started and listening on its socket (within 10 s).
    ::testing::AssertionResult ready() {
        if (pid_ <= 0) {
            return ::testing::AssertionFailure()
                   << "speech-dispatcher could not be started (error " << spawn_error_
                   << "); scripts/setup.sh installs it";
        }
        const bool listening = wait_until(
            [&] {
                return fs::exists(socket_) &&
                       log().find("Speech Dispatcher started") != std::string::npos;
            },
            10000ms);
        if (listening) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the daemon did not start:\n" << log();
    }

    std::string address() const { return "unix_socket:" + socket_.string(); }
    std::string log() const { return read_file(log_dir_ / "speech-dispatcher.log"); }

    // The texts queued so far, in order, with their priority: "text/3".
    std::vector<std::string> queued() const {
        static const std::regex line("Queueing message \\|([^|]*)\\| with priority (\\d+)");
        std::vector<std::string> texts;
        const std::string text = log();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
             it != std::sregex_iterator(); ++it) {
            texts.push_back((*it)[1].str() + "/" + (*it)[2].str());
        }
        return texts;
    }

    // Waits (at most 5 s) until `count` texts were queued.
    std::vector<std::string> queued_at_least(size_t count) const {
        wait_until([&] { return queued().size() >= count; }, 5000ms);
        return queued();
    }

  private:
    fs::path socket_;
    fs::path log_dir_;
    pid_t pid_ = -1;
    int spawn_error_ = 0;
};

class SpeechDispatcher : public ::testing::Test {
  protected:
    test::TempDir dir_;
    SpeechDaemon daemon_{dir_.path()};
};

TEST_F(SpeechDispatcher, TextsArriveInOrderAsPriorityText) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    test::ScopedEnv forced("MORAVEL_SPEECH", std::nullopt);
    // The platform's order finds the daemon first.
    std::unique_ptr<SpeechBackend> speech = create_speech();
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->speak("Main menu"));
    EXPECT_TRUE(speech->speak("Start a new game"));
    EXPECT_TRUE(speech->speak("Caf\xC3\xA9, level 2"));
    EXPECT_FALSE(speech->braille("Main menu"));
    speech->close();
    EXPECT_EQ(
        daemon_.queued_at_least(3),
        (std::vector<std::string>{"Main menu/3", "Start a new game/3", "Caf\xC3\xA9, level 2/3"}));
}

TEST_F(SpeechDispatcher, InterruptCancelsBeforeTheNextText) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->speak("Level one. The cellar."));
    EXPECT_TRUE(speech->speak("Paused", true));
    EXPECT_TRUE(speech->cancel());
    speech->close();
    ASSERT_EQ(daemon_.queued_at_least(2),
              (std::vector<std::string>{"Level one. The cellar./3", "Paused/3"}));
    // The daemon saw the client's CANCEL between the two texts, and once more at the end.
    const std::string log = daemon_.log();
    const size_t first = log.find("|Level one. The cellar.|");
    const size_t cancel = log.find("CANCEL SELF", first);
    const size_t second = log.find("|Paused|");
    ASSERT_NE(cancel, std::string::npos) << log;
    EXPECT_LT(first, cancel);
    EXPECT_LT(cancel, second);
    EXPECT_NE(log.find("CANCEL SELF", second), std::string::npos);
}

TEST(SpeechDispatcherAbsent, CreationFallsThroughToNull) {
    test::TempDir dir;
    test::ScopedEnv address("SPEECHD_ADDRESS",
                            "unix_socket:" + (dir.path() / "nobody.sock").string());
    test::ScopedEnv forced("MORAVEL_SPEECH", std::nullopt);
    EXPECT_THROW(create_speech_kind("speechd"), SpeechUnavailable);
    EXPECT_EQ(create_speech("speechd")->name(), "null");
    EXPECT_EQ(create_speech()->name(), "null");
    // No daemon was started on that address in its place.
    EXPECT_FALSE(fs::exists(dir.path() / "nobody.sock"));
}

}  // namespace
}  // namespace moravel
