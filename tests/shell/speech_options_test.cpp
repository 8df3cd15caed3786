// The speech rate and voice rows of the options menu, over the SAPI backend (what SAPI is asked,
// through the seam in front of it), over a screen reader that keeps its own settings, and with
// nothing speaking; and the reporter preparing a voice its search finds during play.
#include "shell/speech_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "accessibility/screen_readers.h"
#include "accessibility/speech.h"
#include "shell/console.h"
#include "shell/menu.h"
#include "support/temp_dir.h"
#include "util/settings.h"

namespace moravel {
namespace {

using Lines = std::vector<std::string>;

// Writes down every rate, voice and line the backend asks of SAPI.
class SapiRecorder final : public SapiVoice {
  public:
    SapiRecorder(Lines& asked, std::vector<std::u16string> voices)
        : asked_(asked), voices_(std::move(voices)) {}

    long speak(const std::u16string& text, long) override {
        if (text.empty()) return 0;
        asked_.push_back("Speak " + utf8_from_utf16(text));
        return 0;
    }
    long set_rate(long rate) override {
        asked_.push_back("SetRate " + std::to_string(rate));
        return 0;
    }
    std::vector<std::u16string> voices() override { return voices_; }
    long set_voice(const std::u16string& description) override {
        asked_.push_back("SetVoice " + utf8_from_utf16(description));
        return 0;
    }

  private:
    Lines& asked_;
    std::vector<std::u16string> voices_;
};

// A screen reader, which keeps the player's own rate and voice: whatever is asked of it is
// written down, so that nothing may be.
class ScreenReaderStandIn final : public SpeechBackend {
  public:
    explicit ScreenReaderStandIn(Lines& asked) : asked_(asked) {}
    std::string name() const override { return "nvda"; }
    bool speak(std::string_view, bool) override { return true; }
    bool set_rate(int rate) override {
        asked_.push_back("rate " + std::to_string(rate));
        return true;
    }
    bool set_voice(std::string_view name) override {
        asked_.push_back("voice " + std::string(name));
        return true;
    }

  private:
    Lines& asked_;
};

std::size_t option_index(OptionRow row) {
    return static_cast<std::size_t>(std::find(std::begin(OPTION_ROWS), std::end(OPTION_ROWS), row) -
                                    std::begin(OPTION_ROWS));
}

struct SpeechOptionsTest : ::testing::Test {
    test::TempDir dir;
    Settings settings{dir.path() / "settings.json"};
    Lines asked;

