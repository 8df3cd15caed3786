// Speech output: the player's screen reader speaks what a sighted player would read (menus,
// titles, settings). One backend is chosen once at start-up by `create_speech`, from the
// platform's order or a preference, falling back to the recording NullSpeech, which never
// fails. The reporter (shell/console.h) owns the backend and is its only user. Texts are UTF-8.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

class DynamicLibrary;

class SpeechBackend {
  public:
    virtual ~SpeechBackend() = default;

    // The kind that made it: "nvda", "nvda-rpc", "jaws", "zdsr", "uia", "sapi", "voiceover",
    // "speechd" or "null".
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

    // Speaks like speak() and follows this line until it has been spoken, for still_speaking().
    // Used for the lines the player must hear whole; the base only speaks.
    virtual bool speak_followed(std::string_view text, bool interrupt = false) {
        return speak(text, interrupt);
    }
    // Whether the line last given to speak_followed is still being spoken: true or false where
    // the backend can tell, nothing where it cannot (the reporter then estimates). Never blocks;
    // may be asked from the frame thread while the backend learns the answer on another.
    virtual std::optional<bool> still_speaking() { return std::nullopt; }
    // The game's own voice, for the kinds that have one (speech_kind_has_own_voice); a screen
    // reader keeps the player's settings, so the base takes none.
    //
    // The installed voices by name, in the engine's order; empty when there are none to choose.
    virtual std::vector<std::string> voices() { return {}; }
    // Speaks from now on at `rate`, SPEECH_RATE_SLOWEST to SPEECH_RATE_FASTEST with 0 the engine's
    // normal rate, mapped onto the engine's own scale. True when the engine took it.
    virtual bool set_rate(int rate) {
        (void)rate;
        return false;
    }
    // Speaks from now on with the voice `name` of voices(), or the system's default voice for the
    // empty name. True when the engine took it.
    virtual bool set_voice(std::string_view name) {
        (void)name;
        return false;
    }
    // Speaks from now on in the language `code` ("de", "pt_BR"), with the system's voice for it
    // unless a voice is named. True when the engine took it.
    virtual bool set_language(std::string_view code) {
        (void)code;
        return false;
    }
};

inline constexpr int SPEECH_RATE_SLOWEST = -10;
inline constexpr int SPEECH_RATE_FASTEST = 10;

// True for the kinds that speak with a voice of the game's own, whose rate and voice the player
// sets in the options: SAPI's and speech-dispatcher's. A screen reader keeps the player's own.
bool speech_kind_has_own_voice(std::string_view kind);

// A backend that cannot be created here (library missing, screen reader not running, platform
// without it). `create_speech` swallows it and tries the next kind.
class SpeechUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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

// Whether creating a kind may spend what only start-up may: starting a speech daemon that is not
// running (speech-dispatcher, about 0.3 s), or waiting for the process list (Zhengdu's folder).
// A search repeated during play passes NEVER_START.
enum class SpeechStart { MAY_START_DAEMON, NEVER_START };

// The backend for the platform, or only `prefer` when given (any kind a backend's name can be).
// When `prefer` is absent the environment variable MORAVEL_SPEECH, if set, stands for it. Every
// failure to create a kind is swallowed and the next is tried; the result is never empty
// (NullSpeech at worst).
std::unique_ptr<SpeechBackend> create_speech(std::optional<std::string> prefer = std::nullopt);

// The kinds create_speech tries for `prefer`, best first: only the preferred one (or the one
// MORAVEL_SPEECH names) when there is one, else speech_order().
std::vector<std::string> speech_kinds(std::optional<std::string> prefer = std::nullopt);

// The kinds `create_speech` tries without a preference, best first: the platform's order, as
// speech_backend_order (util/host.h) gives it.
std::vector<std::string> speech_order();

// True for the kinds that speak while a screen reader may still appear above them in the
// order: SAPI's own voice and UI Automation's notifications. The reporter keeps looking for the
// kinds above while one of these speaks.
bool speech_kind_keeps_searching(std::string_view kind);

