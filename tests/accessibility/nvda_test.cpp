// The NVDA backend against a library of ours with the controller client's four entry points.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "accessibility/speech.h"
#include "shell/console.h"
#include "util/dynamic_library.h"
#include "util/host.h"

namespace moravel {
namespace {

// A real library without the four entry points.
constexpr const char* NOT_THE_CLIENT = WINDOWS ? "kernel32.dll" : "libm.so.6";

// The fixture library, opened a second time by the test: the loader hands back the same copy
// the backend uses, so the test sets its answers and reads what it was called with.
class NvdaClient : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture_.emplace(NVDA_CLIENT_FIXTURE);
        set_ = fixture_->function<void (*)(unsigned long, unsigned long)>("fixture_set");
        calls_ = fixture_->function<const char* (*)()>("fixture_calls");
        clear_ = fixture_->function<void (*)()>("fixture_clear");
        ASSERT_TRUE(set_ && calls_ && clear_);
        set_(0, 0);
        clear_();
    }
    std::string calls() const { return calls_(); }

    std::optional<DynamicLibrary> fixture_;
    void (*set_)(unsigned long, unsigned long) = nullptr;
    const char* (*calls_)() = nullptr;
    void (*clear_)() = nullptr;
};

TEST_F(NvdaClient, NotRunningFailsCreation) {
    set_(1, 0);
    try {
        NvdaSpeech speech(NVDA_CLIENT_FIXTURE);
        FAIL() << "created without NVDA";
    } catch (const SpeechUnavailable& error) {
        EXPECT_STREQ(error.what(), "NVDA is not running");
    }
    EXPECT_EQ(calls(), "test");
}

TEST_F(NvdaClient, SpeaksUtf16CancellingFirstWhenInterrupting) {
    NvdaSpeech speech(NVDA_CLIENT_FIXTURE);
    EXPECT_EQ(speech.name(), "nvda");
    EXPECT_EQ(speech.library_path(), NVDA_CLIENT_FIXTURE);
    EXPECT_TRUE(speech.speak("Main menu"));
    EXPECT_TRUE(speech.speak("Caf\xC3\xA9 \xE2\x82\xAC", true));
    EXPECT_TRUE(speech.braille("Options"));
    EXPECT_TRUE(speech.cancel());
    EXPECT_EQ(calls(),
              "test|speak:Main menu|cancel|speak:Caf\\u00E9 \\u20AC|braille:Options|cancel");
}

TEST_F(NvdaClient, TrueOnlyOnStatusZero) {
    NvdaSpeech speech(NVDA_CLIENT_FIXTURE);
    set_(0, 1717);  // NVDA quit during play: the RPC server is gone
    EXPECT_FALSE(speech.speak("Level 1"));
    EXPECT_FALSE(speech.braille("Level 1"));
    EXPECT_FALSE(speech.cancel());
    set_(0, 0);
    speech.close();
    EXPECT_FALSE(speech.speak("after close"));
    EXPECT_EQ(calls(), "test|speak:Level 1|braille:Level 1|cancel");
}

// The game started before NVDA: the reporter falls back to the null backend, and finds NVDA at
// the first line of a search after NVDA started; NVDA quitting and starting again is found
// the same way.
TEST_F(NvdaClient, TheReporterFindsNvdaStartedAfterTheGame) {
    set_(1, 0);
    double now = 0.0;
    int searches = 0;
    Reporter reporter(std::make_unique<NullSpeech>());
    reporter.out = nullptr;
    reporter.search_speech_with({{"nvda", "sapi", "null"},
                                 [&searches](const std::string& kind) {
                                     ++searches;
                                     if (kind != "nvda") throw SpeechUnavailable("not here");
                                     return std::make_unique<NvdaSpeech>(NVDA_CLIENT_FIXTURE);
                                 },
                                 [&now] { return now; }});
    struct Line {
        double at;
        const char* text;
        unsigned long running;  // what testIfRunning answers from then on
        unsigned long status;   // what the other calls answer
        const char* backend;    // the reporter's backend after the line
        int searches;           // searches so far
    };
    const Line lines[] = {
        {1.0, "Main menu", 1, 0, "null", 0},    // too soon after starting
        {5.0, "Level list", 1, 0, "null", 1},   // NVDA not running yet (SAPI is never retried)
        {6.0, "Level 1", 0, 0, "null", 1},      // NVDA runs, but the last search was 1 s ago
        {10.0, "Level 2", 0, 0, "nvda", 2},     // found: this line goes to NVDA
        {11.0, "Level 3", 0, 0, "nvda", 2},     // speaking: no search
        {12.0, "Paused", 0, 1717, "nvda", 2},   // NVDA quit; the last search was 2 s ago
        {15.0, "Resumed", 1, 1717, "nvda", 3},  // a search finds nothing better yet
        {20.0, "Options", 0, 0, "nvda", 3},     // back: the old handle speaks again
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        now = line.at;
        set_(line.running, line.status);
        reporter.say(line.text);
        EXPECT_EQ(reporter.backend(), line.backend);
        EXPECT_EQ(searches, line.searches);
    }
    EXPECT_EQ(calls(),
              "test|test|cancel|speak:Level 2|cancel|speak:Level 3|cancel|speak:Paused|"
              "cancel|speak:Resumed|test|cancel|speak:Options");
}

TEST(Nvda, ALibraryThatIsMissingOrNotTheClientFailsCreation) {
    EXPECT_THROW(NvdaSpeech("/nonexistent/nvdaControllerClient64.dll"), SpeechUnavailable);
    EXPECT_THROW(NvdaSpeech speech(NOT_THE_CLIENT), SpeechUnavailable);
}

TEST(Nvda, TheFailureNamesTheLibraryAndWhatWasMissing) {
    const std::string missing = "/nonexistent/nvdaControllerClient64.dll";
    try {
        NvdaSpeech speech(missing);
        FAIL() << "created from a missing library";
    } catch (const SpeechUnavailable& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("could not load " + missing + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), ("could not load " + missing + ": ").size()) << text;
    }
    try {
        NvdaSpeech speech(NOT_THE_CLIENT);
        FAIL() << "created from " << NOT_THE_CLIENT;
    } catch (const SpeechUnavailable& error) {
        EXPECT_STREQ(error.what(), "the NVDA controller client lacks nvdaController_testIfRunning");
    }
}

}  // namespace
}  // namespace moravel
