/*
 * Tests the VoiceOver module: its AppleScript escaping, its estimate of how long a text takes to
 * speak, and its speaking rules. For the rules, the fixture swaps the macOS side for a bridge of
 * lambdas that record each call in order. The fixture's flags and clock choose what the bridge
 * answers. SetUp installs this bridge before each test, and TearDown puts the platform bridge
 * back. A last test checks what a build off macOS reports.
 */
#include "accessibility/voiceover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravel {
namespace {

TEST(VoiceOver, EscapingDoublesBackslashesBeforeQuotingQuotes) {
    EXPECT_EQ(voiceover::escape_applescript("plain"), "plain");
    // Trace: a\b"c becomes a\\b\"c. The backslash is doubled, and the quote gets one backslash put
    // in front of it.
    EXPECT_EQ(voiceover::escape_applescript("a\\b\"c"), "a\\\\b\\\"c");
    // The backslash put in front of a quote is not doubled again.
    EXPECT_EQ(voiceover::escape_applescript("\"\\\""), "\\\"\\\\\\\"");
    EXPECT_EQ(voiceover::output_script("say \"hi\""),
              "tell application \"VoiceOver\" to output \"say \\\"hi\\\"\"");
}

// Six words give 2.0 s, and a mix of tabs, newlines and spaces splits words the same way. Both a
// single word and the empty text give 0.4 s.
TEST(VoiceOver, SpeechTimeEstimate) {
    EXPECT_DOUBLE_EQ(voiceover::speech_seconds("Paused"), 0.4);
    EXPECT_DOUBLE_EQ(voiceover::speech_seconds(""), 0.4);
    EXPECT_DOUBLE_EQ(voiceover::speech_seconds("one two three four five six"), 2.0);
    EXPECT_DOUBLE_EQ(voiceover::speech_seconds("  one\ttwo\n three  four five six "), 2.0);
}

// The macOS side replaced by a recording one, so the module's own rules can be checked anywhere.
class VoiceOverModule : public ::testing::Test {
  protected:
    void SetUp() override { install(true); }
    // The installed lambdas capture this fixture, so the platform bridge must be restored before
    // the fixture is destroyed.
    void TearDown() override { voiceover::use_bridge(voiceover::platform_bridge()); }

    void install(bool frameworks) {
        voiceover::Bridge bridge;
        // Counting each load lets a test show that the framework answer is kept and not asked for
        // again.
        bridge.load_frameworks = [this, frameworks] {
            ++loads;
            return frameworks;
        };
        bridge.run_script = [this](const std::string& script) {
            calls.push_back("script:" + script);
            return scripts_work;
        };
        // The return value tells the module whether an announcement could be posted; window_exists
        // stands for that.
        bridge.announce = [this](const std::string& text, int priority) {
            calls.push_back("announce:" + text + "@" + std::to_string(priority));
            return window_exists;
        };
        bridge.voiceover_enabled = [] { return true; };
        bridge.now = [this] { return clock; };
        voiceover::use_bridge(bridge);
    }

    std::vector<std::string> calls;
    int loads = 0;
    bool scripts_work = true;
    bool window_exists = true;
    double clock = 100.0;
};

TEST_F(VoiceOverModule, SpeaksThroughTheScriptAndEstimatesTheEnd) {
    EXPECT_TRUE(voiceover::speak("one two three four five six"));
    EXPECT_EQ(calls, std::vector<std::string>{
                         "script:tell application \"VoiceOver\" to output \"one two three four "
                         "five six\""});
    EXPECT_TRUE(voiceover::is_speaking());
    // The text was spoken at 100.0 and its estimate is 2.0 s, so it ends at 102.0. It is still
    // speaking at 101.9 but no longer at 102.0.
    clock = 101.9;
    EXPECT_TRUE(voiceover::is_speaking());
    clock = 102.0;
    EXPECT_FALSE(voiceover::is_speaking());
}

TEST_F(VoiceOverModule, InterruptCancelsFirstWithAnEmptyOutput) {
    // An interrupting line first outputs the empty text, which stops what VoiceOver is saying.
    EXPECT_TRUE(voiceover::speak("Paused", true));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "script:tell application \"VoiceOver\" to output \"\"",
                         "script:tell application \"VoiceOver\" to output \"Paused\""}));
    EXPECT_TRUE(voiceover::cancel());
    EXPECT_FALSE(voiceover::is_speaking());
}

TEST_F(VoiceOverModule, EmptyTextSendsNothingEvenWhenInterrupting) {
    EXPECT_FALSE(voiceover::speak("", true));
    EXPECT_FALSE(voiceover::speak(""));
    EXPECT_TRUE(calls.empty());
}

TEST_F(VoiceOverModule, WithoutAutomationRightsItAnnouncesInstead) {
    scripts_work = false;  // error -1743
    EXPECT_TRUE(voiceover::speak("Level 1"));
    // When the script fails, the same text is announced at priority 90, and speak still reports
    // success.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "script:tell application \"VoiceOver\" to output \"Level 1\"",
                         "announce:Level 1@90"}));
    EXPECT_TRUE(voiceover::is_speaking());
    window_exists = false;  // nothing to announce on either
    voiceover::shutdown();
    EXPECT_FALSE(voiceover::speak("Level 2"));
    EXPECT_FALSE(voiceover::is_speaking());
}

TEST_F(VoiceOverModule, FrameworksAreTriedOnceAndTheAnswerKept) {
    // This replaces the bridge that SetUp installed, so the frameworks never load for the rest of
    // this test.
    install(false);
    EXPECT_FALSE(voiceover::is_supported());
    EXPECT_FALSE(voiceover::speak("Main menu"));
    EXPECT_FALSE(voiceover::cancel());
    EXPECT_FALSE(voiceover::is_running());
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(calls.empty());
    // The backend's constructor refuses with SpeechUnavailable when the frameworks cannot load.
    EXPECT_THROW(VoiceOverSpeech(), SpeechUnavailable);
}

TEST_F(VoiceOverModule, TheBackendForwardsBrailleAsSpeechWithoutInterrupting) {
    VoiceOverSpeech speech;
    EXPECT_EQ(speech.name(), "voiceover");
    // Braille is sent through the same output script, with no empty output before it.
    EXPECT_TRUE(speech.braille("Options"));
    EXPECT_EQ(calls, std::vector<std::string>{
                         "script:tell application \"VoiceOver\" to output \"Options\""});
    EXPECT_TRUE(voiceover::is_running());
}

TEST(VoiceOverHere, UnavailableOffMacOS) {
#if !defined(__APPLE__)
    EXPECT_FALSE(voiceover::is_supported());
    EXPECT_FALSE(voiceover::speak("Main menu"));
    EXPECT_FALSE(voiceover::is_running());
    try {
        VoiceOverSpeech speech;
        FAIL();
    } catch (const SpeechUnavailable& error) {
        EXPECT_STREQ(error.what(), "VoiceOver output is unavailable");
    }
#endif
}

}  // namespace
}  // namespace moravel
