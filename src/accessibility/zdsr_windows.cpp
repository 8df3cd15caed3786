// Zhengdu (ZDSR) through the API library it installs beside its own program (ZDSRAPI_x64.dll for a
// 64-bit game), which the game may not ship: it is taken from the "zdsr" folder beside the game,
// or from the folder of the running reader. Lines go to the reader's own channel, in its own
// voice.
#include <windows.h>
//
#include <tlhelp32.h>

#include <chrono>
#include <future>
#include <iterator>

#include "accessibility/screen_readers.h"
#include "util/paths.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

// The library's entry points. Texts are UTF-16. InitTTS(channel, channel name, key press
// interrupts) answers 0 when it could attach; GetSpeakState answers 3 (speaking) or 4 (silent)
// while the reader runs, 1 or 2 when it is not installed, not running or not licensed.
using InitTts = int(WINAPI*)(int channel, const wchar_t* channel_name, bool key_interrupts);
using Speak = int(WINAPI*)(const wchar_t* text, BOOL interrupt);
using GetSpeakState = int(WINAPI*)();
using StopSpeak = void(WINAPI*)();

constexpr int READER_CHANNEL = 0;
constexpr int STATE_SPEAKING = 3;
constexpr int STATE_SILENT = 4;

template <typename Function>
Function entry(HMODULE library, const char* name) {
    auto address = reinterpret_cast<void*>(GetProcAddress(library, name));
    if (address == nullptr) throw SpeechUnavailable(std::string("the ZDSR library lacks ") + name);
    return reinterpret_cast<Function>(address);
}

class ZdsrSpeech final : public SpeechBackend {
  public:
    explicit ZdsrSpeech(const fs::path& library) {
        library_ = LoadLibraryW(library.wstring().c_str());
        if (library_ == nullptr) {
            throw SpeechUnavailable("could not load " + library.string() + ": error " +
                                    std::to_string(GetLastError()));
        }
        try {
            const auto init = entry<InitTts>(library_, "InitTTS");
            speak_ = entry<Speak>(library_, "Speak");
            state_ = entry<GetSpeakState>(library_, "GetSpeakState");
            stop_ = entry<StopSpeak>(library_, "StopSpeak");
            // The game's keys must not cut the reader's lines: the game decides what interrupts.
            if (init(READER_CHANNEL, nullptr, false) != 0) {
                throw SpeechUnavailable("the ZDSR library does not match the reader");
            }
            if (!running()) throw SpeechUnavailable("ZDSR is not running");
        } catch (...) {
            close();
            throw;
        }
    }
    ~ZdsrSpeech() override { close(); }
    ZdsrSpeech(const ZdsrSpeech&) = delete;
    ZdsrSpeech& operator=(const ZdsrSpeech&) = delete;

    std::string name() const override { return "zdsr"; }

    bool speak(std::string_view text, bool interrupt = false) override {
        if (!running()) return false;
        const std::u16string wide = utf16_from_utf8(text);
        return speak_(reinterpret_cast<const wchar_t*>(wide.c_str()), interrupt ? TRUE : FALSE) ==
               0;
    }

    bool cancel() override {
        if (!running()) return false;
        stop_();
        return true;
    }

    void close() override {
        if (library_ != nullptr) FreeLibrary(library_);
        library_ = nullptr;
    }

  private:
    bool running() const {
        if (library_ == nullptr) return false;
        const int state = state_();
        return state == STATE_SPEAKING || state == STATE_SILENT;
    }

    HMODULE library_ = nullptr;
    Speak speak_ = nullptr;
    GetSpeakState state_ = nullptr;
    StopSpeak stop_ = nullptr;
};

// The full path of a running process's program; empty when it cannot be read.
fs::path program_of(DWORD process_id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(path));
    const bool read = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    CloseHandle(process);
    return read ? fs::path(std::wstring(path, size)) : fs::path();
}

}  // namespace

std::optional<fs::path> zdsr_reader_folder() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<fs::path> folder;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !folder;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"ZDSRMain.exe") != 0) continue;
        const fs::path program = program_of(entry.th32ProcessID);
        if (!program.empty()) folder = program.parent_path();
    }
    CloseHandle(snapshot);
    return folder;
}

std::unique_ptr<SpeechBackend> create_zdsr_speech(const fs::path& library) {
    return std::make_unique<ZdsrSpeech>(library);
}

namespace {

// The reader's folder as the last lookup on a thread of its own found it; each call starts the
// next lookup. Used from the frame thread only.
class ReaderFolderWatch {
  public:
    std::optional<fs::path> latest() {
        using namespace std::chrono_literals;
        if (pending_.valid() && pending_.wait_for(0s) == std::future_status::ready) {
            last_ = pending_.get();
        }
        if (!pending_.valid()) pending_ = std::async(std::launch::async, zdsr_reader_folder);
        return last_;
    }

  private:
    std::optional<fs::path> last_;
    std::future<std::optional<fs::path>> pending_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_zdsr_speech(SpeechStart start) {
    // A copy beside the game spares the process list.
    const fs::path root = resource_root();
    const std::string name = zdsr_library_name();
    std::optional<fs::path> library =
        find_in_folders(zdsr_search_folders(root, std::nullopt), name);
    if (!library) {
        static ReaderFolderWatch watch;
        const std::optional<fs::path> reader =
            start == SpeechStart::NEVER_START ? watch.latest() : zdsr_reader_folder();
        if (!reader) throw SpeechUnavailable("ZDSR is not running");
        library = find_in_folders({*reader}, name);
    }
    if (!library) throw SpeechUnavailable("the ZDSR library " + name + " was not found");
    return create_zdsr_speech(*library);
}

}  // namespace moravel
