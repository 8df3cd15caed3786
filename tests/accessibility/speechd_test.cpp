// The speech-dispatcher backend against a real daemon of the test's own (support/speech_daemon.h),
// what arrived read from the daemon's own log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/speech.h"
#include "shell/console.h"
#include "shell/menu.h"
#include "shell/speech_options.h"
#include "support/scoped_env.h"
#include "support/speech_daemon.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/settings.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

class SpeechDispatcher : public ::testing::Test {
  protected:
    test::TempDir dir_;
    test::SpeechDaemon daemon_{dir_.path()};
};

TEST_F(SpeechDispatcher, TextsArriveInOrderAsPriorityText) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    test::ScopedEnv forced("MORAVEL_SPEECH", std::nullopt);
    // The platform's order finds the daemon first.
    std::unique_ptr<SpeechBackend> speech = create_speech();
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->speak("Main menu"));
    EXPECT_TRUE(speech->speak("Start a new game"));
    EXPECT_TRUE(speech->speak("Caf\xC3\xA9, level 2"));
    EXPECT_FALSE(speech->braille("Main menu"));
    speech->close();
    EXPECT_EQ(
        daemon_.queued_at_least(3),
        (std::vector<std::string>{"Main menu/3", "Start a new game/3", "Caf\xC3\xA9, level 2/3"}));
}

TEST_F(SpeechDispatcher, InterruptCancelsBeforeTheNextText) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->speak("Level one. The cellar."));
    EXPECT_TRUE(speech->speak("Paused", true));
    EXPECT_TRUE(speech->cancel());
    speech->close();
    ASSERT_EQ(daemon_.queued_at_least(2),
              (std::vector<std::string>{"Level one. The cellar./3", "Paused/3"}));
    // The daemon saw the client's CANCEL between the two texts, and once more at the end.
    const std::string log = daemon_.log();
    const size_t first = log.find("|Level one. The cellar.|");
    const size_t cancel = log.find("CANCEL SELF", first);
    const size_t second = log.find("|Paused|");
    ASSERT_NE(cancel, std::string::npos) << log;
    EXPECT_LT(first, cancel);
    EXPECT_LT(cancel, second);
    EXPECT_NE(log.find("CANCEL SELF", second), std::string::npos);
}

TEST(SpeechDispatcherAbsent, CreationFallsThroughToNull) {
    test::TempDir dir;
    test::ScopedEnv address("SPEECHD_ADDRESS",
                            "unix_socket:" + (dir.path() / "nobody.sock").string());
    test::ScopedEnv forced("MORAVEL_SPEECH", std::nullopt);
    EXPECT_THROW(create_speech_kind("speechd"), SpeechUnavailable);
    EXPECT_EQ(create_speech("speechd")->name(), "null");
    EXPECT_EQ(create_speech()->name(), "null");
    // No daemon was started on that address in its place.
    EXPECT_FALSE(fs::exists(dir.path() / "nobody.sock"));
}

TEST_F(SpeechDispatcher, ARestartedDaemonGetsTheNextLine) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->speak("Before the restart"));
    ASSERT_EQ(daemon_.queued_at_least(1), (std::vector<std::string>{"Before the restart/3"}));

    daemon_.stop();
    // Nobody listens: the line is lost, and so is the reconnection it tries.
    EXPECT_FALSE(speech->speak("While it is down", true));
    daemon_.start();
    ASSERT_TRUE(daemon_.ready());
    EXPECT_TRUE(speech->speak("After the restart", true));
    EXPECT_TRUE(speech->speak("And the line after"));
    speech->close();
    EXPECT_EQ(daemon_.queued_at_least(3),
              (std::vector<std::string>{"Before the restart/3", "After the restart/3",
                                        "And the line after/3"}));
    // The lines after the restart reached the new daemon.
    const std::string log = daemon_.log();
    const size_t restarted = log.rfind("Speech Dispatcher started");
    EXPECT_LT(restarted, log.find("|After the restart|"));
}

TEST_F(SpeechDispatcher, TheReporterPicksUpADaemonStartedAfterIt) {
    daemon_.stop();
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    test::ScopedEnv forced("MORAVEL_SPEECH", std::nullopt);
    double now = 100.0;
    SpeechSearch search = platform_speech_search();
    search.now = [&now] { return now; };
    Reporter reporter(create_speech());
    reporter.out = nullptr;
    reporter.search_speech_with(search);
    ASSERT_EQ(reporter.backend(), "null");

    daemon_.start();
    ASSERT_TRUE(daemon_.ready());
    reporter.say("Too soon to look again");
    EXPECT_EQ(reporter.backend(), "null");
    now += SPEECH_SEARCH_INTERVAL;
    reporter.say("Main menu");
    ASSERT_EQ(reporter.backend(), "speechd");
    reporter.say("Options");
    EXPECT_EQ(daemon_.queued_at_least(2), (std::vector<std::string>{"Main menu/3", "Options/3"}));
}

