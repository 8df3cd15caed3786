// NVDA reached without its controller client library: the game binds to the endpoint NVDA's own
// RPC server listens at and calls its controller interface (nvda_controller.idl) through the
// guarded calls of nvda_rpc_calls_windows.c, which never let an RPC failure raise.
#include <windows.h>
//
#include <rpc.h>

#include <string>

#include "accessibility/nvda_rpc_calls_windows.h"
#include "accessibility/screen_readers.h"

namespace moravel {

namespace {

std::u16string from_wide(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

class NvdaRpcSpeech final : public SpeechBackend {
  public:
    explicit NvdaRpcSpeech(std::u16string endpoint)
        : binding_text_(u"ncalrpc:[" + std::move(endpoint) + u"]") {
        unsigned long answer = 1;
        const unsigned long failure =
            bind() ? raw_call(NVDA_RPC_TEST_IF_RUNNING, nullptr, answer) : RPC_S_INVALID_BINDING;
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

    void close() override {
        if (binding_ != nullptr) RpcBindingFree(&binding_);
        binding_ = nullptr;
        closed_ = true;
    }

  private:
    bool bind() {
        std::wstring text(binding_text_.begin(), binding_text_.end());
        RPC_BINDING_HANDLE binding = nullptr;
        if (RpcBindingFromStringBindingW(reinterpret_cast<RPC_WSTR>(text.data()), &binding) !=
            RPC_S_OK) {
            return false;
        }
        binding_ = binding;
        return true;
    }

    unsigned long raw_call(NvdaRpcProcedure procedure, const wchar_t* text, unsigned long& answer) {
        return nvda_rpc_call(binding_, procedure, text, &answer);
    }

    // True when NVDA took the call. A call that could not reach NVDA is tried once more on a
    // fresh binding: NVDA may have been restarted, and a binding keeps the connection it made
    // to the NVDA that is gone.
    bool call(NvdaRpcProcedure procedure, std::string_view text) {
        if (closed_) return false;
        const std::u16string wide = utf16_from_utf8(text);
        const wchar_t* argument = reinterpret_cast<const wchar_t*>(wide.c_str());
        unsigned long answer = 1;
        unsigned long failure = binding_ != nullptr ? raw_call(procedure, argument, answer) : 1;
        if (failure != 0) {
            if (binding_ != nullptr) RpcBindingFree(&binding_);
            binding_ = nullptr;
            if (bind()) failure = raw_call(procedure, argument, answer);
        }
        return failure == 0 && answer == 0;
    }

    std::u16string binding_text_;
    RPC_BINDING_HANDLE binding_ = nullptr;
    bool closed_ = false;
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
