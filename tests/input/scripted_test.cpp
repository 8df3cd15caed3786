// The scripted input against a virtual clock: keys through real bindings, time stamps, held
// actions, and the two raw captures with their ways out.
#include "input/scripted.h"

#include <gtest/gtest.h>

#include "util/clock.h"

namespace moravel {
namespace {

using Events = std::vector<InputEvent>;

// Drives ScriptedInput against a VirtualClock. Events are scripted at set times, and poll hands
// over those the clock has reached, mapped through the KeyMap or PadMap as bound at that poll and
// stamped with the poll time, while is_held follows the presses. capture_key and capture_button
// instead move the clock to the next raw press and give its name, or nothing on escape, a quit or
// the time-out. Pad input counts only after connect_pad. actions flattens events into id:down and
// id:up strings, so a whole poll compares in one expectation.
std::vector<std::string> actions(const Events& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(std::string(action_id(event.action)) + ":" + (event.down ? "down" : "up"));
    return out;
}

TEST(ScriptedInput, KeysComeThroughTheBindingsWhenTheirTimeHasCome) {
    VirtualClock clock;
    KeyMap keymap;
    ScriptedInput input(clock, &keymap);
    // tap(1.0, return, 0.1) presses at 1.0 and releases at 1.1. f2 is unbound, and a gives
    // foot_left at 1.05.
    input.tap(1.0, "return", 0.1).key(1.05, "f2").key(1.05, "a");

    EXPECT_TRUE(input.poll().empty());
    // At 1.02 only the press of return is due, and it yields confirm, then skip.
    clock.advance_to(1.02);
    const Events first = input.poll();
    EXPECT_EQ(actions(first), (std::vector<std::string>{"confirm:down", "skip:down"}));
    // Stamped when polled, as the SDL source stamps events leaving its queue.
    EXPECT_DOUBLE_EQ(first[0].time, 1.02);
    EXPECT_DOUBLE_EQ(first[1].time, 1.02);
    EXPECT_TRUE(input.is_held(Action::CONFIRM));
    EXPECT_FALSE(input.is_held(Action::FOOT_LEFT));

    clock.advance_to(1.2);
    // The unbound key gives nothing; the release comes after the foot in time order.
    EXPECT_EQ(actions(input.poll()),
              (std::vector<std::string>{"foot_left:down", "confirm:up", "skip:up"}));
    EXPECT_FALSE(input.is_held(Action::CONFIRM));
    EXPECT_TRUE(input.is_held(Action::FOOT_LEFT));
    // remaining counts scripted events not yet handed over, and all of them have gone.
    EXPECT_EQ(input.remaining(), 0u);
}

TEST(ScriptedInput, ANewBindingTakesEffectAtTheNextPoll) {
    VirtualClock clock;
    KeyMap keymap;
    ScriptedInput input(clock, &keymap);
    input.key(0.0, "j").key(1.0, "j");
    // The key at 0.0 is used up while j is unbound, so only the one at 1.0 gives foot_left.
    EXPECT_TRUE(input.poll().empty());
    keymap.bind("foot_left", {"j"});
    clock.advance_to(1.0);
    EXPECT_EQ(actions(input.poll()), (std::vector<std::string>{"foot_left:down"}));
}

TEST(ScriptedInput, ActionsAndQuit) {
    VirtualClock clock;
    ScriptedInput input(clock);
    // action takes an optional direction. The quit at 0.6 emits no event but sets quit_requested.
    input.action(0.5, Action::PAUSE).quit(0.6).action(0.7, Action::MENU_UP, "up");
    clock.advance_to(0.55);
    EXPECT_EQ(actions(input.poll()), (std::vector<std::string>{"pause:down"}));
    EXPECT_FALSE(input.quit_requested());
    clock.advance_to(1.0);
    EXPECT_EQ(actions(input.poll()), (std::vector<std::string>{"menu_up:up"}));
    EXPECT_TRUE(input.quit_requested());
    // After close, newly scripted events are never delivered.
    input.close();
    input.action(2.0, Action::PAUSE);
    clock.advance_to(3.0);
    EXPECT_TRUE(input.poll().empty());
}

TEST(ScriptedInput, CaptureKeyReturnsTheNextRawKeyAndMovesTheClockToIt) {
    VirtualClock clock(5.0);
    KeyMap keymap;
    ScriptedInput input(clock, &keymap);
    // Already due when the capture starts: dropped, as pending events are.
    input.tap(4.0, "d");
    // The release of x is passed over, since only a press is captured, and the clock jumps to the
    // f5 press at 6.5.
    input.key(6.0, "x", "up").key(6.5, "f5").key(7.0, "g");
    EXPECT_EQ(input.capture_key(), "f5");
    EXPECT_DOUBLE_EQ(clock.now(), 6.5);
    // A capture is raw and applies no binding, so foot_right is not held.
    EXPECT_FALSE(input.is_held(Action::FOOT_RIGHT));
    // Each capture starts from where the last one stopped.
    EXPECT_EQ(input.capture_key(), "g");
}

TEST(ScriptedInput, CaptureKeyWaysOut) {
    struct Case {
        std::string name;
        std::function<void(ScriptedInput&)> script;
        double clock_after;
        bool quit;
    };
    // Each case fails the 10-second capture. Escape ends it at 3.0. A key at 10.5 is past the
    // limit, so the clock stops at 10.0, as with an empty script. A quit at 2.0 ends it and is
    // remembered.
    const std::vector<Case> cases = {
        {"escape", [](ScriptedInput& in) { in.key(3.0, "escape").key(4.0, "a"); }, 3.0, false},
        {"time-out", [](ScriptedInput& in) { in.key(10.5, "a"); }, 10.0, false},
        {"nothing at all", [](ScriptedInput&) {}, 10.0, false},
        {"window closed", [](ScriptedInput& in) { in.quit(2.0).key(2.5, "a"); }, 2.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScriptedInput input(clock);
        c.script(input);
        EXPECT_FALSE(input.capture_key(10.0));
        EXPECT_DOUBLE_EQ(clock.now(), c.clock_after);
        EXPECT_EQ(input.quit_requested(), c.quit);
    }
}

TEST(ScriptedInput, CaptureButtonIgnoresKeysButEscape) {
    VirtualClock clock;
    ScriptedInput input(clock);
    input.key(1.0, "a").key(2.0, "escape");
    // The key a is passed over, and the escape at 2.0 ends the capture.
    EXPECT_FALSE(input.capture_button(10.0));
    EXPECT_DOUBLE_EQ(clock.now(), 2.0);
    // Without connect_pad the pad answers as absent.
    EXPECT_FALSE(input.pad_connected());
    EXPECT_EQ(input.pad_description(), "No controller found.");
    EXPECT_DOUBLE_EQ(input.turn_rate(), 0.0);
}

TEST(ScriptedInput, APadsButtonsComeThroughTheControllerBindings) {
    VirtualClock clock;
    PadMap padmap;
    ScriptedInput input(clock, nullptr, &padmap);
    // press_button presses at 1.0 and releases at 1.1, and the stick is set at 1.0 and at 2.0.
    input.press_button(1.0, "a", 0.1).stick(1.0, -0.4).stick(2.0, 3.0);
    clock.advance_to(1.15);
    // Without a pad nothing a pad does arrives.
    EXPECT_TRUE(input.poll().empty());
    // turn_rate stays 0 without a pad. After connecting it follows the stick: -0.4, then 3.0 held
    // to 1.0.
    EXPECT_DOUBLE_EQ(input.turn_rate(), 0.0);

    input.connect_pad("Test Pad");
    input.press_button(1.2, "a", 0.5);
    clock.advance_to(1.3);
    EXPECT_EQ(actions(input.poll()), (std::vector<std::string>{"confirm:down", "skip:down"}));
    EXPECT_TRUE(input.is_held(Action::SKIP));
    EXPECT_DOUBLE_EQ(input.turn_rate(), -0.4);
    // The second press, at 1.2 for 0.5, releases at 1.7, so both ups are in by 2.0.
    clock.advance_to(2.0);
    EXPECT_EQ(actions(input.poll()), (std::vector<std::string>{"confirm:up", "skip:up"}));
    EXPECT_FALSE(input.is_held(Action::SKIP));
    EXPECT_DOUBLE_EQ(input.turn_rate(), 1.0);
    EXPECT_EQ(input.pad_name(), "Test Pad");
}

TEST(ScriptedInput, APadDescribesItselfFromItsBindings) {
    VirtualClock clock;
    ScriptedInput input(clock);
    input.connect_pad("Test Pad");
    EXPECT_EQ(input.pad_description(),
              "Controller: Test Pad. Your feet are D-pad left and D-pad right. The right stick "
              "turns you. A, or cross selects, B, or circle or Back, or share goes back, Start, "
              "or options pauses.");
    // false marks the pad as not in the database, which adds the best-guess sentence.
    input.connect_pad("Odd Stick", false);
    EXPECT_TRUE(input.pad_description().ends_with(
        " This pad is not in the controller database, so the buttons are a best guess at an "
        "Xbox layout."));
}

TEST(ScriptedInput, CaptureButtonReturnsTheNextButtonDown) {
    VirtualClock clock;
    ScriptedInput input(clock);
    input.connect_pad("Test Pad");
    // The key and the release of y are passed over, and the trigger press at 3.0 is captured.
    input.key(1.0, "a").button(2.0, "y", "up").button(3.0, "lefttrigger");
    EXPECT_EQ(input.capture_button(10.0), "lefttrigger");
    EXPECT_DOUBLE_EQ(clock.now(), 3.0);
    // The quit at 4.0 comes before the button at 5.0 and ends the capture.
    input.quit(4.0).button(5.0, "x");
    EXPECT_FALSE(input.capture_button(10.0));
    EXPECT_TRUE(input.quit_requested());
}

}  // namespace
}  // namespace moravel
