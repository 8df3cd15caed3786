// The controller reader against SDL's own virtual joysticks: one the controller database knows,
// one it does not (the fallback layout), and none at all.
#include "input/gamepad.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/made_up_language.h"
#include "support/seen_events.h"
#include "support/virtual_pad.h"

namespace moravel {
namespace {

using test::Seen;
using test::strip;
using test::VirtualPad;

struct GamepadTest : ::testing::Test {
    // The clock reads 100.0, so the event times the reader stamps can be checked against it.
    VirtualClock clock{100.0};
    // The reader is given this map. Several tests rebind it after the reader exists, and the
    // outcome of the next events shows the new binding applies.
    PadMap padmap;
    // Optional, so each test picks the kind of device, and emplace replaces the one before.
    std::optional<VirtualPad> device;
    std::vector<Uint32> raw_types;  // every SDL event type the queue held

    // A nonzero return fails the test at setup, with SDL's error text.
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override {
        // The virtual device goes before the event subsystem shuts down.
        device.reset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Everything the queue holds, through the reader, then its trigger poll.
    std::vector<InputEvent> drain(Gamepad& pad) {
        // Every queued SDL event passes through handle in turn. The trigger poll runs once the
        // queue is empty, so trigger actions always follow button actions within one drain.
        std::vector<InputEvent> out;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            raw_types.push_back(event.type);
            for (auto& produced : pad.handle(event)) out.push_back(std::move(produced));
        }
        for (auto& produced : pad.poll_triggers()) out.push_back(std::move(produced));
        return out;
    }
    bool saw(Uint32 type) const {
        return std::find(raw_types.begin(), raw_types.end(), type) != raw_types.end();
    }
};

TEST_F(GamepadTest, WithoutAPadNothingHappens) {
    // With no device attached, the reader reports nothing connected and gives no rate, trigger or
    // held action.
    Gamepad pad(padmap, clock);
    EXPECT_FALSE(pad.connected());
    EXPECT_FALSE(pad.recognised());
    EXPECT_EQ(pad.describe(), "No controller found.");
    EXPECT_EQ(pad.turn_rate(), 0.0);
    EXPECT_EQ(pad.pressed_trigger(), "");
    // A hand-made joystick press for device 0 still produces nothing when no pad is open.
    SDL_Event press{};
    press.type = SDL_JOYBUTTONDOWN;
    press.jbutton.which = 0;
    press.jbutton.button = 0;
    EXPECT_TRUE(pad.handle(press).empty());
    EXPECT_TRUE(pad.poll_triggers().empty());
    EXPECT_FALSE(pad.is_held(Action::CONFIRM));
}

TEST_F(GamepadTest, ARecognisedFaceButtonGivesEachActionOnce) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    Gamepad pad(padmap, clock);
    ASSERT_TRUE(pad.connected());
    EXPECT_TRUE(pad.recognised());
    EXPECT_EQ(pad.name(), "Test Pad");
    device->set_button(SDL_CONTROLLER_BUTTON_A, true);
    auto events = drain(pad);
    EXPECT_TRUE(saw(SDL_JOYBUTTONDOWN));  // SDL reported the raw press too
    EXPECT_TRUE(saw(SDL_CONTROLLERBUTTONDOWN));
    // One button gives two actions, confirm before skip, and their release comes back in the same
    // order.
    EXPECT_EQ(strip(events), (std::vector<Seen>{{"confirm", "down"}, {"skip", "down"}}));
    EXPECT_EQ(events[0].time, 100.0);
    EXPECT_TRUE(pad.is_held(Action::SKIP));
    device->set_button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"confirm", "up"}, {"skip", "up"}}));
    EXPECT_FALSE(pad.is_held(Action::CONFIRM));
    device->set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"foot_left", "down"}, {"menu_left", "down"}}));
    // Y's only binding is cleared after the reader was built, and Y then yields nothing.
    padmap.bind("keys_help", {});  // Y is then bound to nothing
    device->set_button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_TRUE(drain(pad).empty());
}

