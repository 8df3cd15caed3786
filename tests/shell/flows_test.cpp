// The flows around play on the real driver and the menu fixtures (three levels that end at
// once), scripted keys, the virtual clock, real progress.json, and the loopback engine where
// what is heard matters.
#include "shell/flows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/bank.h"
#include "audio/sound.h"
#include "entities/agent.h"
#include "shell/menu.h"
#include "shell/titles.h"
#include "support/shell_world.h"

namespace moravel {
namespace {

using Lines = std::vector<std::string>;

// Fixture on the shared shell world; the window is set to close at 600 s on the virtual clock,
// later than any key scripted here, so a flow left waiting still ends.
struct FlowsTest : test::ShellWorld {
    FlowsTest() { close_window_at(600.0); }
    bool said(std::string_view line) {
        return std::find(spoken().begin(), spoken().end(), line) != spoken().end();
    }
};

// --- The menus around the game -----------------------------------------------------------

TEST_F(FlowsTest, ContinueOnAFirstRunStartsTheFirstLevel) {
    // On a first run the top row is "Start the game", so one Return at 0.5 s starts the first
    // level and the shell returns that level's id.
    input.tap(0.5, "return");
    EXPECT_EQ(shell(context), "mv1_1");
    EXPECT_EQ(spoken(), (Lines{"Main menu. Start the game"}));
}

// The unlocked level is not among the three fixture levels, so the row still names it ("Continue,
// mv1_7") but the shell falls back to the first level.
TEST_F(FlowsTest, ContinueWithProgressWhoseLevelIsGoneStartsTheFirstLevel) {
    progress.player_did_unlock_level("mv1_7");
    input.tap(0.5, "return");
    EXPECT_EQ(shell(context), "mv1_1");
    EXPECT_EQ(spoken(), (Lines{"Main menu. Continue, mv1_7"}));
}

// With mv1_2 unlocked, the same single Return continues at mv1_2 instead of mv1_1.
TEST_F(FlowsTest, ContinueGoesToTheLastUnlockedLevel) {
    progress.player_did_unlock_level("mv1_2");
    input.tap(0.5, "return");
    EXPECT_EQ(shell(context), "mv1_2");
}

// Two runs of the shell on one context: Escape ends the first, and in the second Up from the top
// row wraps to the last row, Quit, whose Return also ends the program.
TEST_F(FlowsTest, QuitOrEscapeInTheMainMenuEndsTheProgram) {
    input.tap(0.5, "escape");
    EXPECT_EQ(shell(context), std::nullopt);
    input.tap(1.0, "up").tap(1.5, "return");
    EXPECT_EQ(shell(context), std::nullopt);
    EXPECT_EQ(spoken().back(), "Quit");
}

TEST_F(FlowsTest, CreditsAreSpokenThenTheMainMenuOpensAgainFromTheTop) {
    // Up twice from the top wraps to Quit and then to Credits, as the spoken lines show; Return
    // plays the credits and the Escape at 5 s ends the reopened main menu.
    input.tap(0.5, "up").tap(0.6, "up").tap(0.7, "return").tap(5.0, "escape");
    std::optional<double> credits_at;
    // The observer is called as each line is reported, so it can read the clock when the credits
    // are said and check that the main menu opens again exactly CREDITS_WAIT later.
    reporter.observer = [&](std::string_view, std::string_view text) {
        if (text == CREDITS) credits_at = clock.now();
        if (text == "Main menu. Start the game" && credits_at) {
            EXPECT_NEAR(clock.now(), *credits_at + CREDITS_WAIT, 1e-9);
        }
    };
    EXPECT_EQ(shell(context), std::nullopt);
    EXPECT_EQ(spoken(), (Lines{"Main menu. Start the game", "Quit", "Credits",
                               "Developped by Haldenworks, published by Brightmere.",
                               "Main menu. Start the game"}));
}

TEST_F(FlowsTest, TheLevelListPlaysUnlockedLevelsOnly) {
    // Choose level; the second row is locked; the fourth names a level that is not shipped;
    // the first plays.
    input.tap(0.5, "down").tap(0.6, "return");
    // Down to Level 2 and Return: the locked row only says "That level is locked." and the list
    // stays open on that row.
    input.tap(1.0, "down").tap(1.1, "return");
    // Down twice to Level 4: its Return reports that no such level exists and the list opens again
    // with the cursor still on that row.
    input.tap(1.5, "down").tap(1.6, "down").tap(1.7, "return");
    // Up three times back to Level 1, whose Return is the one that plays.
    input.tap(2.0, "up").tap(2.1, "up").tap(2.2, "up").tap(2.3, "return");
    EXPECT_EQ(shell(context), "mv1_1");
    EXPECT_EQ(
        spoken(),
        (Lines{"Main menu. Start the game", "Choose level", "Choose level. Play Level 1: Waking",
               "Level 2: The Hall; locked", "That level is locked.", "Level 3: The End; locked",
               "Play Level 4: Not Shipped", "There is no level called mv1_4.",
               "Choose level. Play Level 4: Not Shipped", "Level 3: The End; locked",
               "Level 2: The Hall; locked", "Play Level 1: Waking"}));
}

TEST_F(FlowsTest, BackFromTheLevelListReturnsToTheMainMenu) {
    // The first Escape leaves the level list for the main menu, which is said again; the second
    // leaves the main menu and ends the shell.
    input.tap(0.5, "down").tap(0.6, "return").tap(1.0, "escape").tap(1.5, "escape");
    EXPECT_EQ(shell(context), std::nullopt);
    EXPECT_EQ(spoken().back(), "Main menu. Start the game");
}

// --- The opening and the splash ----------------------------------------------------------

TEST_F(FlowsTest, SplashPlaysToItsEnd) {
    // With rendering on, advancing the clock mixes audio into `mix`, so the splash can reach its
    // end without any key.
    render_audio = true;
    play_intro(*engine, input, clock,
               test::MENU_DATA / "mv1" / "splash" / "moravel_engine_splash.wav");
    // The splash file lasts about a second, so the intro returns near 1.0 s.
    EXPECT_NEAR(clock.now(), 1.0, 0.05);
    // Its 600 Hz tone is measured over the first 22050 frames, half a second at the 44100 frames a
    // second used below.
    EXPECT_GT(test::tone_level(mix, 600.0, 0, 22050), 0.01);
}

TEST_F(FlowsTest, SplashStopsAtAKeyThatSkipsItAndIgnoresOthers) {
    render_audio = true;
    // "a" and "up" are ignored; only Escape skips, so the intro returns within one 60 Hz frame of
    // 0.4 s.
    input.tap(0.2, "a").tap(0.3, "up").tap(0.4, "escape");
    play_intro(*engine, input, clock,
               test::MENU_DATA / "mv1" / "splash" / "moravel_engine_splash.wav");
    EXPECT_NEAR(clock.now(), 0.4, 1.0 / 60.0 + 1e-9);
    // The mix holds two interleaved channels, so half its size is the frame count at the moment of
    // the stop.
    const std::size_t stopped = mix.size() / 2;
    clock.advance_to(1.0);
    // After rendering on to 1.0 s, the tone is measured from 2048 frames past the stop, leaving
    // that margin before the splash must be silent.
    EXPECT_LT(test::tone_level(mix, 600.0, stopped + 2048, mix.size() / 2), 1e-4);
}

TEST_F(FlowsTest, MissingOrUndecodableSplashIsSkippedWithoutAWord) {
    // Both a missing file and a file that does not decode return at once: the clock stays at 0 and
    // nothing is said.
    play_intro(*engine, input, clock, test::MENU_DATA / "nothing.wav");
    const auto broken = engine.root() / "broken.wav";
    std::ofstream(broken) << "not a sound";
    play_intro(*engine, input, clock, broken);
    EXPECT_DOUBLE_EQ(clock.now(), 0.0);
    EXPECT_TRUE(spoken().empty());
}

TEST_F(FlowsTest, OpeningFlowGoesFromTheSplashToTheMainMenu) {
    // The first Return skips the splash (the loopback engine is not rendered here, so the
    // splash would play for ever); the second chooses.
    context.splash = test::MENU_DATA / "mv1" / "splash" / "moravel_engine_splash.wav";
    input.tap(1.5, "return").tap(2.0, "return");
    const FlowOutcome outcome = opening_flow(context);
    // The opening flow hands back the level to start instead of running it.
    EXPECT_EQ(outcome, FlowOutcome::start("mv1_1", true));
    EXPECT_EQ(spoken(), (Lines{"Main menu. Start the game"}));
    EXPECT_NEAR(clock.now(), 2.0, 1.0 / 60.0 + 1e-9);
    // Keys are scheduled from the current time because the clock does not go back; the splash is
    // still set, so the first Escape skips it and the second leaves the main menu.
    input.tap(clock.now() + 0.5, "escape").tap(clock.now() + 1.0, "escape");
    EXPECT_EQ(opening_flow(context), FlowOutcome::end_loop());
}

// --- Pause ---------------------------------------------------------------------------------

TEST_F(FlowsTest, EscapeInThePauseMenuResumes) {
    // The level is loaded at time 0; the pause flow pauses it and resuming must unpause it.
    game.load("mv1_1", 0.0);
    input.tap(2.0, "escape");
    EXPECT_EQ(pause_flow(context, 0.0), FlowOutcome::go_on());
    EXPECT_FALSE(game.level()->paused());
    EXPECT_EQ(spoken(), (Lines{"Paused. Resume", "Resumed."}));
}

TEST_F(FlowsTest, PauseMenuResults) {
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        FlowOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"resume", {"return"}, FlowOutcome::go_on()},
        {"options, then back", {"down", "return", "escape"}, FlowOutcome::go_on()},
        {"restart", {"down", "down", "return"}, FlowOutcome::start("mv1_1", false)},
        {"main menu, continue",
         {"up", "up", "return", "return"},
         FlowOutcome::start("mv1_1", true)},
        {"main menu, quit", {"up", "up", "return", "escape"}, FlowOutcome::end_loop()},
        {"quit", {"up", "return"}, FlowOutcome::end_loop()},
    };
    // Every case reloads the level and schedules its keys 0.5 s apart from the current time, since
    // the clock keeps running from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.load("mv1_1", clock.now());
        double at = clock.now();
        for (const std::string& key : c.keys) input.tap(at += 0.5, key);
        EXPECT_EQ(pause_flow(context, 0.0), c.outcome);
        // The level stays paused for every outcome except going on.
        EXPECT_EQ(game.level()->paused(), c.outcome.kind != FlowOutcome::GO_ON);
    }
}

