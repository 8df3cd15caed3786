// NVDA reached without its controller client library: the game binds to the endpoint NVDA's own
// RPC server listens at and calls its controller interface (nvda_controller.idl) through the
// guarded calls of nvda_rpc_calls_windows.c, which never let an RPC failure raise. A line to be
// heard whole goes through speakSsml, which returns once NVDA has spoken it, on a thread of its
// own with a binding of its own.
#include <windows.h>
//
#include <rpc.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "accessibility/nvda_rpc_calls_windows.h"
#include "accessibility/screen_readers.h"

namespace moravel {

namespace {

std::u16string from_wide(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

// The text as SSML: NVDA reads markup in it, so the text's own markup characters are escaped.
std::u16string ssml_of(const std::u16string& text) {
    std::u16string out = u"<speak>";
    for (const char16_t c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else
            out += c;
    }
    return out + u"</speak>";
}

// One RPC binding to NVDA's endpoint, made again once after a failed call (NVDA restarted).
class NvdaBinding {
  public:
    explicit NvdaBinding(std::u16string text) : text_(std::move(text)) {}
    ~NvdaBinding() { release(); }
    NvdaBinding(const NvdaBinding&) = delete;
    NvdaBinding& operator=(const NvdaBinding&) = delete;

    bool bind() {
        std::wstring text(text_.begin(), text_.end());
        RPC_BINDING_HANDLE binding = nullptr;
        if (RpcBindingFromStringBindingW(reinterpret_cast<RPC_WSTR>(text.data()), &binding) !=
            RPC_S_OK) {
            return false;
        }
        binding_ = binding;
        return true;
    }
    void release() {
        if (binding_ != nullptr) RpcBindingFree(&binding_);
        binding_ = nullptr;
    }
    unsigned long raw_call(NvdaRpcProcedure procedure, const wchar_t* text, unsigned long& answer) {
        return nvda_rpc_call(binding_, procedure, text, &answer);
    }
    // True when NVDA took the call and answered 0. A failed call is tried once more on a fresh
    // binding.
    bool call(NvdaRpcProcedure procedure, const std::u16string& wide) {
        const wchar_t* argument = reinterpret_cast<const wchar_t*>(wide.c_str());
        unsigned long answer = 1;
        unsigned long failure = binding_ != nullptr ? raw_call(procedure, argument, answer) : 1;
        if (failure != 0) {
            release();
            if (bind()) failure = raw_call(procedure, argument, answer);
        }
        return failure == 0 && answer == 0;
    }

  private:
    std::u16string text_;
    RPC_BINDING_HANDLE binding_ = nullptr;
};

// The lines heard whole, one at a time on a thread of its own: speakSsml does not return until
// NVDA has spoken (or cancelled) the line. An NVDA before 2024.1 refuses speakSsml; the line is
// then spoken with speakText, and from then on NVDA cannot tell when a line ends.
class WholeLines {
  public:
    explicit WholeLines(const std::u16string& binding_text) : binding_(binding_text) {}
    ~WholeLines() { stop(); }
    WholeLines(const WholeLines&) = delete;
    WholeLines& operator=(const WholeLines&) = delete;

    // False once NVDA refused speakSsml: the caller speaks the line itself.
    bool speak(std::u16string text) {
        const std::lock_guard<std::mutex> lock(lock_);
        if (refused_) return false;
        next_ = std::move(text);
        ++asked_;
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
        wake_.notify_one();
        return true;
    }
    std::optional<bool> speaking() {
        const std::lock_guard<std::mutex> lock(lock_);
        if (asked_ == 0 || refused_) return std::nullopt;
        return answered_ < asked_;
    }
    // The caller cancels NVDA's speech first, so the call in progress returns.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || next_.has_value(); });
            if (quit_) return;
            const std::u16string text = std::move(*next_);
            next_.reset();
            const std::uint64_t line = asked_;
            lock.unlock();
            const bool whole = binding_.call(NVDA_RPC_SPEAK_SSML_WHOLE, ssml_of(text));
            if (!whole) binding_.call(NVDA_RPC_SPEAK_TEXT, text);
            lock.lock();
            refused_ = refused_ || !whole;
            answered_ = line;
        }
    }

