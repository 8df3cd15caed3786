// The input source on SDL's real event queue under the dummy video driver: key events pushed
// into SDL's own queue, controllers as SDL virtual joysticks, time on a virtual clock so that
// the captures' time-outs pass at once.
#include "input/source.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "support/seen_events.h"
#include "support/virtual_pad.h"

namespace moravel {
namespace {

using test::Seen;
using test::strip;
using test::VirtualPad;

// Runs InputSource on SDL's event queue. push_key and push_quit put synthetic events in it,
// VirtualPad adds a controller as an SDL virtual joystick, and SourceTest::at hooks the clock's
// on_advance so that events appear while a capture waits. poll reads the queue and turns keys,
// buttons, triggers and hat directions into actions through the KeyMap and PadMap as bound at that
// moment. It drops key repeats and stamps each event with the clock time at reading. key_name
// gives the lower-case names the bindings use, and captures return one raw name or nothing.
void push_key(SDL_Keycode key, bool down, bool repeat = false) {
    // Zero-initialised, so every field not set below is 0.
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // SDL marks auto-repeat presses with a non-zero repeat field, which the source has to pass
    // over.
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    // The scancode is derived from the keycode, so the event carries a matching pair.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    // An ASSERT in a void helper ends only the helper, not the calling test, though the failure is
    // still recorded.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void push_quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

struct SourceTest : ::testing::Test {
    // Starting at 50 keeps event times apart from zero, so a time taken at push rather than at
    // reading would show.
    VirtualClock clock{50.0};
    KeyMap keymap;
    PadMap padmap;
    std::optional<VirtualPad> device;
    std::unique_ptr<InputSource> source;

    // The source is built on demand, after any device has been attached.
    void open() { source = std::make_unique<InputSource>(keymap, padmap, clock); }
    void TearDown() override {
        // The source is released before the virtual pad it may have opened.
        source.reset();
        device.reset();
    }
    // Runs `what` once, when the clock first reaches `at` (during a capture's waits).
    void at(double time, std::function<void()> what) {
        // Assigning replaces any earlier hook, and done keeps what from running again on later
        // advances.
        clock.on_advance = [this, time, what, done = false](double, double to) mutable {
            if (!done && to >= time) {
                done = true;
                what();
            }
        };
    }
};

TEST(KeyNames, EveryDefaultKeyHasItsListedName) {
    const std::vector<std::pair<SDL_Keycode, std::string>> table = {
        {SDLK_a, "a"},
        {SDLK_d, "d"},
        {SDLK_e, "e"},
        {SDLK_p, "p"},
        {SDLK_q, "q"},
        {SDLK_s, "s"},
        {SDLK_w, "w"},
        {SDLK_UP, "up"},
        {SDLK_DOWN, "down"},
        {SDLK_LEFT, "left"},
        {SDLK_RIGHT, "right"},
        {SDLK_RSHIFT, "right shift"},
        {SDLK_RETURN, "return"},
        {SDLK_KP_ENTER, "keypad enter"},
        {SDLK_ESCAPE, "escape"},
        {SDLK_BACKSPACE, "backspace"},
        {SDLK_PAGEUP, "page up"},
        {SDLK_PAGEDOWN, "page down"},
        {SDLK_EQUALS, "="},
        {SDLK_MINUS, "-"},
        {SDLK_COMMA, ","},
        {SDLK_PERIOD, "."},
        {SDLK_SLASH, "/"},
        {SDLK_F1, "f1"},
        {SDLK_TAB, "tab"},
    };
    // Collects every name in the table for the coverage check below.
    std::set<std::string> named;
    for (const auto& [key, name] : table) {
        EXPECT_EQ(InputSource::key_name(key), name);
        named.insert(name);
    }
    // The table covers every key the defaults bind, so a new default key needs a row here.
    for (const auto& [action, keys] : default_bindings()) {
        for (const auto& key : keys) EXPECT_TRUE(named.contains(key)) << action << ": " << key;
    }
}

TEST(KeyNames, OtherKeysAreLowerCaseWordsAndNeverEmpty) {
    EXPECT_EQ(InputSource::key_name(SDLK_CAPSLOCK), "caps lock");
    EXPECT_EQ(InputSource::key_name(SDLK_KBDILLUMUP), "kbd illum up");
    EXPECT_EQ(InputSource::key_name(SDLK_LSHIFT), "left shift");
    EXPECT_EQ(InputSource::key_name(SDLK_F1), "f1");
    EXPECT_EQ(InputSource::key_name(SDLK_SPACE), "space");
    EXPECT_EQ(InputSource::key_name(SDLK_KP_MEMSTORE), "keypad mem store");
    EXPECT_EQ(InputSource::key_name(SDLK_AC_BACK), "ac back");
    EXPECT_EQ(InputSource::key_name(SDLK_UNKNOWN), "key 0");
    // Every keycode SDL gives for a scancode must have a non-empty lower-case name, without double
    // spaces, and the same name on each call.
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code));
        const std::string name = InputSource::key_name(key);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name, InputSource::key_name(key));
        for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
        EXPECT_EQ(name.find("  "), std::string::npos) << name;
    }
}

