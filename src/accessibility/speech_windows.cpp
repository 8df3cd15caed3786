// SAPI 5, the speech every Windows has, through its automation object "SAPI.SpVoice". What the
// backend asks of the voice is decided in screen_readers.cpp; this is the voice itself.
#include "accessibility/com_dispatch_windows.h"
//
#include <sapi.h>

#include "accessibility/screen_readers.h"
#include "accessibility/speech.h"

namespace moravel {

namespace {

class SpVoice final : public SapiVoice {
  public:
    SpVoice() : voice_(L"SAPI.SpVoice"), speak_(voice_.method(L"Speak")) {}

    long speak(const std::u16string& text, long flags) override {
        return voice_.call(speak_, {text, flags});
    }

    // ISpVoice::GetStatus, through the same object's own interface.
    std::optional<bool> speaking() override {
        ISpVoice* voice = nullptr;
        if (FAILED(voice_.query(__uuidof(ISpVoice), reinterpret_cast<void**>(&voice))) ||
            voice == nullptr) {
            return std::nullopt;
        }
        SPVOICESTATUS status{};
        const HRESULT result = voice->GetStatus(&status, nullptr);
        voice->Release();
        if (FAILED(result)) return std::nullopt;
        return status.dwRunningState != SPRS_DONE;
    }

  private:
    DispatchObject voice_;
    DISPID speak_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_sapi_speech() {
    return create_sapi_speech(std::make_unique<SpVoice>());
}

}  // namespace moravel