// The daemon reports when each message has been spoken (its dummy module "speaks" a line in
// about 0.1 s). A line that informs holds the next one until that report: the daemon's log shows
// the warning's end before the cancel that the menu row brings, never the other way round. The
// reporter's clock stands still, so nothing but the report can end the hold.
TEST_F(SpeechDispatcher, AnInformingLineIsHeardWholeBeforeTheNextInterruptingOne) {
    ASSERT_TRUE(daemon_.ready());
    test::ScopedEnv address("SPEECHD_ADDRESS", daemon_.address());
    VirtualClock clock;
    Reporter reporter(create_speech("speechd"));
    ASSERT_EQ(reporter.backend(), "speechd");
    reporter.out = nullptr;
    reporter.time_with(&clock);
    reporter.say_whole("Warning. Output is going to Loopback.");
    reporter.say("Main menu. Start the game");
    EXPECT_EQ(daemon_.queued_at_least(1),
              (std::vector<std::string>{"Warning. Output is going to Loopback./3"}));
    // Waiting for the condition, as the frame loop would, tick by tick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reporter.holding() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reporter.tick();
    }
    ASSERT_FALSE(reporter.holding());
    ASSERT_EQ(daemon_.queued_at_least(2),
              (std::vector<std::string>{"Warning. Output is going to Loopback./3",
                                        "Main menu. Start the game/3"}));
    reporter.speech().close();
    const std::string log = daemon_.log();
    const size_t warning = log.find("|Warning. Output is going to Loopback.|");
    const size_t ended = log.find("while speaking: |702 END", warning);
    const size_t cancel = log.find("CANCEL SELF", warning);
    const size_t menu = log.find("|Main menu. Start the game|");
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_LT(ended, cancel);
    EXPECT_LT(cancel, menu);
}

TEST(SpeechDispatcherAbsent, ASearchNeverStartsTheUsersDaemon) {
    test::TempDir dir;
    // The user's default socket, where speech-dispatcher would be started on demand.
    test::ScopedEnv address("SPEECHD_ADDRESS", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    test::ScopedEnv home("HOME", dir.path().string());
    EXPECT_THROW(create_speech_kind("speechd", SpeechStart::NEVER_START), SpeechUnavailable);
    EXPECT_FALSE(fs::exists(dir.path() / "speech-dispatcher"));
}

// The game's own voice: a daemon whose synthesizer offers three voices and writes down the
// voice and rate (speech-dispatcher's scale, ten to the game's step) of every message it says.
class SpeechDispatcherVoices : public ::testing::Test {
  protected:
    using Lines = std::vector<std::string>;

    void SetUp() override { ASSERT_TRUE(daemon_.ready()); }

    // Says `text` and waits until the synthesizer said it: an interrupting line could otherwise
    // cut off the one before it inside the daemon.
    void say_and_wait(Reporter& reporter, const std::string& text) {
        const size_t before = daemon_.synthesized().size();
        reporter.say(text);
        daemon_.synthesized_at_least(before + 1);
    }

    test::TempDir dir_;
    test::SpeechDaemon daemon_{dir_.path(), {"Alder", "Birch", "C\xC3\xA9line"}};
    test::ScopedEnv address_{"SPEECHD_ADDRESS", daemon_.address()};
    test::ScopedEnv forced_{"MORAVEL_SPEECH", std::nullopt};
    const std::string default_ = test::SpeechDaemon::STANDIN_DEFAULT_VOICE;
};

TEST_F(SpeechDispatcherVoices, RateAndVoiceReachTheSynthesizer) {
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_EQ(speech->voices(), (Lines{"Alder", "Birch", "C\xC3\xA9line"}));
    // Each line is said before the next is sent: a waiting line of priority text gives way to
    // a newer one.
    const auto say = [&](const std::string& text) {
        const size_t before = daemon_.synthesized().size();
        EXPECT_TRUE(speech->speak(text));
        daemon_.synthesized_at_least(before + 1);
    };
    say("At first");
    EXPECT_TRUE(speech->set_rate(5));
    EXPECT_TRUE(speech->set_voice("Birch"));
    say("Faster, as Birch");
    EXPECT_TRUE(speech->set_rate(-30));
    EXPECT_TRUE(speech->set_voice("C\xC3\xA9line"));
    say("Slowest");
    // Back to the default takes a new connection, which keeps the rate.
    EXPECT_TRUE(speech->set_voice(""));
    say("The default voice again");
    EXPECT_EQ(daemon_.synthesized(),
              (Lines{default_ + "|0|At first", "Birch|50|Faster, as Birch",
                     "C\xC3\xA9line|-100|Slowest", default_ + "|-100|The default voice again"}));
    // The daemon's log shows what the game asked for.
    const std::string log = daemon_.log();
    EXPECT_NE(log.find("SET SELF RATE 50"), std::string::npos) << log;
    EXPECT_NE(log.find("SET SELF SYNTHESIS_VOICE Birch"), std::string::npos);
}

// The player's language reaches the daemon in its own spelling, and a named voice stays the one
// heard.
TEST_F(SpeechDispatcherVoices, TheLanguageIsAskedForAndANamedVoiceKept) {
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->set_voice("Birch"));
    EXPECT_TRUE(speech->set_language("pt_BR"));
    const size_t before = daemon_.synthesized().size();
    EXPECT_TRUE(speech->speak("Bom dia"));
    daemon_.synthesized_at_least(before + 1);
    EXPECT_EQ(daemon_.synthesized().back(), "Birch|0|Bom dia");
    const std::string log = daemon_.log();
    EXPECT_NE(log.find("SET SELF LANGUAGE pt-br"), std::string::npos) << log;
}