TEST_F(SourceTest, ReturnGivesConfirmThenSkipStampedWhenDequeued) {
    open();
    push_key(SDLK_RETURN, true);
    clock.advance_to(51.25);  // the press waits in the queue; its time is when it is read
    const auto events = source->poll();
    // Return is bound to confirm and skip, so one press gives both, in that order.
    ASSERT_EQ(strip(events), (std::vector<Seen>{{"confirm", "down"}, {"skip", "down"}}));
    EXPECT_EQ(events[0].time, 51.25);
    EXPECT_EQ(events[1].time, 51.25);
    EXPECT_TRUE(source->is_held(Action::CONFIRM));
    push_key(SDLK_RETURN, false);
    clock.advance_to(52.0);
    const auto ups = source->poll();
    EXPECT_EQ(strip(ups), (std::vector<Seen>{{"confirm", "up"}, {"skip", "up"}}));
    EXPECT_EQ(ups[0].time, 52.0);
    // held() is empty once the key is up.
    EXPECT_TRUE(source->held().empty());
}

TEST_F(SourceTest, AHeldKeyGivesOneDownAndOneUp) {
    open();
    push_key(SDLK_a, true);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"foot_left", "down"}}));
    // Five auto-repeat presses give no events, and the action stays held.
    for (int i = 0; i < 5; ++i) push_key(SDLK_a, true, true);
    EXPECT_TRUE(source->poll().empty());
    EXPECT_TRUE(source->is_held(Action::FOOT_LEFT));
    push_key(SDLK_a, false);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"foot_left", "up"}}));
    EXPECT_FALSE(source->is_held(Action::FOOT_LEFT));
}

TEST_F(SourceTest, AnUnboundKeyGivesNothingAndLeavesHeldAlone) {
    open();
    push_key(SDLK_LEFT, true);
    // The left arrow is bound to both turn_left and menu_left.
    EXPECT_EQ(strip(source->poll()),
              (std::vector<Seen>{{"turn_left", "down"}, {"menu_left", "down"}}));
    push_key(SDLK_F2, true);
    push_key(SDLK_F2, false);
    // F2 is unbound, so its press and release are both dropped, and held keeps the arrow's two
    // actions.
    EXPECT_TRUE(source->poll().empty());
    EXPECT_EQ(source->held(), (HeldActions{Action::TURN_LEFT, Action::MENU_LEFT}));
    // Bindings are the program's: a rebinding reaches the source at once.
    keymap.bind(Action::JUMP, {"f2"});
    push_key(SDLK_F2, true);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"jump", "down"}}));
}

TEST_F(SourceTest, AQuitIsRememberedAndEmitsNothing) {
    open();
    EXPECT_FALSE(source->quit_requested());
    push_quit();
    // The quit comes first in the queue, yet the key after it is still read in the same poll.
    push_key(SDLK_d, true);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"foot_right", "down"}}));
    EXPECT_TRUE(source->quit_requested());
    // Reading does not clear the quit flag.
    EXPECT_TRUE(source->poll().empty());
    EXPECT_TRUE(source->quit_requested());
}

TEST_F(SourceTest, WithoutAControllerTheKeyboardAloneAnswers) {
    open();
    EXPECT_FALSE(source->pad_connected());
    EXPECT_EQ(source->pad_name(), "");
    EXPECT_EQ(source->pad_description(), "No controller found.");
    EXPECT_EQ(source->turn_rate(), 0.0);
    // With no pad, capture_button gives nothing, here after a 0.5 time-out.
    EXPECT_EQ(source->capture_button(0.5), std::nullopt);
}

