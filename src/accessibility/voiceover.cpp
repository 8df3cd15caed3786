/*
 * Keeps one process-wide state record, made on the first call to state(), that holds the bridge,
 * the cached framework check and the time until which speech is assumed to last. speak sends an
 * AppleScript output command, falls back to an announcement, and on success sets that deadline
 * from a word count. cancel sends an empty output and clears the deadline, and is_speaking
 * compares the clock with it. VoiceOverSpeech forwards each call here once its constructor has
 * checked that the frameworks load.
 */
#include "accessibility/voiceover.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace moravel {

namespace voiceover {

namespace {

struct ModuleState {
    Bridge bridge = platform_bridge();
    std::optional<bool> frameworks;  // not yet tried until set
    double speaking_until = 0.0;
};

// A function-local static, so the platform bridge is fetched on the first use rather than at
// start-up.
ModuleState& state() {
    static ModuleState module;
    return module;
}

bool frameworks_loaded() {
    ModuleState& module = state();
    if (!module.frameworks) {
        // An empty load_frameworks counts as not loaded; the result is cached, so loading is tried
        // once until use_bridge resets it.
        module.frameworks = module.bridge.load_frameworks && module.bridge.load_frameworks();
    }
    return *module.frameworks;
}

double now() {
    ModuleState& module = state();
    // Without a bridge clock, steady_clock's seconds since its epoch serve, which is enough
    // because only differences are compared.
    if (module.bridge.now) return module.bridge.now();
    using std::chrono::steady_clock;
    return std::chrono::duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Trace: a\"b becomes a\\"b after doubling, then a\\\"b once the quote is escaped.
std::string escape_applescript(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    std::string escaped;
    for (char c : doubled) {
        if (c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string output_script(std::string_view text) {
    return "tell application \"VoiceOver\" to output \"" + escape_applescript(text) + "\"";
}

double speech_seconds(std::string_view text) {
    int words = 0;
    bool in_word = false;
    for (char c : text) {
        if (is_space(c)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
    // Example: "hello there world" is 3 words, so 1.0 s; a single word gives max(0.4, 0.333) = 0.4
    // s.
    return std::max(0.4, words / 3.0);
}

void use_bridge(Bridge bridge) {
    state() = ModuleState{std::move(bridge), std::nullopt, 0.0};
}

bool is_supported() {
    return frameworks_loaded();
}

bool speak(std::string_view text, bool interrupt) {
    if (text.empty() || !frameworks_loaded()) return false;
    // Cancelling first also clears the deadline, so the new line's estimate replaces the old one.
    if (interrupt) cancel();
    const Bridge& bridge = state().bridge;
    bool sent = bridge.run_script && bridge.run_script(output_script(text));
    if (!sent) {
        // Without automation rights (error -1743) the script fails; an announcement needs none.
        sent = bridge.announce && bridge.announce(std::string(text), ANNOUNCEMENT_PRIORITY);
    }
    if (sent) state().speaking_until = now() + speech_seconds(text);
    return sent;
}

bool cancel() {
    if (!frameworks_loaded()) return false;
    // An empty output halts VoiceOver's queue; whether it ran changes nothing.
    const Bridge& bridge = state().bridge;
    if (bridge.run_script) bridge.run_script(output_script(""));
    state().speaking_until = 0.0;
    return true;
}

bool is_speaking() {
    return now() < state().speaking_until;
}

bool is_running() {
    const Bridge& bridge = state().bridge;
    return frameworks_loaded() && bridge.voiceover_enabled && bridge.voiceover_enabled();
}

void shutdown() {
    state().speaking_until = 0.0;
}

#if !defined(__APPLE__)
Bridge platform_bridge() {
    return {};
}
#endif

}  // namespace voiceover

VoiceOverSpeech::VoiceOverSpeech() {
    if (!voiceover::is_supported()) throw SpeechUnavailable("VoiceOver output is unavailable");
}

bool VoiceOverSpeech::speak(std::string_view text, bool interrupt) {
    return voiceover::speak(text, interrupt);
}

bool VoiceOverSpeech::braille(std::string_view text) {
    // Not interrupting, so a braille line never cuts off speech that is already queued.
    return voiceover::speak(text, false);
}

bool VoiceOverSpeech::cancel() {
    return voiceover::cancel();
}

}  // namespace moravel