TEST_F(GamepadTest, AFallbackHatReleasesBeforeItPresses) {
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    Gamepad pad(padmap, clock);
    ASSERT_TRUE(pad.connected());
    EXPECT_FALSE(pad.recognised());
    struct Step {
        Uint8 hat;
        std::vector<Seen> expected;
    };
    // Going from left to left-up releases left but presses nothing, so a diagonal gives no
    // direction here. Within one hat change, releases come before presses: right to down yields
    // both ups, then menu_down.
    const std::vector<Step> steps = {
        {SDL_HAT_LEFT, {{"foot_left", "down"}, {"menu_left", "down"}}},
        {SDL_HAT_LEFTUP, {{"foot_left", "up"}, {"menu_left", "up"}}},
        {SDL_HAT_UP, {{"menu_up", "down"}}},
        {SDL_HAT_CENTERED, {{"menu_up", "up"}}},
        {SDL_HAT_RIGHT, {{"foot_right", "down"}, {"menu_right", "down"}}},
        {SDL_HAT_DOWN, {{"foot_right", "up"}, {"menu_right", "up"}, {"menu_down", "down"}}},
        {SDL_HAT_CENTERED, {{"menu_down", "up"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.hat));
        device->set_hat(step.hat);
        EXPECT_EQ(strip(drain(pad)), step.expected);
    }
    // After the hat is centred, no action remains held.
    EXPECT_TRUE(pad.held.empty());
}

TEST_F(GamepadTest, FallbackButtonsFollowTheXboxGuess) {
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    Gamepad pad(padmap, clock);
    // On a fallback pad, raw button 0 acts like a recognised pad's A.
    device->set_button(0, true);
    EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"confirm", "down"}, {"skip", "down"}}));
    device->set_button(6, true);  // back
    EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"cancel", "down"}}));
    padmap.bind("review_next", {});  // the right stick click is then bound to nothing
    device->set_button(9, true);
    EXPECT_TRUE(drain(pad).empty());
    SDL_Event event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.button = 12;
    // Button numbers the fallback layout does not name, such as 12, and controller buttons like
    // PADDLE1 get an empty name.
    EXPECT_EQ(Gamepad::button_name(event), "");
    event.jbutton.button = 7;
    EXPECT_EQ(Gamepad::button_name(event), "start");
    event.type = SDL_CONTROLLERBUTTONUP;
    event.cbutton.button = SDL_CONTROLLER_BUTTON_PADDLE1;
    EXPECT_EQ(Gamepad::button_name(event), "");
    event.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    EXPECT_EQ(Gamepad::button_name(event), "dpdown");
    // A diagonal hat has no name. {0, -1} is down.
    EXPECT_EQ(Gamepad::hat_name({-1, 1}), "");
    EXPECT_EQ(Gamepad::hat_name({0, -1}), "dpdown");
}

TEST_F(GamepadTest, TriggersPressAndReleaseWithHysteresis) {
    padmap.bind(Action::FOOT_LEFT, {"lefttrigger"});
    padmap.bind(Action::FOOT_RIGHT, {"righttrigger"});
    padmap.bind(Action::WHERE, {});  // its default trigger, moved away as the feet came
    for (auto kind : {VirtualPad::Kind::RECOGNISED, VirtualPad::Kind::FALLBACK}) {
        SCOPED_TRACE(kind == VirtualPad::Kind::RECOGNISED ? "recognised" : "fallback");
        device.emplace(kind, "Pad");
        Gamepad pad(padmap, clock);
        ASSERT_TRUE(pad.connected());
        // A freshly opened pad at rest yields nothing.
        EXPECT_TRUE(drain(pad).empty());
        // 0.6 presses and 0.3 releases, but 0.4 in between changes nothing. The trigger keeps its
        // last state inside that band.
        device->set_trigger(0, 0.6);
        EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"foot_left", "down"}}));
        EXPECT_EQ(pad.pressed_trigger(), "lefttrigger");
        device->set_trigger(0, 0.4);
        EXPECT_TRUE(drain(pad).empty());
        EXPECT_TRUE(pad.is_held(Action::FOOT_LEFT));
        device->set_trigger(0, 0.3);
        EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"foot_left", "up"}}));
        // Both triggers change before one drain, and the left foot is still listed first even
        // though the right trigger moved first.
        device->set_trigger(1, 1.0);
        device->set_trigger(0, 0.9);
        EXPECT_EQ(strip(drain(pad)),
                  (std::vector<Seen>{{"foot_left", "down"}, {"foot_right", "down"}}));
        // Closed and removed so that the next kind starts with a new device.
        pad.close();
        device.reset();
    }
}

TEST_F(GamepadTest, ACapturedTriggerIsNotPressedAgain) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    Gamepad pad(padmap, clock);
    device->set_trigger(1, 0.8);
    // Updating the joysticks by hand lets the trigger state be read without draining the queue.
    SDL_JoystickUpdate();
    EXPECT_EQ(pad.pressed_trigger(), "righttrigger");
    // Marked as already down, the held trigger gives no press once jump is bound to it. Its
    // release still gives jump up.
    pad.mark_trigger_down("righttrigger");
    padmap.bind(Action::JUMP, {"righttrigger"});
    EXPECT_TRUE(drain(pad).empty());
    device->set_trigger(1, 0.0);
    EXPECT_EQ(strip(drain(pad)), (std::vector<Seen>{{"jump", "up"}}));
}