TEST_F(SourceTest, CaptureKeyReturnsTheRawNameOfTheNextPress) {
    open();
    push_key(SDLK_q, true);  // pressed before the capture: not captured
    at(52.0, [] {
        push_key(SDLK_q, false);
        push_key(SDLK_RETURN, true, true);  // a key held from before repeats
        push_key(SDLK_F7, true);
    });
    // Only a fresh press counts: the release of q and the repeat of return are passed over.
    EXPECT_EQ(source->capture_key(), "f7");
    EXPECT_GE(clock.now(), 52.0);
    // The capture notices the press within 0.05 of the clock reaching 52.
    EXPECT_LT(clock.now(), 52.05);
    EXPECT_TRUE(source->held().empty());  // raw: no bindings applied
}

TEST_F(SourceTest, CaptureKeyGivesNothingForEscapeQuitAndTheTimeOut) {
    open();
    at(51.0, [] { push_key(SDLK_ESCAPE, true); });
    // Escape ends a capture with nothing, but it is not a quit.
    EXPECT_EQ(source->capture_key(), std::nullopt);
    EXPECT_FALSE(source->quit_requested());

    const double start = clock.now();
    // Removing the hook lets the next capture run to its time-out with no event.
    clock.on_advance = nullptr;
    EXPECT_EQ(source->capture_key(), std::nullopt);  // the default ten seconds, on the clock
    EXPECT_GE(clock.now() - start, 10.0);
    // The time-out passes on the virtual clock and overshoots by less than 0.02.
    EXPECT_LT(clock.now() - start, 10.02);

    const double short_start = clock.now();
    EXPECT_EQ(source->capture_key(0.25), std::nullopt);
    // A shorter time-out is kept to within 0.011.
    EXPECT_NEAR(clock.now() - short_start, 0.25, 0.011);

    // A quit during the wait ends the capture and is remembered.
    at(clock.now() + 1.0, [] { push_quit(); });
    EXPECT_EQ(source->capture_key(), std::nullopt);
    EXPECT_TRUE(source->quit_requested());
}

TEST_F(SourceTest, AQuitAlreadyQueuedEndsACapture) {
    open();
    push_quit();
    const double start = clock.now();
    EXPECT_EQ(source->capture_key(), std::nullopt);
    EXPECT_TRUE(source->quit_requested());
    // A quit already in the queue ends the capture before the clock moves.
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(source->capture_button(), std::nullopt);
}

TEST_F(SourceTest, CaptureButtonIgnoresKeysButEscape) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    open();
    // A key press and its release are passed over, and the escape ends the button capture.
    at(51.0, [] {
        push_key(SDLK_a, true);
        push_key(SDLK_a, false);
        push_key(SDLK_ESCAPE, true);
    });
    EXPECT_EQ(source->capture_button(), std::nullopt);
    EXPECT_GE(clock.now(), 51.0);
    // All three events are queued at once, so the capture ends within 0.05 of 51.
    EXPECT_LT(clock.now(), 51.05);
    EXPECT_FALSE(source->quit_requested());
    // A quit ends a button capture too and is remembered.
    at(clock.now() + 2.0, [] { push_quit(); });
    EXPECT_EQ(source->capture_button(), std::nullopt);
    EXPECT_TRUE(source->quit_requested());
}

TEST_F(SourceTest, CaptureButtonNamesAPadButtonByPosition) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    open();
    ASSERT_TRUE(source->pad_connected());
    EXPECT_EQ(source->pad_name(), "Test Pad");
    // Back is raw button 4 on this pad, which the Xbox guess would call the left shoulder.
    at(51.0, [this] { device->set_button(SDL_CONTROLLER_BUTTON_BACK, true); });
    // The name comes from the recognised pad's mapping, not from the raw index.
    EXPECT_EQ(source->capture_button(), "back");
    // The raw event of the same press is still queued; it is not a press of its own.
    EXPECT_TRUE(source->poll().empty());
    device->set_button(SDL_CONTROLLER_BUTTON_BACK, false);
    // Back is bound to cancel, and the release after the capture still gives cancel up.
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"cancel", "up"}}));
}

TEST_F(SourceTest, ACapturedTriggerIsNotPressedAgainButItsReleaseCounts) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    open();
    // Pushing trigger 1 to 0.8 counts as a press of righttrigger.
    at(51.0, [this] { device->set_trigger(1, 0.8); });
    EXPECT_EQ(source->capture_button(), "righttrigger");
    // It is bound only after the capture, so the release below maps through the new binding.
    padmap.bind(Action::JUMP, {"righttrigger"});
    EXPECT_TRUE(source->poll().empty());
    // Dropping to 0.1 counts as a release and gives jump up.
    device->set_trigger(1, 0.1);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"jump", "up"}}));
}

