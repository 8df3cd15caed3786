// speech-dispatcher, which the Linux screen readers (Orca) speak through.
#include "accessibility/speech.h"

#if defined(MORAVEL_HAVE_SPEECHD)

#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "util/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORAVEL_LSAN_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORAVEL_LSAN_HOOKS 1
#endif
#endif
#if defined(MORAVEL_LSAN_HOOKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace moravel {

namespace {

// One step of the game's rate is ten of speech-dispatcher's.
constexpr int SPEECHD_RATE_PER_STEP = 10;

// libspeechd 0.11 loses a few bytes in every spd_open2; the leak checker of sanitized builds is
// told to overlook what is allocated inside it, and only that.
class IgnoreLibraryLeaks {
  public:
#if defined(MORAVEL_LSAN_HOOKS)
    IgnoreLibraryLeaks() {
        __lsan_disable();
    }
    ~IgnoreLibraryLeaks() {
        __lsan_enable();
    }
#endif
};

// libspeechd writes to its socket without guarding against a daemon that has gone: the write
// raises SIGPIPE, which would end the game. While one of our calls runs, the signal is held back
// on this thread, and one that arrived meanwhile is taken off again, leaving the process's own
// handling of SIGPIPE as it was.
class HoldBrokenPipe {
  public:
    HoldBrokenPipe() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_);
    }
    ~HoldBrokenPipe() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec no_wait{0, 0};
            sigtimedwait(&pipe_only, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    HoldBrokenPipe(const HoldBrokenPipe&) = delete;
    HoldBrokenPipe& operator=(const HoldBrokenPipe&) = delete;

  private:
    sigset_t saved_;
    bool was_pending_ = false;
};

// A connection to the daemon at SPEECHD_ADDRESS or the user's default socket; null with the
// reason when none answers. Only the user's own daemon is ever started on demand, as other
// clients do; an address given in SPEECHD_ADDRESS names a daemon that must already be there.
SPDConnection* connect_daemon(SpeechStart start, std::string& reason) {
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    error = nullptr;
    if (address == nullptr) {
        reason = "no speech-dispatcher address";
        return nullptr;
    }
    const bool autospawn =
        start == SpeechStart::MAY_START_DAEMON && !get_env("SPEECHD_ADDRESS").has_value();
    SPDConnection* connection = nullptr;
    {
        [[maybe_unused]] IgnoreLibraryLeaks ignore;
        connection =
            spd_open2("moravel", "main", nullptr, SPD_MODE_SINGLE, address, autospawn, &error);
    }
    SPDConnectionAddress__free(address);
    reason = error != nullptr ? error : "no daemon answered";
    std::free(error);
    return connection;
}

class SpeechDispatcherSpeech final : public SpeechBackend {
  public:
    explicit SpeechDispatcherSpeech(SPDConnection* connection) : connection_(connection) {}
    ~SpeechDispatcherSpeech() override { close(); }
    SpeechDispatcherSpeech(const SpeechDispatcherSpeech&) = delete;
    SpeechDispatcherSpeech& operator=(const SpeechDispatcherSpeech&) = delete;

    std::string name() const override { return "speechd"; }

    // A daemon restarted meanwhile (the player restarting the screen reader) left the connection
    // dead: the line reconnects once and goes to the new daemon. With no daemon at all the
    // reconnection is refused at once, so the line costs a failed connect, never a wait.
    bool speak(std::string_view text, bool interrupt = false) override {
        [[maybe_unused]] HoldBrokenPipe hold;
        const std::string line(text);
        if (send(line, interrupt)) return true;
        reconnect();
        return send(line, interrupt);
    }

    bool cancel() override {
        [[maybe_unused]] HoldBrokenPipe hold;
        return connection_ != nullptr && spd_cancel(connection_) == 0;
    }

    void close() override {
        [[maybe_unused]] HoldBrokenPipe hold;
        if (connection_ != nullptr) spd_close(connection_);
        connection_ = nullptr;
    }

    std::vector<std::string> voices() override {
        [[maybe_unused]] HoldBrokenPipe hold;
        std::vector<std::string> names;
        if (connection_ == nullptr) return names;
        SPDVoice** listed = spd_list_synthesis_voices(connection_);
        for (SPDVoice** voice = listed; voice != nullptr && *voice != nullptr; ++voice) {
            if ((*voice)->name != nullptr) names.emplace_back((*voice)->name);
        }
        if (listed != nullptr) free_spd_voices(listed);
        return names;
    }

    bool set_rate(int rate) override {
        rate_ = std::clamp(rate, SPEECH_RATE_SLOWEST, SPEECH_RATE_FASTEST) * SPEECHD_RATE_PER_STEP;
        [[maybe_unused]] HoldBrokenPipe hold;
        return connection_ != nullptr && spd_set_voice_rate(connection_, *rate_) == 0;
    }

    // A connection cannot be told to go back to the default voice (naming none leaves the output
    // module with a voice it no longer holds): a new connection starts with it.
    bool set_voice(std::string_view name) override {
        const bool had_voice = !voice_.empty();
        voice_ = name;
        [[maybe_unused]] HoldBrokenPipe hold;
        if (voice_.empty() && had_voice) reconnect();
        if (connection_ == nullptr) return false;
        return voice_.empty() || spd_set_synthesis_voice(connection_, voice_.c_str()) == 0;
    }

  private:
    // Priority "text" is what a screen reader's reading of the screen uses: the player's own
    // screen reader (same daemon) can still cut in with its messages, and our own lines queue
    // behind each other unless interrupting.
    bool send(const std::string& line, bool interrupt) {
        if (connection_ == nullptr) return false;
        if (interrupt && spd_cancel(connection_) != 0) return false;
        return spd_say(connection_, SPD_TEXT, line.c_str()) >= 0;
    }

    void reconnect() {
        close();
        std::string reason;
        connection_ = connect_daemon(SpeechStart::NEVER_START, reason);
        restore_voice();
    }

    // A new connection starts with the daemon's defaults: the player's rate and voice again.
    void restore_voice() {
        if (connection_ == nullptr) return;
        if (rate_) spd_set_voice_rate(connection_, *rate_);
        if (!voice_.empty()) spd_set_synthesis_voice(connection_, voice_.c_str());
    }

    SPDConnection* connection_;
    // speech-dispatcher's own scale, -100 to 100; none until the game sets one.
    std::optional<int> rate_;
    // Empty: the daemon's default voice.
    std::string voice_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_speechd_speech(SpeechStart start) {
    std::string reason;
    SPDConnection* connection = connect_daemon(start, reason);
    if (connection == nullptr) throw SpeechUnavailable("speech-dispatcher: " + reason);
    return std::make_unique<SpeechDispatcherSpeech>(connection);
}

}  // namespace moravel

#endif
