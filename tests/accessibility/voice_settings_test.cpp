// The game's own voice, the rate and voice the player chooses: what the SAPI backend asks of SAPI
// through the seam in front of it (tested on every system), and which kinds take them at all. The
// speech-dispatcher side runs against a real daemon in speechd_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "accessibility/screen_readers.h"
#include "accessibility/speech.h"

namespace moravel {
namespace {

// Writes down every call the backend makes of SAPI, answering each with `answer`.
class SapiRecorder final : public SapiVoice {
  public:
    SapiRecorder(std::vector<std::string>& asked, std::vector<std::u16string> voices,
                 long answer = 0)
        : asked_(asked), voices_(std::move(voices)), answer_(answer) {}

    long speak(const std::u16string& text, long flags) override {
        asked_.push_back("Speak " + utf8_from_utf16(text) + " " + std::to_string(flags));
        return 0;
    }
    long set_rate(long rate) override {
        asked_.push_back("SetRate " + std::to_string(rate));
        return answer_;
    }
    std::vector<std::u16string> voices() override { return voices_; }
    long set_voice(const std::u16string& description) override {
        asked_.push_back("SetVoice " + utf8_from_utf16(description));
        return answer_;
    }

  private:
    std::vector<std::string>& asked_;
    std::vector<std::u16string> voices_;
    long answer_;
};

const std::vector<std::u16string> WINDOWS_VOICES = {
    u"Microsoft Zira Desktop - English (United States)",
    u"Microsoft Hortense Desktop - Fran\u00E7ais (France)"};

TEST(SapiVoiceSettings, RateAndVoiceGoToSapiAsTheyAre) {
    std::vector<std::string> asked;
    auto sapi = create_sapi_speech(std::make_unique<SapiRecorder>(asked, WINDOWS_VOICES));
    EXPECT_EQ(sapi->voices(),
              (std::vector<std::string>{"Microsoft Zira Desktop - English (United States)",
                                        "Microsoft Hortense Desktop - Fran\xC3\xA7"
                                        "ais (France)"}));
    // SAPI's scale is the game's; beyond either end is the end.
    for (const int rate : {3, -7, 10, 25, -25}) EXPECT_TRUE(sapi->set_rate(rate)) << rate;
    EXPECT_TRUE(
        sapi->set_voice("Microsoft Hortense Desktop - Fran\xC3\xA7"
                        "ais (France)"));
    EXPECT_TRUE(sapi->set_voice(""));
    EXPECT_TRUE(sapi->speak("Voice, system default", true));
    EXPECT_EQ(asked, (std::vector<std::string>{"Speak  3", "SetRate 3", "SetRate -7", "SetRate 10",
                                               "SetRate 10", "SetRate -10",
                                               "SetVoice Microsoft Hortense Desktop - Fran\xC3\xA7"
                                               "ais (France)",
                                               "SetVoice ", "Speak Voice, system default 3"}));
}

// Wine's voice answers E_NOTIMPL, and a voice may refuse any call: not applied, never raised.
TEST(SapiVoiceSettings, AVoiceThatRefusesKeepsSpeakingAsItDid) {
    constexpr long NOT_IMPLEMENTED = static_cast<std::int32_t>(0x80004001U);
    std::vector<std::string> asked;
    auto sapi =
        create_sapi_speech(std::make_unique<SapiRecorder>(asked, WINDOWS_VOICES, NOT_IMPLEMENTED));
    EXPECT_FALSE(sapi->set_rate(4));
    EXPECT_FALSE(sapi->set_voice("Microsoft Zira Desktop - English (United States)"));
    EXPECT_TRUE(sapi->speak("Speech rate, 4"));
    sapi->close();
    EXPECT_FALSE(sapi->set_rate(4));
    EXPECT_TRUE(sapi->voices().empty());
}

// A seam that knows only how to speak: the calls it lacks are not implemented.
TEST(SapiVoiceSettings, ASeamWithoutTheCallsRefusesThem) {
    class SpeakOnly final : public SapiVoice {
      public:
        long speak(const std::u16string&, long) override { return 0; }
    };
    auto sapi = create_sapi_speech(std::make_unique<SpeakOnly>());
    EXPECT_FALSE(sapi->set_rate(1));
    EXPECT_FALSE(sapi->set_voice(""));
    EXPECT_TRUE(sapi->voices().empty());
}

TEST(VoiceSettings, OnlySapiAndSpeechDispatcherHaveAVoiceOfTheGamesOwn) {
    for (const char* kind : {"sapi", "speechd"}) EXPECT_TRUE(speech_kind_has_own_voice(kind));
    for (const char* kind : {"nvda", "nvda-rpc", "jaws", "zdsr", "uia", "voiceover", "null", ""})
        EXPECT_FALSE(speech_kind_has_own_voice(kind)) << kind;
    // The screen readers' backends, and the null one, take nothing.
    NullSpeech null;
    EXPECT_TRUE(null.voices().empty());
    EXPECT_FALSE(null.set_rate(5));
    EXPECT_FALSE(null.set_voice("Alder"));
}

TEST(Utf8FromUtf16, VoiceNamesFromWindowsReadAsUtf8) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"Zira", "Zira"},
        {u"Fran\u00E7ais \u20AC",
         "Fran\xC3\xA7"
         "ais \xE2\x82\xAC"},
        {u"\U0001F3A7", "\xF0\x9F\x8E\xA7"},
        // Unpaired surrogates, high then low, each become U+FFFD.
        {std::u16string(u"a") + char16_t(0xD83C) + u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {std::u16string(1, char16_t(0xDFA7)), "\xEF\xBF\xBD"},
    };
    for (const auto& [wide, narrow] : cases) {
        EXPECT_EQ(utf8_from_utf16(wide), narrow);
        if (narrow.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(utf16_from_utf8(narrow), wide);
        }
    }
}

}  // namespace
}  // namespace moravel