// False for the kinds that are there from the start or never: SAPI's own voice and the null
// backend. The reporter's search during play looks for the others (the screen readers, which a
// player may start, quit and restart at any time), and creates SAPI again only when it was
// speaking and failed: creating a voice that cannot speak (Wine's) costs the frame thread ~10 ms.
bool speech_kind_appears_later(std::string_view kind);

// One kind, or SpeechUnavailable (also for a name that is no kind).
std::unique_ptr<SpeechBackend> create_speech_kind(
    const std::string& kind, SpeechStart start = SpeechStart::MAY_START_DAEMON);

// --- NVDA, through its controller client library ---

// "nvdaControllerClient64.dll" for a 64-bit process, else "nvdaControllerClient32.dll".
std::string nvda_library_name(bool process_is_64_bit = sizeof(void*) == 8);

// The client's names, looked for in this order: nvda_library_name, then the name NV Access's
// download has used since NVDA 2024.1, "nvdaControllerClient.dll".
std::vector<std::string> nvda_library_names(bool process_is_64_bit = sizeof(void*) == 8);

// Where the controller client is looked for, in order: the copy that travels with the build
// ("nvda" under the resource root, then "vendor/nvda"), then the copies two other accessible
// programs (TeamTalk 5, TWBlue) keep in their program folders.
std::vector<std::filesystem::path> nvda_search_folders(const std::filesystem::path& resource_root);

// The client the "nvda" kind loads: each of nvda_library_names in turn, looked for in every
// folder of nvda_search_folders(resource_root); nothing when none is anywhere.
std::optional<std::filesystem::path> find_nvda_client(const std::filesystem::path& resource_root);

// The first folder of `folders` holding `file_name`, joined with it; nothing when none does.
std::optional<std::filesystem::path> find_in_folders(
    const std::vector<std::filesystem::path>& folders, const std::string& file_name);

class NvdaSpeech final : public SpeechBackend {
  public:
    // Loads the library and asks whether NVDA runs: SpeechUnavailable when it cannot be loaded,
    // lacks one of the four entry points, or answers "NVDA is not running".
    explicit NvdaSpeech(const std::filesystem::path& library_path);
    ~NvdaSpeech() override;
    NvdaSpeech(const NvdaSpeech&) = delete;
    NvdaSpeech& operator=(const NvdaSpeech&) = delete;

    std::string name() const override { return "nvda"; }
    bool speak(std::string_view text, bool interrupt = false) override;
    bool braille(std::string_view text) override;
    bool cancel() override;
    void close() override;

    const std::filesystem::path& library_path() const { return path_; }

  private:
    struct Entries;
    std::filesystem::path path_;
    // Null once closed.
    std::unique_ptr<DynamicLibrary> library_;
    std::unique_ptr<Entries> entries_;
};

// The text as UTF-16, what the NVDA client and Windows take; malformed UTF-8 bytes become
// U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
// The UTF-16 text as UTF-8 (voice names as Windows gives them); an unpaired surrogate becomes
// U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// --- SAPI 5 (Windows only; elsewhere its creation fails) ---
std::unique_ptr<SpeechBackend> create_sapi_speech();

// --- speech-dispatcher (where libspeechd was found at build time) ---

// Connects to the daemon at SPEECHD_ADDRESS, or at the user's default socket (with
// MAY_START_DAEMON starting the daemon there if needed, as other speech-dispatcher clients do);
// SpeechUnavailable when there is none. Every text goes as a message of priority "text". A
// daemon restarted during play is found again: a line that cannot be sent reconnects once,
// never starting a daemon, and is sent again; a dead daemon costs a line one refused connection.
std::unique_ptr<SpeechBackend> create_speechd_speech(
    SpeechStart start = SpeechStart::MAY_START_DAEMON);

}  // namespace moravel