    std::unique_ptr<SpeechBackend> sapi(std::vector<std::u16string> voices = {u"Zira", u"Hazel"}) {
        return create_sapi_speech(std::make_unique<SapiRecorder>(asked, std::move(voices)));
    }
    // The options menu on the row `row`, speaking through `reporter`.
    Menu options_at(OptionRow row, Reporter& reporter) {
        Menu menu = options_menu(settings, nullptr, &reporter);
        menu.move(static_cast<int>(option_index(row)));
        return menu;
    }
    double saved_rate() const { return Settings(settings.path).get(SPEECH_RATE_KEY); }
    std::string saved_voice() const { return Settings(settings.path).get_text(SPEECH_VOICE_KEY); }
};

TEST_F(SpeechOptionsTest, TheRowsFollowTheEffectsVolume) {
    EXPECT_EQ(option_index(OptionRow::SPEECH_RATE), option_index(OptionRow::EFFECTS_VOLUME) + 1);
    EXPECT_EQ(option_index(OptionRow::VOICE), option_index(OptionRow::SPEECH_RATE) + 1);
}

TEST_F(SpeechOptionsTest, LabelsSayTheValueOrWhyThereIsNone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {speech_rate_label(0, "sapi"), "Speech rate, 0"},
        {speech_rate_label(-3, "speechd"), "Speech rate, -3"},
        {speech_rate_label(10, "sapi"), "Speech rate, 10, fastest"},
        {speech_rate_label(-10, "speechd"), "Speech rate, -10, slowest"},
        {speech_rate_label(4, "nvda"), "Speech rate, set by your screen reader"},
        {speech_rate_label(4, "voiceover"), "Speech rate, set by your screen reader"},
        {speech_rate_label(4, "null"), "Speech rate, unavailable"},
        {voice_label("", {"Zira"}, "sapi"), "Voice, system default"},
        {voice_label("Zira", {"Zira"}, "sapi"), "Voice, Zira"},
        {voice_label("Hortense", {"Zira"}, "speechd"),
         "Voice, system default, Hortense is not installed"},
        {voice_label("Zira", {}, "uia"), "Voice, set by your screen reader"},
        {voice_label("Zira", {}, "null"), "Voice, unavailable"},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(label, expected);
}

// Each step goes to the voice at once, before the driver says the row's new label.
TEST_F(SpeechOptionsTest, TheRateRowSetsTheVoiceAndNamesItsEnds) {
    struct Case {
        int start;
        int step;
        std::string label;
        int rate;
    };
    const std::vector<Case> cases = {
        {0, +1, "Speech rate, 1", 1},
        {0, -1, "Speech rate, -1", -1},
        {9, +1, "Speech rate, 10, fastest", 10},
        {10, +1, "Speech rate, 10, fastest", 10},
        {-9, -1, "Speech rate, -10, slowest", -10},
        {-10, -1, "Speech rate, -10, slowest", -10},
        {10, -1, "Speech rate, 9", 9},
    };
    Reporter reporter(sapi());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        settings.set(SPEECH_RATE_KEY, c.start);
        Menu menu = options_at(OptionRow::SPEECH_RATE, reporter);
        asked.clear();
        EXPECT_EQ(menu.adjust_current(c.step), c.label);
        EXPECT_EQ(asked, Lines{"SetRate " + std::to_string(c.rate)});
        EXPECT_DOUBLE_EQ(saved_rate(), c.rate);
    }
}

TEST_F(SpeechOptionsTest, TheVoiceRowStepsRoundTheSystemDefaultAndEveryVoice) {
    Reporter reporter(sapi());
    reporter.out = nullptr;
    Menu menu = options_at(OptionRow::VOICE, reporter);
    EXPECT_EQ(menu.speak_current(), "Voice, system default");
    asked.clear();
    Lines said;
    for (const int step : {+1, +1, +1, -1, -1}) {
        said.push_back(*menu.adjust_current(step));
        reporter.say(said.back());
    }
    EXPECT_EQ(said, (Lines{"Voice, Zira", "Voice, Hazel", "Voice, system default", "Voice, Hazel",
                           "Voice, Zira"}));
    // Every label is spoken by the voice it names.
    EXPECT_EQ(asked,
              (Lines{"SetVoice Zira", "Speak Voice, Zira", "SetVoice Hazel", "Speak Voice, Hazel",
                     "SetVoice ", "Speak Voice, system default", "SetVoice Hazel",
                     "Speak Voice, Hazel", "SetVoice Zira", "Speak Voice, Zira"}));
    EXPECT_EQ(saved_voice(), "Zira");
}

// The saved voice was uninstalled since: the system's default speaks, and the setting keeps its
// name for the day the voice comes back; the row says so and steps on from the default.
TEST_F(SpeechOptionsTest, ASavedVoiceThatIsNotInstalledGivesTheDefaultAndIsKept) {
    settings.set(SPEECH_RATE_KEY, 3);
    settings.set_text(SPEECH_VOICE_KEY, "Hortense");
    std::unique_ptr<SpeechBackend> speech = sapi();
    apply_speech_settings(settings, *speech);
    EXPECT_EQ(asked, (Lines{"SetRate 3", "SetVoice "}));
    EXPECT_EQ(saved_voice(), "Hortense");

    Reporter reporter(std::move(speech));
    Menu menu = options_at(OptionRow::VOICE, reporter);
    EXPECT_EQ(menu.speak_current(), "Voice, system default, Hortense is not installed");
    EXPECT_EQ(menu.adjust_current(+1), "Voice, Zira");
    EXPECT_EQ(saved_voice(), "Zira");
}

// With no voice to step to, a step lands on the default it started from: the name stays.
TEST_F(SpeechOptionsTest, AStepWithNowhereToGoKeepsTheSavedVoice) {
    settings.set_text(SPEECH_VOICE_KEY, "Hortense");
    Reporter reporter(sapi({}));
    Menu menu = options_at(OptionRow::VOICE, reporter);
    asked.clear();
    EXPECT_EQ(menu.adjust_current(+1), "Voice, system default, Hortense is not installed");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(saved_voice(), "Hortense");
}

// A screen reader, or nothing speaking: both rows are there, say why they change nothing, and
// leave the settings and the reader alone.
TEST_F(SpeechOptionsTest, WithoutAVoiceOfTheGamesOwnTheRowsChangeNothing) {
    settings.set(SPEECH_RATE_KEY, 4);
    settings.set_text(SPEECH_VOICE_KEY, "Zira");
    Reporter reader(std::make_unique<ScreenReaderStandIn>(asked));
    Reporter silent(std::make_unique<NullSpeech>());
    const std::vector<std::pair<Reporter*, std::string>> cases = {
        {&reader, "set by your screen reader"}, {&silent, "unavailable"}};
    for (const auto& [reporter, why] : cases) {
        SCOPED_TRACE(why);
        apply_speech_settings(settings, reporter->speech());
        Menu menu = options_at(OptionRow::SPEECH_RATE, *reporter);
        EXPECT_EQ(menu.speak_current(), "Speech rate, " + why);
        EXPECT_EQ(menu.adjust_current(+1), "Speech rate, " + why);
        menu.move(1);
        EXPECT_EQ(menu.speak_current(), "Voice, " + why);
        EXPECT_EQ(menu.adjust_current(-1), "Voice, " + why);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_DOUBLE_EQ(saved_rate(), 4);
    EXPECT_EQ(saved_voice(), "Zira");
}

// The game's start: the backend in place is prepared at once; a search's find is prepared too
// (speechd_test.cpp, with a daemon that starts during play). Emptied, nothing is prepared again.
TEST_F(SpeechOptionsTest, TheReporterPreparesItsVoiceAtOnce) {
    settings.set(SPEECH_RATE_KEY, -2);
    settings.set_text(SPEECH_VOICE_KEY, "Hazel");
    Reporter reporter(sapi());
    reporter.out = nullptr;
    reporter.prepare_speech_with(
        [this](SpeechBackend& speech) { apply_speech_settings(settings, speech); });
    reporter.say("Main menu");
    reporter.prepare_speech_with({});
    EXPECT_EQ(asked, (Lines{"SetRate -2", "SetVoice Hazel", "Speak Main menu"}));
}

}  // namespace
}  // namespace moravel