// --- The end of a level ----------------------------------------------------------------------

TEST_F(FlowsTest, ACompletedLevelIsRecordedBeforeTheMenuAndSurvivesQuit) {
    // Finishing mv1_1 here completes it; the observer copies progress from disk at the moment the
    // "complete" line is said, proving the record is written before the menu opens.
    finish_level("mv1_1");
    std::unique_ptr<GameProgress> at_menu;
    reporter.observer = [&](std::string_view kind, std::string_view text) {
        if (kind == "say" && text.find("complete") != std::string_view::npos)
            at_menu = progress_on_disk();
    };
    // Up from the top wraps to the last row, Quit.
    input.tap(0.5, "up").tap(0.6, "return");  // Quit
    EXPECT_EQ(level_end_flow(context), FlowOutcome::end_loop());
    reporter.observer = nullptr;
    EXPECT_EQ(spoken(),
              (Lines{level_title("mv1_1") + " complete. Continue to the next level", "Quit"}));
    ASSERT_TRUE(at_menu);
    EXPECT_TRUE(at_menu->is_level_completed("mv1_1"));
    EXPECT_TRUE(at_menu->is_level_unlocked("mv1_2"));
    EXPECT_EQ(at_menu->last_unlocked_level(), "mv1_2");
}

TEST_F(FlowsTest, LevelCompleteMenuResults) {
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        FlowOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"next", {"return"}, FlowOutcome::start("mv1_2", true)},
        {"play again", {"down", "return"}, FlowOutcome::start("mv1_1", false)},
        {"escape plays it again", {"escape"}, FlowOutcome::start("mv1_1", false)},
        {"main menu, continue",
         {"up", "up", "return", "return"},
         FlowOutcome::start("mv1_2", true)},
        {"choose level, back, quit",
         {"down", "down", "return", "escape", "escape"},
         FlowOutcome::end_loop()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case finishes mv1_1 again, so every menu run starts from a fresh level end.
        finish_level("mv1_1");
        double at = clock.now();
        for (const std::string& key : c.keys) input.tap(at += 0.5, key);
        EXPECT_EQ(level_end_flow(context), c.outcome);
    }
}

