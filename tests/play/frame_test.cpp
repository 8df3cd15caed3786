// The shared play frame on the fixture level "walk" (walking and turning enabled by its Room),
// with the real driver on the loopback engine: feet, held turn keys, skip, volume and pause.
#include "play/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/engine.h"
#include "entities/player.h"
#include "game/game.h"
#include "save/progress.h"
#include "support/loopback.h"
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

    void SetUp() override {
        progress = std::make_unique<GameProgress>(engine.root() / "config");
        progress->load();
        settings = std::make_unique<Settings>(engine.root() / "config" / "settings.json");
        game = std::make_unique<Game>(*engine, DATA, progress.get(), &random);
        load();
        frame = std::make_unique<PlayFrame>(*game, *settings);
    }
    void TearDown() override { game.reset(); }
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
    frame->run({{Action::TURN_LEFT, true, 0.005}}, dt, 0.01);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
    frame->run({}, dt, 0.02);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    // Both held cancel out; the first frame has no frame time and never turns.
    frame->run({{Action::TURN_RIGHT, true, 0.025}}, dt, 0.03);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    frame->run({{Action::TURN_LEFT, false, 0.035}}, 0.0, 0.04);
    EXPECT_NEAR(bearing(), 90.0 + 2 * 120.0 * dt, 1e-9);
    frame->run({}, dt, 0.05);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt, 1e-9);
    settings->turn_rate(300.0);
    frame->run({}, dt, 0.06);
    EXPECT_NEAR(bearing(), 90.0 + 120.0 * dt - 300.0 * dt, 1e-9);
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
    FrameResult result = frame->run({{Action::TURN_LEFT, true, 0.1},
                                     {Action::PAUSE, true, 0.1},
                                     {Action::FOOT_LEFT, true, 0.1}},
                                    0.1, 0.1, hooks);
    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(steps.empty());
    EXPECT_NEAR(bearing(), 90.0, 1e-9);
    // The key is still held, so the next frame turns.
    frame->run({}, 0.1, 0.1);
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
