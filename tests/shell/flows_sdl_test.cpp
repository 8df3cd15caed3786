// The menus against the real SDL input source (dummy video driver): key events pushed into
// SDL's own queue and a virtual controller, with time on a virtual clock whose moves push the
// next presses, so the flows are proven on the real seam and not only on scripted input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>

#include "input/source.h"
#include "shell/menu.h"
#include "shell/menu_driver.h"
#include "support/shell_world.h"
#include "support/virtual_pad.h"

namespace moravel {
namespace {

using Lines = std::vector<std::string>;

void push_key(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void tap(SDL_Keycode key) {
    push_key(key, true);
    push_key(key, false);
}

struct SdlFlowsTest : ::testing::Test {
    test::LoopbackEngine engine;
    VirtualClock clock;
    KeyMap keymap = KeyMap::load();
    PadMap padmap = PadMap::load();
    Settings settings;
    GameProgress progress{config_dir()};
    std::optional<test::VirtualPad> pad;
    std::unique_ptr<InputSource> source;
    Reporter reporter{std::make_unique<NullSpeech>()};
    RandomSource random{1};
    Game game{*engine, test::MENU_DATA, &progress, &random};
    // What the player does when the clock reaches each time, in order.
    std::vector<std::pair<double, std::function<void()>>> plan;
    std::size_t next = 0;

    void open() {
        source = std::make_unique<InputSource>(keymap, padmap, clock);
        clock.on_advance = [this](double, double to) {
            while (next < plan.size() && plan[next].first <= to) plan[next++].second();
        };
        // Nothing is left waiting for ever: the window closes in the end.
        plan.push_back({120.0, [] {
                            SDL_Event quit{};
                            quit.type = SDL_QUIT;
                            SDL_PushEvent(&quit);
                        }});
    }
    void TearDown() override {
        source.reset();
        pad.reset();
    }
    FlowContext context() {
        return {game,     *source,  reporter,        clock,   &engine.engine(),
                settings, progress, test::MENU_DATA, &keymap, &padmap};
    }
    const Lines& spoken() { return dynamic_cast<NullSpeech&>(reporter.speech()).spoken; }
};

TEST_F(SdlFlowsTest, MainMenuToTheLevelList) {
    open();
    tap(SDLK_DOWN);
    tap(SDLK_RETURN);  // both confirm and skip: one choice
    plan.insert(plan.begin(), {1.0, [] { tap(SDLK_RETURN); }});
    FlowContext flows = context();
    EXPECT_EQ(shell(flows), "mv1_1");
    EXPECT_EQ(spoken(), (Lines{"Main menu. Start the game", "Choose level",
                               "Choose level. Play Level 1: Waking"}));
    EXPECT_NEAR(clock.now(), 1.0, 1.0 / 60.0 + 1e-9);
}

TEST_F(SdlFlowsTest, RebindingCapturesARealKey) {
    open();
    tap(SDLK_RETURN);
    // The capture drops what was queued before it; "d" comes while it waits.
    plan.insert(plan.begin(), {{2.0, [] { tap(SDLK_d); }}, {3.0, [] { tap(SDLK_ESCAPE); }}});
    Menu keys = keys_menu(keymap);
    EXPECT_EQ(menu_action_name(run_menu(keys, *source, reporter, clock, &keymap, &padmap).result),
              "back");
    EXPECT_EQ(spoken()[2], "Left foot is now d. That key is also Right foot.");
    EXPECT_EQ(KeyMap::load().keys_for("foot_left"), (Lines{"d"}));
}

TEST_F(SdlFlowsTest, RebindingCapturesAControllerButton) {
    pad.emplace(test::VirtualPad::Kind::RECOGNISED, "Menu Test Pad");
    open();
    ASSERT_TRUE(source->pad_connected());
    tap(SDLK_RETURN);
    plan.insert(plan.begin(), {{1.0, [this] { pad->set_button(SDL_CONTROLLER_BUTTON_Y, true); }},
                               {1.2, [this] { pad->set_button(SDL_CONTROLLER_BUTTON_Y, false); }},
                               {2.0, [] { tap(SDLK_ESCAPE); }}});
    Menu buttons = pad_menu(padmap);
    EXPECT_EQ(
        menu_action_name(run_menu(buttons, *source, reporter, clock, &keymap, &padmap).result),
        "back");
    EXPECT_EQ(spoken()[2], "Left foot is now Y, or triangle. That button is also Every key.");
    EXPECT_EQ(spoken()[3], "Left foot: Y, or triangle");
    EXPECT_EQ(PadMap::load().buttons_for("foot_left"), (Lines{"y"}));
}

TEST_F(SdlFlowsTest, ClosingTheWindowLeavesTheMenus) {
    open();
    plan.insert(plan.begin(), {0.5, [] {
                                   SDL_Event quit{};
                                   quit.type = SDL_QUIT;
                                   SDL_PushEvent(&quit);
                               }});
    FlowContext flows = context();
    EXPECT_EQ(shell(flows), std::nullopt);
    EXPECT_TRUE(source->quit_requested());
    // Seen by the poll after the push, acted on at the start of the pass after that.
    EXPECT_NEAR(clock.now(), 0.5, 2.0 / 60.0 + 1e-9);
}

}  // namespace
}  // namespace moravel
