// speech-dispatcher, which the Linux screen readers (Orca) speak through.
#include "accessibility/speech.h"

#if defined(MORAVEL_HAVE_SPEECHD)

#include <libspeechd.h>

#include <cstdlib>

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

class SpeechDispatcherSpeech final : public SpeechBackend {
  public:
    explicit SpeechDispatcherSpeech(SPDConnection* connection) : connection_(connection) {}
    ~SpeechDispatcherSpeech() override { close(); }
    SpeechDispatcherSpeech(const SpeechDispatcherSpeech&) = delete;
    SpeechDispatcherSpeech& operator=(const SpeechDispatcherSpeech&) = delete;

    std::string name() const override { return "speechd"; }

    // Priority "text" is what a screen reader's reading of the screen uses: the player's own
    // screen reader (same daemon) can still cut in with its messages, and our own lines queue
    // behind each other unless interrupting.
    bool speak(std::string_view text, bool interrupt = false) override {
        if (connection_ == nullptr) return false;
        if (interrupt) spd_cancel(connection_);
        const std::string line(text);
        return spd_say(connection_, SPD_TEXT, line.c_str()) >= 0;
    }

    bool cancel() override { return connection_ != nullptr && spd_cancel(connection_) == 0; }

    void close() override {
        if (connection_ != nullptr) spd_close(connection_);
        connection_ = nullptr;
    }

  private:
    SPDConnection* connection_;
};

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

}  // namespace

std::unique_ptr<SpeechBackend> create_speechd_speech() {
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    error = nullptr;
    if (address == nullptr) throw SpeechUnavailable("no speech-dispatcher address");
    // Only the user's own daemon is started on demand, as other clients do; an address given in
    // SPEECHD_ADDRESS names a daemon that must already be there.
    const bool autospawn = !get_env("SPEECHD_ADDRESS").has_value();
    SPDConnection* connection = nullptr;
    {
        [[maybe_unused]] IgnoreLibraryLeaks ignore;
        connection =
            spd_open2("moravel", "main", nullptr, SPD_MODE_SINGLE, address, autospawn, &error);
    }
    SPDConnectionAddress__free(address);
    const std::string reason = error != nullptr ? error : "no daemon answered";
    std::free(error);
    if (connection == nullptr) throw SpeechUnavailable("speech-dispatcher: " + reason);
    return std::make_unique<SpeechDispatcherSpeech>(connection);
}

}  // namespace moravel

#endif
