/*
 * Turns a kind name into a speech backend and walks the platform's order of kinds until one can be
 * created, swallowing each failure and ending at a NullSpeech. The "nvda" kind looks for the
 * controller client in a fixed list of folders, loads it, binds its four entry points and asks
 * whether NVDA runs before the backend is kept. Text reaches the client as UTF-16, so UTF-8 and
 * UTF-16 conversions that replace malformed input with U+FFFD live here too.
 */
#include "accessibility/speech.h"

#include <exception>

#include "accessibility/screen_readers.h"
#include "accessibility/voiceover.h"
#include "util/dynamic_library.h"
#include "util/host.h"
#include "util/paths.h"

namespace moravel {

namespace fs = std::filesystem;

// Keeps every text, ignoring `interrupt`, and never fails, so it can always end the search.
bool NullSpeech::speak(std::string_view text, bool interrupt) {
    (void)interrupt;
    spoken.emplace_back(text);
    return true;
}

std::vector<std::string> speech_order() {
    return speech_backend_order();
}

namespace {

// Fails before any loading when no client file exists; NvdaSpeech's constructor may still throw
// for a file that is there.
std::unique_ptr<SpeechBackend> create_nvda_speech() {
    std::optional<fs::path> library = find_nvda_client(resource_root());
    if (!library) throw SpeechUnavailable("the NVDA controller client was not found");
    return std::make_unique<NvdaSpeech>(*library);
}

}  // namespace

// Only "zdsr" and "speechd" receive `start`; the other kinds ignore it.
std::unique_ptr<SpeechBackend> create_speech_kind(const std::string& kind, SpeechStart start) {
    if (kind == "null") return std::make_unique<NullSpeech>();
    if (kind == "nvda") return create_nvda_speech();
    if (kind == "nvda-rpc") return create_nvda_rpc_speech();
    if (kind == "jaws") return create_jaws_speech();
    if (kind == "zdsr") return create_zdsr_speech(start);
    if (kind == "uia") {
        // Loading UI Automation is worth it only when the system says a reader listens.
        const bool listening = system_screen_reader_flag();
        // When no reader listens, no notifier is fetched and null is passed instead.
        return create_uia_speech(listening, listening ? system_uia_notifier() : nullptr);
    }
    if (kind == "sapi") return create_sapi_speech();
    if (kind == "voiceover") return std::make_unique<VoiceOverSpeech>();
    if (kind == "speechd") return create_speechd_speech(start);
    throw SpeechUnavailable("no speech backend is called \"" + kind + "\"");
}

// Only "sapi" and "uia" are true; every other kind, including unknown names, is false.
bool speech_kind_keeps_searching(std::string_view kind) {
    return kind == "sapi" || kind == "uia";
}

bool speech_kind_has_own_voice(std::string_view kind) {
    return kind == "sapi" || kind == "speechd";
}

// True for every name but "sapi" and "null", including names that are no kind.
bool speech_kind_appears_later(std::string_view kind) {
    return kind != "sapi" && kind != "null";
}

// An empty MORAVEL_SPEECH counts as unset; an explicit `prefer` wins over it. Example: no
// `prefer`, MORAVEL_SPEECH="jaws" gives {"jaws"}, so only JAWS is tried and a failure leads
// straight to NullSpeech.
std::vector<std::string> speech_kinds(std::optional<std::string> prefer) {
    if (!prefer) {
        std::optional<std::string> forced = get_env("MORAVEL_SPEECH");
        if (forced && !forced->empty()) prefer = forced;
    }
    return prefer ? std::vector<std::string>{*prefer} : speech_order();
}

std::unique_ptr<SpeechBackend> create_speech(std::optional<std::string> prefer) {
    for (const std::string& kind : speech_kinds(std::move(prefer))) {
        try {
            // Uses the default MAY_START_DAEMON, so this search may start speech-dispatcher.
            return create_speech_kind(kind);
        } catch (const std::exception&) {
            // A missing or silent screen reader is normal: the next kind may speak.
        }
    }
    // Reached when the list is empty or every kind threw a std::exception.
    return std::make_unique<NullSpeech>();
}

// --- NVDA ---

std::string nvda_library_name(bool process_is_64_bit) {
    return process_is_64_bit ? "nvdaControllerClient64.dll" : "nvdaControllerClient32.dll";
}

std::vector<std::string> nvda_library_names(bool process_is_64_bit) {
    return {nvda_library_name(process_is_64_bit), "nvdaControllerClient.dll"};
}

// The two folders under the resource root come first, so a client shipped with the build wins over
// the other programs' copies.
std::vector<fs::path> nvda_search_folders(const fs::path& resource_root) {
    return {
        resource_root / "nvda",
        resource_root / "vendor" / "nvda",
        fs::path("C:\\Program Files\\TeamTalk5"),
        fs::path("C:\\Program Files\\twblue\\accessible_output2\\lib"),
        fs::path("C:\\Program Files\\twblue\\lib\\accessible_output2\\lib"),
        fs::path("C:\\Program Files (x86)\\TeamTalk5"),
    };
}

std::optional<fs::path> find_nvda_client(const fs::path& resource_root) {
    const std::vector<fs::path> folders = nvda_search_folders(resource_root);
    // Names form the outer loop: every folder is searched for the bitness-specific name before any
    // for the generic one.
    for (const std::string& name : nvda_library_names()) {
        if (std::optional<fs::path> library = find_in_folders(folders, name)) return library;
    }
    return std::nullopt;
}

std::optional<fs::path> find_in_folders(const std::vector<fs::path>& folders,
                                        const std::string& file_name) {
    for (const fs::path& folder : folders) {
        // The error_code overload makes an unreadable or missing folder count as not holding the
        // file instead of throwing.
        std::error_code error;
        fs::path candidate = folder / file_name;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
        // continuation byte or 0xF8 and above gives 0.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // A sequence running past the end of the text is invalid.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below 0x80, and
        // becomes U+FFFD.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= smallest[length] && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF);
        // Only the lead byte is consumed, so the following bytes are retried as leads: a trailing
        // E2 82 yields two U+FFFD.
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Example: U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

namespace {

// Expects code at most 0x10FFFF; utf8_from_utf16 only passes BMP units, U+FFFD or decoded pairs.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    // Each UTF-16 unit gives at least one byte, so the size is a lower bound.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

namespace {

// The client's functions take wide strings, which on Windows are UTF-16 like char16_t, and
// return an RPC status (0 = success).
#if defined(_WIN32) && !defined(_WIN64)
#define MORAVEL_NVDA_CALL __stdcall
#else
#define MORAVEL_NVDA_CALL
#endif
using NvdaStatus = unsigned long;
using NvdaNoArgument = NvdaStatus(MORAVEL_NVDA_CALL*)();
using NvdaTextArgument = NvdaStatus(MORAVEL_NVDA_CALL*)(const char16_t*);

// A missing symbol becomes SpeechUnavailable naming it.
template <typename Function>
Function entry(const DynamicLibrary& library, const char* name) {
    const auto address = library.function<Function>(name);
    if (address == nullptr) {
        throw SpeechUnavailable(std::string("the NVDA controller client lacks ") + name);
    }
    return address;
}

// Rethrows a load failure as SpeechUnavailable, with the path and the loader's reason.
DynamicLibrary load_client(const fs::path& path) {
    try {
        return DynamicLibrary(path);
    } catch (const LibraryLoadError& error) {
        throw SpeechUnavailable("could not load " + path.string() + ": " + error.reason);
    }
}

}  // namespace

// Field order must match the aggregate initializer in NvdaSpeech's constructor.
struct NvdaSpeech::Entries {
    NvdaNoArgument test_if_running;
    NvdaTextArgument speak_text;
    NvdaNoArgument cancel_speech;
    NvdaTextArgument braille_message;
};

NvdaSpeech::NvdaSpeech(const fs::path& library_path) : path_(library_path) {
    // Any failure below unloads the client again as `library` goes.
    DynamicLibrary library = load_client(library_path);
    entries_ = std::make_unique<Entries>(Entries{
        entry<NvdaNoArgument>(library, "nvdaController_testIfRunning"),
        entry<NvdaTextArgument>(library, "nvdaController_speakText"),
        entry<NvdaNoArgument>(library, "nvdaController_cancelSpeech"),
        entry<NvdaTextArgument>(library, "nvdaController_brailleMessage"),
    });
    // Any nonzero RPC status counts as NVDA not running; the library is then unloaded with the
    // local.
    if (entries_->test_if_running() != 0) throw SpeechUnavailable("NVDA is not running");
    // Stored only after every check passed, so library_ non-null means the entry points are bound
    // and NVDA answered.
    library_ = std::make_unique<DynamicLibrary>(std::move(library));
}

NvdaSpeech::~NvdaSpeech() {
    close();
}

bool NvdaSpeech::speak(std::string_view text, bool interrupt) {
    if (!library_) return false;
    // The cancel's status is ignored; only speak_text's result decides the return.
    if (interrupt) entries_->cancel_speech();
    const std::u16string wide = utf16_from_utf8(text);
    // wide owns the null-terminated buffer for the whole call.
    return entries_->speak_text(wide.c_str()) == 0;
}

bool NvdaSpeech::braille(std::string_view text) {
    if (!library_) return false;
    const std::u16string wide = utf16_from_utf8(text);
    return entries_->braille_message(wide.c_str()) == 0;
}

bool NvdaSpeech::cancel() {
    if (!library_) return false;
    return entries_->cancel_speech() == 0;
}

void NvdaSpeech::close() {
    // entries_ stays in place after unloading; the library_ checks in speak, braille and cancel
    // keep its pointers from being called.
    library_.reset();
}

#if !defined(MORAVEL_HAVE_SPEECHD)
// Without speech-dispatcher the "speechd" kind always throws, so the search goes on.
std::unique_ptr<SpeechBackend> create_speechd_speech(SpeechStart) {
    throw SpeechUnavailable("this build has no speech-dispatcher support");
}
#endif

}  // namespace moravel
