// speech-dispatcher, which the Linux screen readers (Orca) speak through.
#include "accessibility/speech.h"

#if defined(MORAVEL_HAVE_SPEECHD)

#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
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
            // Threaded: the daemon's reports of messages that ended arrive on libspeechd's own
            // thread, which only the threaded mode runs.
            spd_open2("moravel", "main", nullptr, SPD_MODE_THREADED, address, autospawn, &error);
    }
    SPDConnectionAddress__free(address);
    reason = error != nullptr ? error : "no daemon answered";
    std::free(error);
    return connection;
}

// What the daemon has said about a connection's messages: the highest message id that ended or
// was cancelled. Messages are spoken in the order sent, so one that ends settles every earlier
// one. Written on libspeechd's thread, read on the frame thread.
struct Ends {
    std::atomic<std::size_t> settled_up_to{0};
};

// libspeechd's callbacks carry the client's id and no pointer of ours: the connections are found
// by it here. A connection is taken out before it is closed, under the lock the callbacks take.
std::mutex ends_lock;
std::map<std::size_t, Ends*>& ends_by_client() {
    static std::map<std::size_t, Ends*> clients;
    return clients;
}

void message_settled(std::size_t message, std::size_t client, SPDNotificationType) {
    const std::lock_guard<std::mutex> lock(ends_lock);
    const auto found = ends_by_client().find(client);
    if (found == ends_by_client().end()) return;
    std::atomic<std::size_t>& settled = found->second->settled_up_to;
    std::size_t known = settled.load();
    while (message > known && !settled.compare_exchange_weak(known, message)) {
    }
}

class SpeechDispatcherSpeech final : public SpeechBackend {
  public:
    explicit SpeechDispatcherSpeech(SPDConnection* connection) : connection_(connection) {
        [[maybe_unused]] HoldBrokenPipe hold;
        follow_ends();
    }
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

    bool speak_followed(std::string_view text, bool interrupt = false) override {
        followed_ = 0;
        if (!speak(text, interrupt)) return false;
        followed_ = last_sent_;
        return true;
    }

    // Nothing to tell without a message id to follow: a daemon that refused the reports, or a
    // line that was never sent.
    std::optional<bool> still_speaking() override {
        if (followed_ == 0 || !reports_ends_) return std::nullopt;
        return ends_.settled_up_to.load() < followed_;
    }

    bool cancel() override {
        [[maybe_unused]] HoldBrokenPipe hold;
        return connection_ != nullptr && spd_cancel(connection_) == 0;
    }

    void close() override {
        [[maybe_unused]] HoldBrokenPipe hold;
        {
            const std::lock_guard<std::mutex> lock(ends_lock);
            if (client_ != 0) ends_by_client().erase(client_);
            client_ = 0;
        }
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

    // speech-dispatcher names languages as RFC 1766 does ("pt-br"); the module picks its voice
    // for it, which a voice named afterwards overrides.
    bool set_language(std::string_view code) override {
        language_.clear();
        for (const char c : code) language_ += c == '_' ? '-' : static_cast<char>(std::tolower(c));
        [[maybe_unused]] HoldBrokenPipe hold;
        if (connection_ == nullptr) return false;
        const bool taken = spd_set_language(connection_, language_.c_str()) == 0;
        if (!voice_.empty()) spd_set_synthesis_voice(connection_, voice_.c_str());
        return taken;
    }

  private:
    // Priority "text" is what a screen reader's reading of the screen uses: the player's own
    // screen reader (same daemon) can still cut in with its messages, and our own lines queue
    // behind each other unless interrupting.
    bool send(const std::string& line, bool interrupt) {
        if (connection_ == nullptr) return false;
        if (interrupt && spd_cancel(connection_) != 0) return false;
        const int message = spd_say(connection_, SPD_TEXT, line.c_str());
        if (message < 0) return false;
        last_sent_ = static_cast<std::size_t>(message);
        return true;
    }

    void reconnect() {
        close();
        std::string reason;
        connection_ = connect_daemon(SpeechStart::NEVER_START, reason);
        follow_ends();
        restore_voice();
    }

    // Asks the daemon to report every message that ends or is cancelled. A fresh connection's
    // message ids start again, so what was followed on the old one is forgotten.
    void follow_ends() {
        followed_ = 0;
        ends_.settled_up_to = 0;
        reports_ends_ = false;
        if (connection_ == nullptr) return;
        const int client = spd_get_client_id(connection_);
        if (client <= 0) return;
        connection_->callback_end = message_settled;
        connection_->callback_cancel = message_settled;
        {
            const std::lock_guard<std::mutex> lock(ends_lock);
            client_ = static_cast<std::size_t>(client);
            ends_by_client()[client_] = &ends_;
        }
        reports_ends_ = spd_set_notification_on(connection_, SPD_END) == 0 &&
                        spd_set_notification_on(connection_, SPD_CANCEL) == 0;
    }

    // A new connection starts with the daemon's defaults: the player's rate and voice again.
    void restore_voice() {
        if (connection_ == nullptr) return;
        if (rate_) spd_set_voice_rate(connection_, *rate_);
        if (!language_.empty()) spd_set_language(connection_, language_.c_str());
        if (!voice_.empty()) spd_set_synthesis_voice(connection_, voice_.c_str());
    }

    SPDConnection* connection_;
    Ends ends_;
    std::size_t client_ = 0;
    std::size_t last_sent_ = 0;
    std::size_t followed_ = 0;
    bool reports_ends_ = false;
    // speech-dispatcher's own scale, -100 to 100; none until the game sets one.
    std::optional<int> rate_;
    // Empty: the daemon's default voice.
    std::string voice_;
    // Empty until the game names one: the daemon's default language.
    std::string language_;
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
