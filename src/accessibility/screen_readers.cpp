// What the Windows readers' backends decide on their own, the same on every system: where
// Zhengdu's library is looked for, what UI Automation and SAPI are asked for each line. The calls
// into the systems themselves are in the *_windows.cpp files.
#include "accessibility/screen_readers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace moravel {

namespace fs = std::filesystem;

std::string zdsr_library_name(bool process_is_64_bit) {
    return process_is_64_bit ? "ZDSRAPI_x64.dll" : "ZDSRAPI.dll";
}

std::vector<fs::path> zdsr_search_folders(const fs::path& resource_root,
                                          const std::optional<fs::path>& reader_folder) {
    std::vector<fs::path> folders{resource_root / "zdsr"};
    if (reader_folder) folders.push_back(*reader_folder);
    return folders;
}

namespace {

class UiaSpeech final : public SpeechBackend {
  public:
    explicit UiaSpeech(std::unique_ptr<UiaNotifier> notifier) : notifier_(std::move(notifier)) {}

    std::string name() const override { return "uia"; }

    // The reader decides how to queue what it is told; an interrupting line asks it to say this
    // one at once. UI Automation has no way to stop speech, so cancel stays the base's.
    bool speak(std::string_view text, bool interrupt = false) override {
        if (!notifier_) return false;
        return notifier_->notify(utf16_from_utf8(text),
                                 interrupt ? UIA_PROCESSING_IMPORTANT_ALL : UIA_PROCESSING_ALL);
    }

    void close() override { notifier_.reset(); }

  private:
    std::unique_ptr<UiaNotifier> notifier_;
};

// An HRESULT is 32 bits wide, whatever the width of long.
std::string hresult_text(long result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(result));
    return text;
}

class SapiSpeech final : public SpeechBackend {
  public:
    explicit SapiSpeech(std::unique_ptr<SapiVoice> voice) : voice_(std::move(voice)) {
        // A voice that exists but cannot speak (Wine's answers E_NOTIMPL) is no speech: the
        // factory goes on to the next kind. Purging nothing is silent on a voice that works.
        const long status = voice_->speak({}, SAPI_SPEAK_ASYNC | SAPI_PURGE_BEFORE_SPEAK);
        if (status < 0) {
            throw SpeechUnavailable("SAPI.SpVoice cannot speak (" + hresult_text(status) + ")");
        }
    }

    std::string name() const override { return "sapi"; }

    // True without looking at the voice's answer, which the voice gives before it has spoken;
    // a failure to take the line is raised.
    bool speak(std::string_view text, bool interrupt = false) override {
        call(utf16_from_utf8(text),
             interrupt ? SAPI_SPEAK_ASYNC | SAPI_PURGE_BEFORE_SPEAK : SAPI_SPEAK_ASYNC);
        return true;
    }

    bool cancel() override {
        call({}, SAPI_SPEAK_ASYNC | SAPI_PURGE_BEFORE_SPEAK);
        return true;
    }

    // The voice speaks one line at a time here: every line that follows one heard whole waits
    // in the reporter, so the voice's state is that line's.
    std::optional<bool> still_speaking() override {
        return voice_ ? voice_->speaking() : std::nullopt;
    }

    void close() override { voice_.reset(); }

    std::vector<std::string> voices() override {
        std::vector<std::string> names;
        if (!voice_) return names;
        for (const std::u16string& description : voice_->voices())
            names.push_back(utf8_from_utf16(description));
        return names;
    }

    // The game's scale is SAPI's own.
    bool set_rate(int rate) override {
        if (!voice_) return false;
        return voice_->set_rate(std::clamp<long>(rate, SAPI_RATE_SLOWEST, SAPI_RATE_FASTEST)) >= 0;
    }

    bool set_voice(std::string_view name) override {
        return voice_ && voice_->set_voice(utf16_from_utf8(name)) >= 0;
    }

  private:
    void call(const std::u16string& text, long flags) {
        if (!voice_) return;
        const long status = voice_->speak(text, flags);
        if (status < 0) {
            throw std::runtime_error("SAPI could not speak (" + hresult_text(status) + ")");
        }
    }

    std::unique_ptr<SapiVoice> voice_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_uia_speech(bool screen_reader_running,
                                                 std::unique_ptr<UiaNotifier> notifier) {
    if (!screen_reader_running) {
        throw SpeechUnavailable("the system reports no screen reader for UI Automation");
    }
    if (!notifier) {
        throw SpeechUnavailable("UI Automation cannot raise notifications on this system");
    }
    return std::make_unique<UiaSpeech>(std::move(notifier));
}

std::unique_ptr<SpeechBackend> create_sapi_speech(std::unique_ptr<SapiVoice> voice) {
    if (!voice) throw SpeechUnavailable("SAPI.SpVoice could not be created");
    return std::make_unique<SapiSpeech>(std::move(voice));
}

}  // namespace moravel
