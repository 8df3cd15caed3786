// Lines heard whole: a line that informs holds the lines said after it until the backend reports
// its end or, where the backend cannot tell, for an estimate from its length, on the clock the
// reporter is given; a key press ends the wait. Printing and the history never wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/screen_readers.h"
#include "shell/console.h"
#include "util/clock.h"

namespace moravel {
namespace {

// 30 characters: held 2 s at 15 characters a second.
const std::string WARNING = "Warning. Your disk is full....";

// A reporter speaking into a NullSpeech on a virtual clock, with a console in memory and what
// its observer hears.
struct Held {
    Held() : reporter(std::make_unique<NullSpeech>()) {
        reporter.out = console;
        reporter.time_with(&clock);
        reporter.observer = [this](std::string_view kind, std::string_view text) {
            heard.push_back(std::string(kind) + ": " + std::string(text));
        };
    }
    ~Held() { std::fclose(console); }
    const std::vector<std::string>& spoken() {
        return dynamic_cast<NullSpeech&>(reporter.speech()).spoken;
    }
    // Ticks the reporter as the frame loop does, at 120 frames a second, until `count` lines
    // were spoken (or 10 s passed): the time then.
    double run_until_spoken(std::size_t count) {
        while (spoken().size() < count && clock.now() < 10.0) {
            clock.tick(120.0);
            reporter.tick();
        }
        return clock.now();
    }
    std::string printed() {
        std::fflush(console);
        std::rewind(console);
        std::string text;
        for (int c = std::fgetc(console); c != EOF; c = std::fgetc(console)) text += char(c);
        return text;
    }

    std::FILE* console = std::tmpfile();
    VirtualClock clock;
    Reporter reporter;
    std::vector<std::string> heard;
};

TEST(Hold, ThePaceIsFifteenCharactersASecond) {
    ASSERT_EQ(WARNING.size(), 30u);
    EXPECT_DOUBLE_EQ(estimated_speaking_time(WARNING), 2.0);
    // Fifteen characters, thirty bytes: one second.
    EXPECT_DOUBLE_EQ(estimated_speaking_time("ééééééééééééééé"), 1.0);
}

TEST(Hold, AnInformingLineHoldsTheNextForItsEstimateAndNoLonger) {
    Held h;
    h.reporter.say_whole(WARNING);
    h.reporter.say("Main menu. Start the game");
    EXPECT_EQ(h.spoken(), std::vector<std::string>{WARNING});
    h.clock.advance_to(1.99);
    h.reporter.tick();
    EXPECT_EQ(h.spoken(), std::vector<std::string>{WARNING});
    h.clock.advance_to(2.0);
    h.reporter.tick();
    EXPECT_EQ(h.spoken(), (std::vector<std::string>{WARNING, "Main menu. Start the game"}));
    EXPECT_FALSE(h.reporter.holding());
    // Printed at once, in the order said; heard ("say") when spoken.
    EXPECT_EQ(h.printed(), WARNING + "\nMain menu. Start the game\n");
    EXPECT_EQ(h.heard,
              (std::vector<std::string>{"say: " + WARNING, "say: Main menu. Start the game"}));
}

TEST(Hold, FramesReleaseTheWaitingLineAtTheFirstTickPastTheEstimate) {
    Held h;
    h.reporter.say_whole(WARNING);
    h.reporter.say("Paused. Resume");
    const double released = h.run_until_spoken(2);
    EXPECT_EQ(h.spoken().back(), "Paused. Resume");
    EXPECT_GE(released, 2.0);
    EXPECT_LT(released, 2.0 + 1.0 / 120.0 + 1e-9);
}

TEST(Hold, AKeyPressEndsTheWait) {
    Held h;
    h.reporter.say_whole(WARNING);
    h.reporter.say("Choose level");
    h.clock.advance_to(0.5);
    h.reporter.tick();
    ASSERT_EQ(h.spoken().size(), 1u);
    h.reporter.key_pressed();
    EXPECT_EQ(h.spoken(), (std::vector<std::string>{WARNING, "Choose level"}));
    // The wait is over: the next line goes at once.
    h.reporter.say("Options");
    EXPECT_EQ(h.spoken().back(), "Options");
    // With nothing held, a press changes nothing.
    h.reporter.key_pressed();
    EXPECT_EQ(h.spoken().size(), 3u);
}

// Every said line after the one held waits in order, interrupting or not; a second line that
// informs is held in its turn; shown lines and the history do not wait.
TEST(Hold, LinesWaitInOrderAndASecondInformingLineIsHeldInItsTurn) {
    Held h;
    const std::string device = "Audio device changed.";  // 21 characters: 1.4 s
    h.reporter.say_whole(WARNING);
    h.reporter.say("queued behind", false);
    h.reporter.say_whole(device);
    h.reporter.show("  [Main menu]");
    h.reporter.say("Main menu. Start the game");
    EXPECT_EQ(h.reporter.history(),
              (std::deque<std::string>{WARNING, "queued behind", device, "  [Main menu]",
                                       "Main menu. Start the game"}));
    EXPECT_EQ(h.heard, (std::vector<std::string>{"say: " + WARNING, "show:   [Main menu]"}));
    EXPECT_EQ(h.printed(), WARNING + "\nqueued behind\n" + device +
                               "\n  [Main menu]\nMain menu. Start the game\n");

    h.clock.advance_to(2.0);
    h.reporter.tick();
    EXPECT_EQ(h.spoken(), (std::vector<std::string>{WARNING, "queued behind", device}));
    h.clock.advance_to(3.39);
    h.reporter.tick();
    EXPECT_EQ(h.spoken().size(), 3u);
    h.clock.advance_to(3.4);
    h.reporter.tick();
    EXPECT_EQ(h.spoken().back(), "Main menu. Start the game");
}

// A key press ends the wait for the line held only: a line that informs waiting behind it is
// held in its turn, for the player has not heard any of it yet.
TEST(Hold, AKeyPressReleasesUpToTheNextInformingLine) {
    Held h;
    h.reporter.say_whole(WARNING);
    h.reporter.say_whole("Your progress could not be saved.");
    h.reporter.say("Resumed.");
    h.reporter.key_pressed();
    EXPECT_EQ(h.spoken(), (std::vector<std::string>{WARNING, "Your progress could not be saved."}));
    h.reporter.key_pressed();
    EXPECT_EQ(h.spoken().back(), "Resumed.");
}

TEST(Hold, TheFailedSaveIsHeardWhole) {
    Held h;
    h.reporter.say_save_failed("not a directory");
    h.reporter.say("Moravel, walk.");
    EXPECT_EQ(h.spoken(),
              (std::vector<std::string>{"Your progress could not be saved. Not a directory."}));
    const double released = h.run_until_spoken(2);
    EXPECT_EQ(h.spoken().back(), "Moravel, walk.");
    EXPECT_GE(released,
              estimated_speaking_time("Your progress could not be saved. Not a directory."));
}

// Without a clock, or at the end of the run, nothing is held back.
TEST(Hold, NoClockHoldsNothingAndTheRunsEndSaysWhatWaits) {
    Held h;
    h.reporter.time_with(nullptr);
    h.reporter.say_whole(WARNING);
    h.reporter.say("Goodbye.");
    EXPECT_EQ(h.spoken(), (std::vector<std::string>{WARNING, "Goodbye."}));

    Held end;
    end.reporter.say_whole(WARNING);
    end.reporter.say("Stopped.");
    end.reporter.in = end.console;
    end.reporter.hold_waits = false;
    end.reporter.hold("Finished.");
    EXPECT_EQ(end.spoken(), (std::vector<std::string>{WARNING, "Stopped.", "Finished."}));
}

// SAPI's voice tells when it is done, and the line is held until then, past the estimate.
class StatusVoice final : public SapiVoice {
  public:
    explicit StatusVoice(const std::optional<bool>& state) : state_(state) {}
    long speak(const std::u16string&, long) override { return 0; }
    std::optional<bool> speaking() override { return state_; }

