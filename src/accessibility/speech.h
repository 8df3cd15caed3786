// Speech output: the player's screen reader speaks what a sighted player would read (menus,
// titles, settings). One backend is chosen once at start-up by `create_speech`, from the
// platform's order or a preference, falling back to the recording NullSpeech, which never
// fails. The reporter (util/console.h) owns the backend and is its only user.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

class SpeechBackend {
  public:
    virtual ~SpeechBackend() = default;

    // "nvda", "sapi", "voiceover", "speechd" or "null".
    virtual std::string name() const = 0;
    // True when the text was handed to the screen reader. With `interrupt`, whatever is still
    // being spoken is cut off first.
    virtual bool speak(std::string_view text, bool interrupt = false) {
        (void)text;
        (void)interrupt;
        return false;
    }
    // True when the text was shown on the braille display.
    virtual bool braille(std::string_view text) {
        (void)text;
        return false;
    }
    // True when pending speech was stopped.
    virtual bool cancel() { return false; }
    virtual void close() {}
};

// Records every text it is asked to speak; the last resort, and the tests' record of what was
// said.
class NullSpeech final : public SpeechBackend {
  public:
    std::string name() const override { return "null"; }
    bool speak(std::string_view text, bool interrupt = false) override;
    bool cancel() override { return true; }

    std::vector<std::string> spoken;
};

// The backend for the platform, or only `prefer` when given ("nvda", "sapi", "voiceover",
// "speechd", "null"). When `prefer` is absent the environment variable MORAVEL_SPEECH, if set,
// stands for it. Every failure to create a kind is swallowed and the next is tried; the result
// is never empty (NullSpeech at worst).
std::unique_ptr<SpeechBackend> create_speech(std::optional<std::string> prefer = std::nullopt);

}  // namespace moravel
