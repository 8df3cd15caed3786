// SAPI 5, the speech every Windows has, through its automation object "SAPI.SpVoice".
// windows.h comes before every other Windows header.
#include <windows.h>
//
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>

#include "accessibility/speech.h"

namespace moravel {

namespace {

// SpeechVoiceSpeakFlags: speak asynchronously, and drop what is queued first.
constexpr long SPEAK_ASYNC = 1;
constexpr long PURGE_BEFORE_SPEAK = 2;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

class SapiSpeech final : public SpeechBackend {
  public:
    SapiSpeech() {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE: already initialised on this thread; a different model chosen earlier by
        // someone else still lets the voice be created.
        com_initialised_ = SUCCEEDED(init);
        try {
            CLSID voice_class{};
            check(CLSIDFromProgID(L"SAPI.SpVoice", &voice_class), "SAPI.SpVoice is not registered");
            check(CoCreateInstance(voice_class, nullptr, CLSCTX_ALL, IID_IDispatch,
                                   reinterpret_cast<void**>(&voice_)),
                  "SAPI.SpVoice could not be created");
            LPOLESTR method = const_cast<LPOLESTR>(L"Speak");
            check(voice_->GetIDsOfNames(IID_NULL, &method, 1, LOCALE_USER_DEFAULT, &speak_id_),
                  "SAPI.SpVoice has no Speak");
            // A voice that exists but cannot speak (Wine's answers E_NOTIMPL) is no speech: the
            // factory goes on to the next backend. Purging nothing is silent on a voice that works.
            check(invoke_speak({}, SPEAK_ASYNC | PURGE_BEFORE_SPEAK), "SAPI.SpVoice cannot speak");
        } catch (...) {
            close();
            throw;
        }
    }
    ~SapiSpeech() override { close(); }
    SapiSpeech(const SapiSpeech&) = delete;
    SapiSpeech& operator=(const SapiSpeech&) = delete;

    std::string name() const override { return "sapi"; }

    bool speak(std::string_view text, bool interrupt = false) override {
        call_speak(text, interrupt ? SPEAK_ASYNC | PURGE_BEFORE_SPEAK : SPEAK_ASYNC);
        return true;
    }

    bool cancel() override {
        call_speak({}, SPEAK_ASYNC | PURGE_BEFORE_SPEAK);
        return true;
    }

    void close() override {
        if (voice_ != nullptr) voice_->Release();
        voice_ = nullptr;
        if (com_initialised_) CoUninitialize();
        com_initialised_ = false;
    }

  private:
    static void check(HRESULT result, const std::string& what) {
        if (FAILED(result)) throw SpeechUnavailable(what + " (" + hresult_text(result) + ")");
    }

    // Speak(text, flags); a failure is raised to the caller.
    void call_speak(std::string_view text, long flags) {
        if (voice_ == nullptr) return;
        const HRESULT status = invoke_speak(text, flags);
        if (FAILED(status)) {
            throw std::runtime_error("SAPI could not speak (" + hresult_text(status) + ")");
        }
    }

    HRESULT invoke_speak(std::string_view text, long flags) {
        const std::u16string wide = utf16_from_utf8(text);
        BSTR words = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                       static_cast<UINT>(wide.size()));
        // Arguments go in reverse order.
        VARIANTARG arguments[2];
        VariantInit(&arguments[0]);
        VariantInit(&arguments[1]);
        arguments[0].vt = VT_I4;
        arguments[0].lVal = flags;
        arguments[1].vt = VT_BSTR;
        arguments[1].bstrVal = words;
        DISPPARAMS parameters{arguments, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO failure{};
        const HRESULT status =
            voice_->Invoke(speak_id_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                           &result, &failure, nullptr);
        VariantClear(&result);
        SysFreeString(words);
        if (failure.bstrSource != nullptr) SysFreeString(failure.bstrSource);
        if (failure.bstrDescription != nullptr) SysFreeString(failure.bstrDescription);
        if (failure.bstrHelpFile != nullptr) SysFreeString(failure.bstrHelpFile);
        // A failure the method reported itself comes back as DISP_E_EXCEPTION with its code.
        if (status == DISP_E_EXCEPTION && FAILED(failure.scode)) return failure.scode;
        return status;
    }

    IDispatch* voice_ = nullptr;
    DISPID speak_id_ = 0;
    bool com_initialised_ = false;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_sapi_speech() {
    return std::make_unique<SapiSpeech>();
}

}  // namespace moravel
