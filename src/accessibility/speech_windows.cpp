// SAPI 5, the speech every Windows has, through its automation object "SAPI.SpVoice". What the
// backend asks of the voice is decided in screen_readers.cpp; this is the voice itself. Lines go
// through the automation interface; the rate and the voice through the same object's ISpVoice.
#include "accessibility/com_dispatch_windows.h"
//
#include <sapi.h>

#include <functional>
#include <string_view>

#include "accessibility/screen_readers.h"
#include "accessibility/speech.h"

namespace moravel {

namespace {

// One reference to a COM interface, released when it goes.
template <typename Interface>
class ComReference {
  public:
    ComReference() = default;
    explicit ComReference(void* held) : held_(static_cast<Interface*>(held)) {}
    ~ComReference() {
        if (held_ != nullptr) held_->Release();
    }
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;

    Interface* operator->() const { return held_; }
    Interface* get() const { return held_; }
    void** out() { return reinterpret_cast<void**>(&held_); }

  private:
    Interface* held_ = nullptr;
};

// Calls `visit` with each installed voice's token and description, in the system's order, until
// it returns true. A token whose description cannot be read is passed over.
HRESULT each_voice(const std::function<bool(ISpObjectToken*, std::u16string_view)>& visit) {
    ComReference<ISpObjectTokenCategory> category;
    HRESULT status = CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ISpObjectTokenCategory, category.out());
    if (SUCCEEDED(status)) status = category->SetId(SPCAT_VOICES, FALSE);
    ComReference<IEnumSpObjectTokens> tokens;
    if (SUCCEEDED(status)) {
        status = category->EnumTokens(nullptr, nullptr,
                                      reinterpret_cast<IEnumSpObjectTokens**>(tokens.out()));
    }
    ULONG count = 0;
    if (SUCCEEDED(status)) status = tokens->GetCount(&count);
    for (ULONG i = 0; SUCCEEDED(status) && i < count; ++i) {
        ComReference<ISpObjectToken> token;
        if (FAILED(tokens->Item(i, reinterpret_cast<ISpObjectToken**>(token.out())))) continue;
        // The token's default value is its description.
        LPWSTR description = nullptr;
        if (FAILED(token->GetStringValue(nullptr, &description)) || description == nullptr)
            continue;
        const std::u16string name(reinterpret_cast<const char16_t*>(description));
        CoTaskMemFree(description);
        if (visit(token.get(), name)) break;
    }
    return status;
}

class SpVoice final : public SapiVoice {
  public:
    SpVoice()
        : voice_(L"SAPI.SpVoice"),
          speak_(voice_.method(L"Speak")),
          native_(voice_.query(IID_ISpVoice)) {}

    long speak(const std::u16string& text, long flags) override {
        return voice_.call(speak_, {text, flags});
    }

    // ISpVoice::GetStatus, through the same object's own interface.
    std::optional<bool> speaking() override {
        if (native_.get() == nullptr) return std::nullopt;
        SPVOICESTATUS status{};
        if (FAILED(native_->GetStatus(&status, nullptr))) return std::nullopt;
        return status.dwRunningState != SPRS_DONE;
    }

    long set_rate(long rate) override {
        return native_.get() != nullptr ? native_->SetRate(rate) : E_NOINTERFACE;
    }

    std::vector<std::u16string> voices() override {
        std::vector<std::u16string> names;
        each_voice([&names](ISpObjectToken*, std::u16string_view name) {
            names.emplace_back(name);
            return false;
        });
        return names;
    }

    long set_voice(const std::u16string& description) override {
        if (native_.get() == nullptr) return E_NOINTERFACE;
        if (description.empty()) return native_->SetVoice(nullptr);
        HRESULT status = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        each_voice([&](ISpObjectToken* token, std::u16string_view name) {
            if (name != description) return false;
            status = native_->SetVoice(token);
            return true;
        });
        return status;
    }

  private:
    DispatchObject voice_;
    DISPID speak_;
    // Released before the automation object, which ends the thread's COM last.
    ComReference<ISpVoice> native_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_sapi_speech() {
    return create_sapi_speech(std::make_unique<SpVoice>());
}

}  // namespace moravel