TEST_F(SpeechDispatcherVoices, ARestartedDaemonHearsTheRateAndVoiceAgain) {
    std::unique_ptr<SpeechBackend> speech = create_speech("speechd");
    ASSERT_EQ(speech->name(), "speechd");
    EXPECT_TRUE(speech->set_rate(3));
    EXPECT_TRUE(speech->set_voice("Alder"));
    EXPECT_TRUE(speech->speak("Before the restart"));
    ASSERT_EQ(daemon_.synthesized_at_least(1), (Lines{"Alder|30|Before the restart"}));
    daemon_.stop();
    daemon_.start();
    ASSERT_TRUE(daemon_.ready());
    EXPECT_TRUE(speech->speak("After the restart", true));
    EXPECT_EQ(daemon_.synthesized_at_least(2),
              (Lines{"Alder|30|Before the restart", "Alder|30|After the restart"}));
}

// In the options menu, each step's label is heard at the new rate and in the new voice; the
// voice row goes round past either end.
TEST_F(SpeechDispatcherVoices, AnOptionsRowIsHeardAtItsNewRateAndInItsNewVoice) {
    Settings settings(dir_.path() / "settings.json");
    Reporter reporter(create_speech("speechd"));
    reporter.out = nullptr;
    ASSERT_EQ(reporter.backend(), "speechd");
    Menu menu = options_menu(settings, nullptr, &reporter);
    const auto rate_row =
        std::find(std::begin(OPTION_ROWS), std::end(OPTION_ROWS), OptionRow::SPEECH_RATE) -
        std::begin(OPTION_ROWS);
    menu.move(static_cast<int>(rate_row));
    say_and_wait(reporter, *menu.adjust_current(+1));
    say_and_wait(reporter, *menu.adjust_current(+1));
    say_and_wait(reporter, menu.move(1));
    for (const int step : {+1, -1, -1}) say_and_wait(reporter, *menu.adjust_current(step));
    EXPECT_EQ(
        daemon_.synthesized(),
        (Lines{default_ + "|10|Speech rate, 1", default_ + "|20|Speech rate, 2",
               default_ + "|20|Voice, system default", "Alder|20|Voice, Alder",
               default_ + "|20|Voice, system default", "C\xC3\xA9line|20|Voice, C\xC3\xA9line"}));
    const Settings saved(settings.path);
    EXPECT_DOUBLE_EQ(saved.get(SPEECH_RATE_KEY), 2.0);
    EXPECT_EQ(saved.get_text(SPEECH_VOICE_KEY), "C\xC3\xA9line");
}

// The game started before the daemon: the reporter's search finds it during play, and its first
// line already has the player's rate and voice; a saved voice not installed gives the default
// and stays saved.
TEST_F(SpeechDispatcherVoices, ADaemonFoundDuringPlaySpeaksWithThePlayersRateAndVoice) {
    Settings settings(dir_.path() / "settings.json");
    settings.set(SPEECH_RATE_KEY, -4);
    settings.set_text(SPEECH_VOICE_KEY, "Birch");
    daemon_.stop();
    double now = 100.0;
    SpeechSearch search = platform_speech_search();
    search.now = [&now] { return now; };
    Reporter reporter(create_speech("null"));
    reporter.out = nullptr;
    reporter.search_speech_with(search);
    reporter.prepare_speech_with(
        [&settings](SpeechBackend& speech) { apply_speech_settings(settings, speech); });
    daemon_.start();
    ASSERT_TRUE(daemon_.ready());
    now += SPEECH_SEARCH_INTERVAL;
    say_and_wait(reporter, "Main menu");
    ASSERT_EQ(reporter.backend(), "speechd");
    settings.set_text(SPEECH_VOICE_KEY, "Dogwood");
    apply_speech_settings(settings, reporter.speech());
    say_and_wait(reporter, "Options");
    EXPECT_EQ(daemon_.synthesized(), (Lines{"Birch|-40|Main menu", default_ + "|-40|Options"}));
    EXPECT_EQ(Settings(settings.path).get_text(SPEECH_VOICE_KEY), "Dogwood");
}

}  // namespace
}  // namespace moravel