TEST_F(FlowsTest, AFailedLevelRecordsNothingAndTryAgainOrEscapeRestartsIt) {
    // mv1_2 must be unlocked to be played; in these fixtures it ends in failure, as the first line
    // said shows.
    progress.player_did_unlock_level("mv1_2");
    for (const std::string key : {"return", "escape"}) {
        SCOPED_TRACE(key);
        finish_level("mv1_2");
        // The file's text before and after the menu is compared, so any write at all would fail
        // the case.
        const std::string before = progress_file_text(progress_on_disk()->values);
        input.tap(clock.now() + 0.5, key);
        // Return on the top row, "Try again", and Escape both restart the failed level.
        EXPECT_EQ(level_end_flow(context), FlowOutcome::start("mv1_2", false));
        EXPECT_EQ(progress_file_text(progress_on_disk()->values), before);
    }
    EXPECT_EQ(spoken()[0], level_title("mv1_2") + " failed. Try again");
    EXPECT_FALSE(progress.is_level_completed("mv1_2"));
}

TEST_F(FlowsTest, TheEndOfTheGameLandsOnTheMainMenu) {
    // mv1_3 is the last fixture level, so finishing it completes the game.
    progress.player_did_unlock_level("mv1_3");
    finish_level("mv1_3");
    ASSERT_TRUE(game.game_complete());
    std::optional<double> farewell_at;
    reporter.observer = [&](std::string_view, std::string_view text) {
        if (text == "You have finished Moravel.") farewell_at = clock.now();
        if (text.starts_with("Main menu") && farewell_at) {
            EXPECT_NEAR(clock.now(), *farewell_at + FAREWELL_WAIT, 1e-9);
        }
    };
    // Return in the main menu that follows the farewell continues at mv1_3, the last unlocked
    // level.
    input.tap(3.0, "return");
    EXPECT_EQ(level_end_flow(context), FlowOutcome::start("mv1_3", true));
    reporter.observer = nullptr;
    EXPECT_EQ(spoken(), (Lines{"You have finished Moravel.", "Main menu. Continue, mv1_3"}));
    EXPECT_TRUE(progress_on_disk()->is_level_completed("mv1_3"));

    // A second finish goes through the same farewell; this time Escape in the main menu ends the
    // loop.
    finish_level("mv1_3");
    input.tap(clock.now() + 3.0, "escape");
    EXPECT_EQ(level_end_flow(context), FlowOutcome::end_loop());
}