    NvdaBinding binding_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<std::u16string> next_;
    std::uint64_t asked_ = 0;
    std::uint64_t answered_ = 0;
    bool refused_ = false;
    bool quit_ = false;
    std::thread thread_;
};

class NvdaRpcSpeech final : public SpeechBackend {
  public:
    explicit NvdaRpcSpeech(std::u16string endpoint)
        : binding_text_(u"ncalrpc:[" + std::move(endpoint) + u"]"), binding_(binding_text_) {
        unsigned long answer = 1;
        const unsigned long failure =
            binding_.bind() ? binding_.raw_call(NVDA_RPC_TEST_IF_RUNNING, nullptr, answer)
                            : RPC_S_INVALID_BINDING;
        if (failure != 0 || answer != 0) {
            close();
            throw SpeechUnavailable(failure != 0 ? "NVDA is not running (RPC status " +
                                                       std::to_string(failure) + ")"
                                                 : "NVDA is not running");
        }
    }
    ~NvdaRpcSpeech() override { close(); }
    NvdaRpcSpeech(const NvdaRpcSpeech&) = delete;
    NvdaRpcSpeech& operator=(const NvdaRpcSpeech&) = delete;

    std::string name() const override { return "nvda-rpc"; }

    bool speak(std::string_view text, bool interrupt = false) override {
        if (interrupt) call(NVDA_RPC_CANCEL_SPEECH, {});
        return call(NVDA_RPC_SPEAK_TEXT, text);
    }

    bool braille(std::string_view text) override { return call(NVDA_RPC_BRAILLE_MESSAGE, text); }

    bool cancel() override { return call(NVDA_RPC_CANCEL_SPEECH, {}); }

    bool speak_followed(std::string_view text, bool interrupt = false) override {
        if (closed_) return false;
        if (!whole_) whole_ = std::make_unique<WholeLines>(binding_text_);
        if (interrupt) call(NVDA_RPC_CANCEL_SPEECH, {});
        return whole_->speak(utf16_from_utf8(text)) || speak(text, false);
    }

    std::optional<bool> still_speaking() override {
        return whole_ ? whole_->speaking() : std::nullopt;
    }

    void close() override {
        if (whole_) {
            // A line still being spoken would keep its thread in NVDA until the end.
            call(NVDA_RPC_CANCEL_SPEECH, {});
            whole_.reset();
        }
        binding_.release();
        closed_ = true;
    }

  private:
    // True when NVDA took the call. A call that could not reach NVDA is tried once more on a
    // fresh binding: NVDA may have been restarted, and a binding keeps the connection it made
    // to the NVDA that is gone.
    bool call(NvdaRpcProcedure procedure, std::string_view text) {
        if (closed_) return false;
        return binding_.call(procedure, utf16_from_utf8(text));
    }

    std::u16string binding_text_;
    NvdaBinding binding_;
    bool closed_ = false;
    std::unique_ptr<WholeLines> whole_;
};

}  // namespace

std::u16string nvda_desktop_namespace() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    // NVDA reads the name into 32 characters; desktop names are far shorter.
    wchar_t desktop[64] = {};
    HDESK handle = GetThreadDesktop(GetCurrentThreadId());
    if (handle == nullptr ||
        !GetUserObjectInformationW(handle, UOI_NAME, desktop, sizeof desktop - sizeof(wchar_t),
                                   nullptr)) {
        desktop[0] = 0;
    }
    return from_wide(std::to_wstring(session) + L"." + desktop);
}

std::unique_ptr<SpeechBackend> create_nvda_rpc_speech() {
    return std::make_unique<NvdaRpcSpeech>(u"NvdaCtlr." + nvda_desktop_namespace());
}

}  // namespace moravel
