// JAWS through its automation object "FreedomSci.JawsApi", used only while JAWS runs: the object
// can be registered (and created) long after JAWS was closed, and then swallows every line.
#include "accessibility/com_dispatch_windows.h"
//
#include "accessibility/screen_readers.h"

namespace moravel {

namespace {

// JAWS's main window; it exists exactly while JAWS runs.
bool jaws_running() {
    return FindWindowW(L"JFWUI2", nullptr) != nullptr;
}

class JawsSpeech final : public SpeechBackend {
  public:
    JawsSpeech()
        : jaws_(L"FreedomSci.JawsApi"),
          say_string_(jaws_.method(L"SayString")),
          stop_speech_(jaws_.method(L"StopSpeech")),
          run_function_(jaws_.method(L"RunFunction")) {}

    std::string name() const override { return "jaws"; }

    // SayString's flush flag drops what JAWS still has queued; StopSpeech first also cuts the
    // line it is saying.
    bool speak(std::string_view text, bool interrupt = false) override {
        if (!jaws_running()) return false;
        if (interrupt) jaws_.call(stop_speech_, {});
        bool said = false;
        const HRESULT status = jaws_.call(say_string_, {utf16_from_utf8(text), interrupt}, &said);
        return SUCCEEDED(status) && said;
    }

    // JAWS's script function BrailleString shows a text; it takes it as a quoted literal, in which
    // a double quote cannot stand, so those become single quotes.
    bool braille(std::string_view text) override {
        if (!jaws_running()) return false;
        std::u16string literal = utf16_from_utf8(text);
        for (char16_t& unit : literal) {
            if (unit == u'"') unit = u'\'';
        }
        bool shown = false;
        const HRESULT status =
            jaws_.call(run_function_, {u"BrailleString(\"" + literal + u"\")"}, &shown);
        return SUCCEEDED(status) && shown;
    }

    bool cancel() override {
        if (!jaws_running()) return false;
        return SUCCEEDED(jaws_.call(stop_speech_, {}));
    }

  private:
    DispatchObject jaws_;
    DISPID say_string_;
    DISPID stop_speech_;
    DISPID run_function_;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_jaws_speech() {
    if (!jaws_running()) throw SpeechUnavailable("JAWS is not running");
    return std::make_unique<JawsSpeech>();
}

}  // namespace moravel
