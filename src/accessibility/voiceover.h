// VoiceOver output on macOS: an AppleScript `output` command to VoiceOver, or, when the process
// may not send Apple Events to it, an accessibility announcement on the key window. The module
// keeps two facts for the whole process: whether the Foundation and AppKit frameworks load
// (decided on first use) and the monotonic time, in seconds, until which the last utterance is
// estimated to be still speaking. The platform calls go through a bridge that only the macOS
// build fills; elsewhere every call reports "not sent". Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "accessibility/speech.h"

namespace moravel {

namespace voiceover {

// The platform's side. Each member may be empty, which counts as failure.
struct Bridge {
    // True when Foundation and AppKit could be loaded; asked once.
    std::function<bool()> load_frameworks;
    // Compiles and runs the script; true when it compiled and the run returned a result.
    std::function<bool(const std::string& script)> run_script;
    // Posts the announcement on the key (else main) window; false when there is no window.
    std::function<bool(const std::string& text, int priority)> announce;
    // Whether the workspace reports VoiceOver as enabled.
    std::function<bool()> voiceover_enabled;
    // Seconds on a monotonic clock.
    std::function<double()> now;
};

// AppKit's high announcement priority.
inline constexpr int ANNOUNCEMENT_PRIORITY = 90;

// Backslashes doubled first, then each double quote preceded by a backslash.
std::string escape_applescript(std::string_view text);
// `tell application "VoiceOver" to output "` + the escaped text + `"`.
std::string output_script(std::string_view text);
// How long an utterance is expected to last: max(0.4, whitespace-separated words / 3.0) s.
double speech_seconds(std::string_view text);

// The bridge of this platform (empty members outside macOS).
Bridge platform_bridge();
// Replaces the bridge and forgets what the module knew (tests); with none, the platform's.
void use_bridge(Bridge bridge);

bool is_supported();
bool speak(std::string_view text, bool interrupt = false);
bool cancel();
bool is_speaking();
bool is_running();
void shutdown();

}  // namespace voiceover

class VoiceOverSpeech final : public SpeechBackend {
  public:
    // SpeechUnavailable "VoiceOver output is unavailable" unless on macOS with the frameworks.
    VoiceOverSpeech();

    std::string name() const override { return "voiceover"; }
    bool speak(std::string_view text, bool interrupt = false) override;
    // VoiceOver shows what it speaks on a connected braille display itself.
    bool braille(std::string_view text) override;
    bool cancel() override;
};

}  // namespace moravel
