// The Windows screen readers the game reaches with nothing for the player to fetch: NVDA through
// its own RPC interface, JAWS through its COM object, Zhengdu (ZDSR) through the API library it
// installs, and Narrator or any other UI Automation reader through notification events. Each
// create_* function is one kind of create_speech_kind and throws SpeechUnavailable when its reader
// is not there, and always on other systems. Texts are UTF-8, as everywhere in the speech layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/speech.h"

namespace moravel {

// --- NVDA without its client library ---

// "SESSION.DESKTOP" for this process ("1.Default" in an ordinary session): NVDA listens at the
// ncalrpc endpoint "NvdaCtlr." followed by it, so a game on another desktop never reaches an NVDA
// that is not its own. Empty on other systems.
std::u16string nvda_desktop_namespace();

// Binds to NVDA's endpoint and asks testIfRunning: SpeechUnavailable when no NVDA answers there or
// NVDA answers that it is not running. Speaking, interrupting (cancel first), braille and cancel
// are NVDA's own procedures; a call that fails binds afresh once and tries again, so an NVDA that
// was restarted during play gets the line. A call never raises, whatever the RPC runtime does.
std::unique_ptr<SpeechBackend> create_nvda_rpc_speech();

// --- JAWS ---

// While JAWS runs (a window of class "JFWUI2" exists): its automation object "FreedomSci.JawsApi",
// driven through IDispatch (SayString with the flush flag for interrupting lines, StopSpeech,
// and RunFunction of JAWS's BrailleString for braille).
std::unique_ptr<SpeechBackend> create_jaws_speech();

// --- Zhengdu (ZDSR) ---

// "ZDSRAPI_x64.dll" for a 64-bit process, else "ZDSRAPI.dll".
std::string zdsr_library_name(bool process_is_64_bit = sizeof(void*) == 8);

// Where the API library is looked for, in order: "zdsr" under the resource root (a copy the player
// put there), then the folder of the running reader's program, when there is one.
std::vector<std::filesystem::path> zdsr_search_folders(
    const std::filesystem::path& resource_root,
    const std::optional<std::filesystem::path>& reader_folder);

// The folder of the running ZDSRMain.exe; nothing when the reader does not run (or elsewhere).
std::optional<std::filesystem::path> zdsr_reader_folder();

// Loads the library, checks its four entry points (InitTTS, Speak, GetSpeakState, StopSpeak),
// initialises the reader's own channel and asks whether the reader runs: SpeechUnavailable unless
// it does.
std::unique_ptr<SpeechBackend> create_zdsr_speech(const std::filesystem::path& library);
// The same with the library found in zdsr_search_folders. The running reader's folder comes
// from the process list, which takes milliseconds (more under Wine): with NEVER_START (the
// searches during play) it is read on a thread of its own and the last answer is taken, so a
// reader started during play is found at the second search after it started.
std::unique_ptr<SpeechBackend> create_zdsr_speech(SpeechStart start);

// --- UI Automation (Narrator and other readers that listen to it) ---

// What a line becomes: a notification event raised on the game's window, kind OTHER, processing
// IMPORTANT_ALL for a line that interrupts and ALL for the rest (UI Automation's values).
inline constexpr int UIA_PROCESSING_IMPORTANT_ALL = 0;
inline constexpr int UIA_PROCESSING_ALL = 2;
inline constexpr int UIA_KIND_OTHER = 4;

// The one seam between the backend and UI Automation.
class UiaNotifier {
  public:
    virtual ~UiaNotifier() = default;
    // Raises one notification (UTF-16 text, processing as above); true when it was accepted.
    virtual bool notify(const std::u16string& text, int processing) = 0;
};

// The system's notifier: nothing where uiautomationcore.dll lacks UiaRaiseNotificationEvent
// (before Windows 10, and Wine 8) or on other systems. Notifications go through a minimal
// provider for the game's window (the console's while the game has none).
std::unique_ptr<UiaNotifier> system_uia_notifier();

// Whether the system says a screen reader runs (SPI_GETSCREENREADER); false elsewhere.
bool system_screen_reader_flag();

// The "uia" kind: usable when `screen_reader_running` and there is a notifier; SpeechUnavailable
// otherwise. The system's kind is create_uia_speech(system_screen_reader_flag(),
// system_uia_notifier()).
std::unique_ptr<SpeechBackend> create_uia_speech(bool screen_reader_running,
                                                 std::unique_ptr<UiaNotifier> notifier);

// --- SAPI ---

// The one seam between the SAPI backend and the voice.
class SapiVoice {
  public:
    virtual ~SapiVoice() = default;
    // SpVoice's Speak(text, flags), flags as SAPI_SPEAK_ASYNC and SAPI_PURGE_BEFORE_SPEAK; its
    // HRESULT (negative = failed).
    virtual long speak(const std::u16string& text, long flags) = 0;
    // Whether the voice is still speaking what it was given (its status's running state is not
    // "done"); nothing when the voice cannot say (Wine's answers E_NOTIMPL).
    virtual std::optional<bool> speaking() { return std::nullopt; }
    // ISpVoice's SetRate, SAPI_RATE_SLOWEST to SAPI_RATE_FASTEST; its HRESULT.
    virtual long set_rate(long rate) {
        (void)rate;
        return SAPI_NOT_IMPLEMENTED;
    }
    // The descriptions of the installed voices' tokens (what SAPI's own settings show), in the
    // system's order; empty when they cannot be listed.
    virtual std::vector<std::u16string> voices() { return {}; }
    // ISpVoice's SetVoice with the installed voice of that description, or with none (the
    // system's default voice) for the empty text; its HRESULT.
    virtual long set_voice(const std::u16string& description) {
        (void)description;
        return SAPI_NOT_IMPLEMENTED;
    }

    // E_NOTIMPL, what a voice that lacks a call answers (as Wine's does).
    static constexpr long SAPI_NOT_IMPLEMENTED = static_cast<std::int32_t>(0x80004001U);
};
inline constexpr long SAPI_SPEAK_ASYNC = 1;
inline constexpr long SAPI_PURGE_BEFORE_SPEAK = 2;
inline constexpr long SAPI_RATE_SLOWEST = -10;
inline constexpr long SAPI_RATE_FASTEST = 10;

// The "sapi" kind on any voice: creation asks the voice to purge nothing and fails with
// SpeechUnavailable when it cannot (Wine's voice answers E_NOTIMPL); lines are spoken
// asynchronously, interrupting ones purging first, and a failed Speak is raised to the caller.
// Whether a line is still being spoken is the voice's own answer (SapiVoice::speaking).
// The rate goes to SetRate as it is (the game's scale is SAPI's); a rate or voice the voice
// refuses is not applied, never raised.
std::unique_ptr<SpeechBackend> create_sapi_speech(std::unique_ptr<SapiVoice> voice);

}  // namespace moravel