TEST_F(GamepadTest, TheRightStickTurnsPastItsDeadZone) {
    struct Case {
        int axis;
        double value;
        double rate;
    };
    for (auto kind : {VirtualPad::Kind::RECOGNISED, VirtualPad::Kind::FALLBACK}) {
        SCOPED_TRACE(kind == VirtualPad::Kind::RECOGNISED ? "recognised" : "fallback");
        device.emplace(kind, "Pad");
        Gamepad pad(padmap, clock);
        // Axis 2 is the right stick's X on both: the database's RIGHTX and the first fallback.
        for (const Case& c : std::vector<Case>{{2, 0.2, 0.0},
                                               {2, -1.0, -1.0},
                                               {2, 0.5, 1.0 / 3.0},
                                               {2, 1.0, 1.0},
                                               {2, 0.0, 0.0}}) {
            device->set_axis(c.axis, c.value);
            SDL_JoystickUpdate();
            EXPECT_NEAR(pad.turn_rate(), c.rate, 1e-4) << c.value;
        }
        pad.close();
        device.reset();
    }
}

TEST_F(GamepadTest, AFallbackStickTakesTheAxisMovedFurthest) {
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    Gamepad pad(padmap, clock);
    // Axis 3 at full and axis 4 at half: the larger magnitude decides the rate, so it is 1.0.
    device->set_axis(3, 1.0);
    device->set_axis(4, -0.5);
    SDL_JoystickUpdate();
    EXPECT_NEAR(pad.turn_rate(), 1.0, 1e-4);
    device->set_axis(2, -1.0);  // equal magnitudes: the earlier axis wins
    SDL_JoystickUpdate();
    EXPECT_NEAR(pad.turn_rate(), -1.0, 1e-4);
}

TEST_F(GamepadTest, DescriptionsNameThePadAndItsMainButtons) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    {
        Gamepad pad(padmap, clock);
        EXPECT_EQ(pad.describe(),
                  "Controller: Test Pad. Your feet are D-pad left and D-pad right. The right stick "
                  "turns you. A, or cross selects, B, or circle or Back, or share goes back, "
                  "Start, or options pauses.");
    }
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    padmap.bind(Action::PAUSE, {});
    Gamepad pad(padmap, clock);
    const std::string text = pad.describe();
    // 21 is the length of "Controller: Odd Stick", so the fallback description starts with the
    // pad's name.
    EXPECT_EQ(text.substr(0, 21), "Controller: Odd Stick");
    // With pause unbound, its button is said as "unbound".
    EXPECT_NE(text.find("unbound pauses."), std::string::npos);
    const std::string tail =
        " This pad is not in the controller database, so the buttons are a best guess at an "
        "Xbox layout.";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The whole description is one text of the catalogue, its buttons said as the language says them.
TEST(PadDescription, IsSaidWholeInThePlayersLanguage) {
    // The made-up language stays in force while it is in scope, so describe_pad answers from its
    // catalogue.
    const test::MadeUpLanguage language;
    PadMap padmap;
    padmap.bind(Action::PAUSE, {});
    EXPECT_EQ(describe_pad("Test Pad", true, padmap),
              "Manette Test Pad ✓ D-pad left | D-pad right | A ou croix | Back, or share ou B, "
              "or circle | libre ✓");
    // A sentence the catalogue lacks stays English after the translated one.
    const std::string guessed = describe_pad("", false, padmap);
    EXPECT_TRUE(guessed.starts_with("Manette controller ✓ D-pad left")) << guessed;
    EXPECT_TRUE(
        guessed.ends_with(" This pad is not in the controller database, so the buttons "
                          "are a best guess at an Xbox layout."));
}

TEST_F(GamepadTest, APadUnpluggedMidRunLetsGoOfItsButtons) {
    for (auto kind : {VirtualPad::Kind::RECOGNISED, VirtualPad::Kind::FALLBACK}) {
        SCOPED_TRACE(kind == VirtualPad::Kind::RECOGNISED ? "recognised" : "fallback");
        device.emplace(kind, "Pad");
        Gamepad pad(padmap, clock);
        // A button and the turning axis are both held before the unplug, so the release of each
        // can be checked.
        device->set_button(0, true);
        device->set_axis(2, 1.0);
        drain(pad);
        ASSERT_TRUE(pad.is_held(Action::CONFIRM));
        device->detach();
        auto events = drain(pad);
        // The detach alone releases the held button's actions, in the order they were pressed.
        EXPECT_EQ(strip(events), (std::vector<Seen>{{"confirm", "up"}, {"skip", "up"}}));
        EXPECT_FALSE(pad.connected());
        EXPECT_TRUE(pad.held.empty());
        EXPECT_EQ(pad.turn_rate(), 0.0);
        EXPECT_EQ(pad.describe(), "No controller found.");
        // After the release, nothing further comes from the gone device.
        EXPECT_TRUE(drain(pad).empty());
        device.reset();
    }
}

}  // namespace
}  // namespace moravel
