// The shared play frame on the fixture level "walk" (walking and turning enabled by its Room),
// with the real driver on the loopback engine: feet, held turn keys, skip, volume and pause.
// Events reach the frame as an input hands them out, with the held actions they leave.
#include "play/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "audio/engine.h"
#include "entities/player.h"
#include "game/game.h"
#include "input/scripted.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "util/clock.h"
#include "util/settings.h"
#include "world/level.h"

namespace moravel {
namespace {

const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "sim" / "gamedata";

struct FrameTest : ::testing::Test {
    test::LoopbackEngine engine;
    std::unique_ptr<GameProgress> progress;
    RandomSource random{3};
    std::unique_ptr<Game> game;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PlayFrame> frame;
    std::vector<std::string> steps;
    HeldActions held;

    void SetUp() override {
        progress = std::make_unique<GameProgress>(engine.root() / "config");
        progress->load();
        settings = std::make_unique<Settings>(engine.root() / "config" / "settings.json");
        game = std::make_unique<Game>(*engine, DATA, progress.get(), &random);
        load();
        frame = std::make_unique<PlayFrame>(*game, *settings);
    }
    void TearDown() override { game.reset(); }
    // One frame over `events`, which first pass through the held actions as an input's would.
    FrameResult play(const std::vector<InputEvent>& events, double dt, double now,
                     const FrameHooks& hooks = {}) {
        std::vector<InputEvent> handed;
        for (const InputEvent& event : events) {
            add_events({event.action}, event.down, event.time, held, handed);
        }
        return frame->run(handed, dt, now, hooks, turn_controls(held));
    }
    void load() {
        game->load("walk", 0.0);
        game->bus()->observer = [this](double, const std::string& name, const Params&) {
            if (name == "KTX_ACTION_OneStep") steps.push_back(name);
        };
    }
    double bearing() const { return game->level()->player()->bearing_degrees(); }
};

TEST_F(FrameTest, HeldTurnKeysTurnAtTheSettingsRateEveryFrame) {
    const double dt = 0.01;
    play({{Action::TURN_LEFT, true, 0.005}}, dt, 0.01);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
    play({}, dt, 0.02);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    // Both held cancel out; the first frame has no frame time and never turns.
    play({{Action::TURN_RIGHT, true, 0.025}}, dt, 0.03);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    play({{Action::TURN_LEFT, false, 0.035}}, 0.0, 0.04);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    play({}, dt, 0.05);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
    settings->turn_rate(300.0);
    play({}, dt, 0.06);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt - 300.0 * dt, 1e-9);
}

TEST_F(FrameTest, TheTurnFollowsTheInputsHeldKeysAndStickWhateverTookTheirEvents) {
    // The frame's events are polled away first, as a menu open over play would take them.
    struct Case {
        std::string name;
        std::function<void(ScriptedInput&)> script;
        double turns;  // in rate x dt, positive to the left
    };
    const std::vector<Case> cases = {
        {"left key held", [](ScriptedInput& in) { in.key(0.0, "left"); }, 1.0},
        {"left key let go", [](ScriptedInput& in) { in.tap(0.0, "left", 0.005); }, 0.0},
        {"both keys held", [](ScriptedInput& in) { in.key(0.0, "left").key(0.0, "right"); }, 0.0},
        {"right key and the stick half left",
         [](ScriptedInput& in) { in.key(0.0, "right").stick(0.0, -0.5); }, -0.5},
        {"the stick full right", [](ScriptedInput& in) { in.stick(0.0, 1.0); }, -1.0},
    };
    const double dt = 0.01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        VirtualClock clock;
        KeyMap keymap;
        ScriptedInput input(clock, &keymap);
        input.connect_pad("Test Pad");
        c.script(input);
        clock.advance_to(0.01);
        input.poll();
        frame->run({}, dt, 0.01, {}, turn_controls(input));
        EXPECT_NEAR(bearing(), 90.0 + c.turns * 120.0 * dt, 1e-9);
    }
}

TEST_F(FrameTest, ATurnKeyLetGoWhileAMenuHadTheInputStopsTheTurn) {
    VirtualClock clock;
    KeyMap keymap;
    ScriptedInput input(clock, &keymap);
    const double dt = 0.01;
    input.key(0.0, "left").key(0.015, "left", "up");
    clock.advance_to(0.01);
    const std::vector<InputEvent> events = input.poll();
    frame->run(events, dt, 0.01, {}, turn_controls(input));
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
    clock.advance_to(0.02);
    input.poll();  // the release goes to a menu, not to the frame
    frame->run({}, dt, 0.02, {}, turn_controls(input));
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
}

TEST_F(FrameTest, FeetStepOnKeyDownOnlyAndARefusedPressSendsNothing) {
    frame->run({{Action::FOOT_LEFT, true, 0.5},
                {Action::FOOT_LEFT, false, 0.55},
                {Action::FOOT_LEFT, true, 0.6},  // the same foot again: refused
                {Action::CLAP, true, 0.6},
                {Action::MENU_UP, true, 0.6}},
               0.1, 0.6);
    EXPECT_EQ(steps.size(), 1u);
    frame->run({{Action::FOOT_RIGHT, true, 1.0}}, 0.4, 1.0);
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_NEAR(game->level()->player()->position.y, -180.0 + 40.0, 1e-9);
}

TEST_F(FrameTest, SkipVolumeAndPauseGoThroughTheHooks) {
    std::vector<bool> skips;
    std::vector<double> volumes;
    int pauses = 0;
    FrameHooks hooks;
    hooks.skipped = [&](bool taken) { skips.push_back(taken); };
    hooks.volume_changed = [&](double db) { volumes.push_back(db); };
    hooks.pause = [&] {
        ++pauses;
        return PauseOutcome{};
    };
    double start = engine->master_volume_db();
    frame->run({{Action::SKIP, true, 0.1},
                {Action::SKIP, false, 0.1},
                {Action::VOLUME_UP, true, 0.1},
                {Action::VOLUME_DOWN, false, 0.1},
                {Action::PAUSE, true, 0.1}},
               0.1, 0.1, hooks);
    EXPECT_EQ(skips, std::vector<bool>{false});  // the walk has no narration
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_NEAR(volumes[0], start + 2.0, 1e-6);
    EXPECT_EQ(pauses, 1);
}

TEST_F(FrameTest, ALevelStartedByThePauseFlowVoidsTheRestOfTheFeetAndTheTurn) {
    FrameHooks hooks;
    hooks.pause = [&] {
        load();
        return PauseOutcome{PauseOutcome::LEVEL_STARTED, 0.0};
    };
    FrameResult result = play({{Action::TURN_LEFT, true, 0.1},
                               {Action::PAUSE, true, 0.1},
                               {Action::FOOT_LEFT, true, 0.1}},
                              0.1, 0.1, hooks);
    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(steps.empty());
    EXPECT_NEAR(bearing(), 90.0, 1e-9);
    // The key is still held, so the next frame turns.
    play({}, 0.1, 0.1);
    EXPECT_NEAR(bearing(), 90.0 + 12.0, 1e-9);
}

TEST_F(FrameTest, TheLevelsEndIsReadAfterTheUpdate) {
    game->bus()->enqueue("KTX_MESSAGE_PresentAdiosVC");
    FrameResult result = frame->run({}, 0.1, 0.1);
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(game->game_complete());
}

}  // namespace
}  // namespace moravel