// --- What is heard under the level-end menu -------------------------------------------------

TEST_F(FlowsTest, OnlyLoopingAtmospheresAreRevivedFlatAtTheirGain) {
    finish_level("mv1_1");
    // Only the looping wind is revived; the one-shot chime stays silent.
    const auto revived = keep_ambience(game);
    ASSERT_EQ(revived.size(), 1u);
    Sound& wind = *revived[0];
    EXPECT_EQ(wind.name(), "wind");
    EXPECT_TRUE(wind.playing());
    EXPECT_TRUE(wind.looping());
    EXPECT_FALSE(wind.spatialized());
    // The revived sound is not spatialised and plays at its own gain of 0.5.
    EXPECT_DOUBLE_EQ(wind.gain(), 0.5);
    EXPECT_FALSE(game.bank()->sound("chime")->playing());
    stop_ambience(revived);
    EXPECT_FALSE(wind.playing());
}

TEST_F(FlowsTest, NoLevelNoAtmospheres) {
    // With no level loaded there is nothing to revive.
    EXPECT_TRUE(keep_ambience(game).empty());
}

TEST_F(FlowsTest, AtmosphereAndClosingNarrationSoundUnderTheLevelEndMenu) {
    render_audio = true;
    finish_level("mv1_1");
    Sound* closing = game.bank()->sound("closing");
    // The closing narration is already playing when the level ends, while the level's shutdown has
    // stopped the wind that the flow revives.
    ASSERT_TRUE(closing->playing());
    EXPECT_FALSE(game.bank()->sound("wind")->playing());  // the shutdown silenced it

    // The menu stays open for 2 s, then Quit.
    input.tap(2.0, "up").tap(2.1, "return");
    EXPECT_EQ(level_end_flow(context), FlowOutcome::end_loop());
    const std::size_t frames = mix.size() / 2;
    // Stereo frames at 44100 a second; the menu lasts over 2 s, so at least two seconds of frames
    // exist.
    const std::size_t second = 44100;
    ASSERT_GE(frames, 2 * second);
    // Both are heard during the menu, in both ears.
    for (int ear : {0, 1}) {
        SCOPED_TRACE(ear);
        // The 300 Hz wind and the 1200 Hz narration are both measured from half a second to two
        // seconds, in each ear.
        EXPECT_GT(test::tone_level(mix, 300.0, second / 2, 2 * second, ear), 0.01);
        EXPECT_GT(test::tone_level(mix, 1200.0, second / 2, 2 * second, ear), 0.01);
    }
    // The menu's end stops the atmosphere; the narration plays out.
    EXPECT_FALSE(game.bank()->sound("wind")->playing());
    EXPECT_TRUE(closing->playing());
    // Only the half second after the menu is rendered, so the narration must still be heard and
    // the wind must be under 1% of it.
    mix.clear();
    clock.advance_to(clock.now() + 0.5);
    const double narration = test::tone_level(mix, 1200.0, 2048, mix.size() / 2);
    EXPECT_GT(narration, 0.01);
    EXPECT_LT(test::tone_level(mix, 300.0, 2048, mix.size() / 2), 0.01 * narration);
}

}  // namespace
}  // namespace moravel