  private:
    const std::optional<bool>& state_;
};

TEST(Hold, SapisRunningStateEndsTheHold) {
    std::optional<bool> speaking = true;
    VirtualClock clock;
    Reporter reporter(create_sapi_speech(std::make_unique<StatusVoice>(speaking)));
    reporter.out = nullptr;
    reporter.time_with(&clock);
    std::vector<std::string> heard;
    reporter.observer = [&](std::string_view, std::string_view text) { heard.emplace_back(text); };
    reporter.say_whole(WARNING);
    reporter.say("Main menu");
    clock.advance_to(2.5);
    reporter.tick();
    EXPECT_EQ(heard, std::vector<std::string>{WARNING});
    speaking = false;
    reporter.tick();
    EXPECT_EQ(heard, (std::vector<std::string>{WARNING, "Main menu"}));

    // A voice that cannot say (Wine's) is estimated instead.
    speaking = std::nullopt;
    reporter.say_whole(WARNING);
    reporter.say("Options");
    clock.advance_to(4.49);
    reporter.tick();
    EXPECT_EQ(heard.back(), WARNING);
    clock.advance_to(4.5);
    reporter.tick();
    EXPECT_EQ(heard.back(), "Options");
}

// A report that never comes is given up on after the ceiling.
TEST(Hold, ABackendThatNeverReportsIsGivenUpOn) {
    std::optional<bool> speaking = true;
    VirtualClock clock;
    Reporter reporter(create_sapi_speech(std::make_unique<StatusVoice>(speaking)));
    reporter.out = nullptr;
    reporter.time_with(&clock);
    reporter.say_whole(WARNING);
    reporter.say("Main menu");
    const double ceiling = HOLD_CEILING_FACTOR * 2.0 + HOLD_SPARE;
    clock.advance_to(ceiling - 0.01);
    reporter.tick();
    EXPECT_TRUE(reporter.holding());
    clock.advance_to(ceiling);
    reporter.tick();
    EXPECT_FALSE(reporter.holding());
}

}  // namespace
}  // namespace moravel