TEST_F(SourceTest, ACapturedHatDirectionIsReleasedNotPressedAgain) {
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    open();
    // A diagonal is no button: the capture waits for the pure direction.
    clock.on_advance = [this, step = 0](double, double to) mutable {
        if (step == 0 && to >= 51.0) {
            device->set_hat(SDL_HAT_LEFTUP);
            ++step;
        } else if (step == 1 && to >= 52.0) {
            device->set_hat(SDL_HAT_LEFT);
            ++step;
        }
    };
    EXPECT_EQ(source->capture_button(), "dpleft");
    EXPECT_GE(clock.now(), 52.0);
    // As with a button, the captured direction is not pressed again.
    EXPECT_TRUE(source->poll().empty());
    device->set_hat(SDL_HAT_CENTERED);
    // Centring releases the left direction, which the defaults bind to foot_left and menu_left.
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"foot_left", "up"}, {"menu_left", "up"}}));
    // On this unrecognised pad, raw button 1 is named b by the Xbox-layout guess.
    at(clock.now() + 1.0, [this] { device->set_button(1, true); });
    EXPECT_EQ(source->capture_button(), "b");
}

TEST_F(SourceTest, PadAndKeyboardAreHeldTogether) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    open();
    device->set_button(SDL_CONTROLLER_BUTTON_A, true);
    device->set_axis(SDL_CONTROLLER_AXIS_RIGHTX, -1.0);
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"confirm", "down"}, {"skip", "down"}}));
    EXPECT_TRUE(source->is_held(Action::SKIP));
    // held() reports only the actions held by keys, while is_held also counts the pad.
    EXPECT_TRUE(source->held().empty());
    // Full left on the right stick's X axis gives a turn rate of about -1.
    EXPECT_NEAR(source->turn_rate(), -1.0, 1e-4);
    push_key(SDLK_RETURN, true);
    source->poll();
    device->set_button(SDL_CONTROLLER_BUTTON_A, false);
    // Releasing A emits the ups even though return still holds the same actions.
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"confirm", "up"}, {"skip", "up"}}));
    EXPECT_TRUE(source->is_held(Action::SKIP));  // the key is still down
}

TEST_F(SourceTest, APadUnpluggedMidRunLeavesTheKeyboard) {
    device.emplace(VirtualPad::Kind::FALLBACK, "Odd Stick");
    open();
    device->set_hat(SDL_HAT_RIGHT);
    EXPECT_EQ(strip(source->poll()),
              (std::vector<Seen>{{"foot_right", "down"}, {"menu_right", "down"}}));
    device->detach();
    // Unplugging releases what the pad held, as up events.
    EXPECT_EQ(strip(source->poll()),
              (std::vector<Seen>{{"foot_right", "up"}, {"menu_right", "up"}}));
    EXPECT_FALSE(source->pad_connected());
    EXPECT_EQ(source->pad_description(), "No controller found.");
    push_key(SDLK_d, true);
    // The keyboard goes on working with no pad.
    EXPECT_EQ(strip(source->poll()), (std::vector<Seen>{{"foot_right", "down"}}));
}

TEST_F(SourceTest, UnpluggedDuringACaptureIsStillNoticed) {
    device.emplace(VirtualPad::Kind::RECOGNISED, "Test Pad");
    open();
    at(51.0, [this] { device->detach(); });
    // Given 2.0 seconds, the capture returns nothing, and the source has noticed the unplug.
    EXPECT_EQ(source->capture_button(2.0), std::nullopt);
    EXPECT_FALSE(source->pad_connected());
}

TEST_F(SourceTest, AfterCloseNothingAnswers) {
    open();
    // Opening the source creates its window, titled Moravel and sized 640 by 200.
    EXPECT_NE(source->window(), nullptr);
    EXPECT_EQ(SDL_GetWindowTitle(source->window()), std::string("Moravel"));
    int width = 0, height = 0;
    SDL_GetWindowSize(source->window(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 200);
    source->close();
    // close drops the window. Afterwards poll and capture give nothing, and a second close is
    // accepted.
    EXPECT_EQ(source->window(), nullptr);
    EXPECT_TRUE(source->poll().empty());
    EXPECT_EQ(source->capture_key(1.0), std::nullopt);
    source->close();
}

}  // namespace
}  // namespace moravel
