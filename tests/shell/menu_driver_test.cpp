// The menu driver, rebinding and the options screens, on scripted keys through the real
// bindings, the virtual clock, real config files and the null speech's record of what was said.
#include "shell/menu_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shell/menu.h"
#include "support/shell_world.h"
#include "util/config_file.h"

namespace moravel {
namespace {

using Lines = std::vector<std::string>;

// Drives real menus through scripted key taps on a virtual clock, then checks what the null speech
// recorded, what the bindings hold and what the config files contain. The fixture's run closes the
// window at 300 s, so every menu ends even if a script runs out. It passes the key and pad maps
// only when rebinding rows should be handled inside the driver; without them a rebinding row comes
// back as a result. file reads one config file back through read_config_file.
struct MenuDriverTest : test::ShellWorld {
    MenuResult run(Menu menu, bool bindings = true) {
        close_window_at(300.0);
        return run_menu(menu, input, reporter, clock, bindings ? &keymap : nullptr,
                        bindings ? &padmap : nullptr);
    }
    nlohmann::json file(std::string_view name) const {
        return read_config_file(config_file_path(name)).value;
    }
};

TEST_F(MenuDriverTest, OneReturnChoosesOnceAlthoughConfirmAndSkipBothArrive) {
    // A locked row answers every choice it gets: one press, one answer.
    Menu menu("Choose level",
              {MenuItem{"Level 2: The Hall; locked", MenuAction::play, "mv1_2", false, {}},
               MenuItem{"Back", MenuAction::back, {}, true, {}}});
    input.tap(0.5, "return").tap(1.0, "escape");
    const MenuResult result = run(std::move(menu));
    EXPECT_EQ(menu_action_name(result.result), "back");
    EXPECT_EQ(spoken(),
              (Lines{"Choose level. Level 2: The Hall; locked", "That level is locked."}));
    // The driver returns within one 60 Hz frame of the escape tap, so the clock stops near 1.0 s
    // rather than at the 300 s window close.
    EXPECT_NEAR(clock.now(), 1.0, 1.0 / 60.0 + 1e-9);
}

TEST_F(MenuDriverTest, ReturnOnARowGivesItsResult) {
    input.tap(0.5, "down").tap(0.6, "keypad enter").tap(0.7, "return");
    // This run has no bindings; the second tap, keypad enter on the Choose level row, ends it.
    const MenuResult result = run(main_menu(&progress, false), false);
    EXPECT_EQ(menu_action_name(result.result), "levels");
    EXPECT_FALSE(result.value);
    // The "down" tap speaks the new row, Choose level. Choosing that row speaks nothing more.
    EXPECT_EQ(spoken(), (Lines{"Main menu. Start the game", "Choose level"}));
    EXPECT_EQ(input.remaining(), 4u);  // the second press and the window close were never read
}

TEST_F(MenuDriverTest, EscapeReturnsBackAndClosingTheWindowQuit) {
    input.tap(0.2, "escape");
    EXPECT_EQ(menu_action_name(run(pause_menu()).result), "back");
    input.quit(0.5);
    // A quit event at 0.5 s makes the same menu return quit instead of back.
    EXPECT_EQ(menu_action_name(run(pause_menu()).result), "quit");
}

TEST_F(MenuDriverTest, MovingSpeaksEachRowAndSlidersMoveWithLeftAndRight) {
    // Fixed starting values make the labels known: 120 degrees per second, and unit gain, which
    // reads +0 dB.
    settings.turn_rate(120.0);
    engine->set_master_volume(1.0);
    input
        .tap(0.1, "up")      // Back, wrapping round
        .tap(0.2, "down")    // volume
        .tap(0.3, "right")   // +2 dB
        .tap(0.4, "return")  // a slider row: nothing
        .tap(0.5, "down")    // turning
        .tap(0.6, "left")    // 105
        .tap(0.7, "up")      // volume again, with its new label
        .tap(0.8, "escape");
    // One step moves the volume by 2 dB and the turn rate by 15 degrees per second. So unit gain
    // up one reads +2, and 120 down one gives 105.
    EXPECT_EQ(menu_action_name(run(options_menu(settings, &engine.engine())).result), "back");
    EXPECT_EQ(spoken(),
              (Lines{"Options. Sound volume, +0 decibels", "Back", "Sound volume, +0 decibels",
                     "Sound volume, +2 decibels", "Turning speed, 120 degrees per second",
                     "Turning speed, 105 degrees per second", "Sound volume, +2 decibels"}));
    // settings.json already holds the new rate when the menu ends; no separate save step is run.
    EXPECT_DOUBLE_EQ(file("settings.json")["turnRateDegreesPerSecond"].get<double>(), 105.0);
    // +2 dB as a gain is 10^(2/20) = 10^0.1, about 1.259.
    EXPECT_NEAR(load_master_volume(engine->audio_config()), std::pow(10.0, 0.1), 1e-4);
}

TEST_F(MenuDriverTest, RebindingTheLeftFootToTheRightFootsKeyNamesTheOtherAction) {
    // Return opens the prompt, "d" answers it, Escape leaves the menu.
    input.tap(0.5, "return").tap(2.0, "d").tap(3.0, "escape");
    EXPECT_EQ(menu_action_name(run(keys_menu(keymap)).result), "back");
    EXPECT_EQ(spoken(),
              (Lines{"Keys. Left foot: a",
                     "Press the key you want for Left foot. Press escape to leave it "
                     "as it is.",
                     "Left foot is now d. That key is also Right foot.", "Left foot: d"}));
    // The clashing key is still accepted: both actions now hold d, and the answer names the other
    // action.
    EXPECT_EQ(keymap.keys_for("foot_left"), (Lines{"d"}));
    EXPECT_EQ(keymap.keys_for("foot_right"), (Lines{"d"}));
    EXPECT_EQ(file("keys.json")["foot_left"], nlohmann::json::array({"d"}));
    // The next run's clash check sees it.
    const auto clashes = KeyMap::load().conflicts();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].first, "d");
}

TEST_F(MenuDriverTest, RebindingSelectLeavesOnlyTheNewKey) {
    Menu menu = keys_menu(keymap);
    menu.index = 6;  // Select
    input.tap(0.5, "return").tap(1.0, "space").tap(2.0, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(menu)).result), "back");
    EXPECT_EQ(spoken()[2], "Select is now space.");
    EXPECT_EQ(spoken()[3], "Select: space");
    EXPECT_EQ(keymap.keys_for("confirm"), (Lines{"space"}));
    // Rebinding confirm replaces only its own keys. Skip keeps return and keypad enter, which
    // confirm had shared.
    EXPECT_EQ(keymap.keys_for("skip"), (Lines{"return", "keypad enter"}));
    EXPECT_EQ(file("keys.json")["confirm"], nlohmann::json::array({"space"}));
}

TEST_F(MenuDriverTest, EscapeOrNoKeyAtThePromptLeavesTheBinding) {
    // Each case presses one key some time after the prompt opens; prompt_ends_after is when the
    // "still" answer should be spoken.
    struct Case {
        std::string name;
        double key_after;  // seconds after the prompt opened
        std::string key;
        double prompt_ends_after;
    };
    // In the second case the key comes at 10.5 s, after the timeout, so the answer is expected at
    // CAPTURE_TIMEOUT and not at the key.
    const std::vector<Case> cases = {{"escape", 1.0, "escape", 1.0},
                                     {"no key within 10 s", 10.5, "s", CAPTURE_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock keeps running from one case to the next, so each case starts half a second
        // after wherever the previous one left it.
        const double prompt = clock.now() + 0.5;
        input.tap(prompt, "return").key(prompt + c.key_after, c.key);
        // An escape well after the prompt has ended closes the keys menu.
        input.tap(prompt + 20.0, "escape");
        // The write time is taken first, so the check at the end shows that neither case rewrote
        // keys.json.
        const auto before = std::filesystem::last_write_time(config_file_path("keys.json"));
        // Earlier cases' lines are skipped by this offset: after it come the title, the prompt,
        // the answer and the row read again.
        const std::size_t said = spoken().size();
        std::optional<double> answered;
        // The observer records the moment the "still" line is spoken, which is when the prompt
        // ended.
        reporter.observer = [&](std::string_view, std::string_view text) {
            if (text == "Left foot is still a.") answered = clock.now();
        };
        EXPECT_EQ(menu_action_name(run(keys_menu(keymap)).result), "back");
        // The observer is cleared before the loop's locals that it captures by reference go out of
        // scope.
        reporter.observer = nullptr;
        EXPECT_EQ(spoken()[said + 2], "Left foot is still a.");
        EXPECT_EQ(spoken()[said + 3], "Left foot: a");
        ASSERT_TRUE(answered);
        EXPECT_NEAR(*answered, prompt + c.prompt_ends_after, 1.0 / 60.0 + 1e-9);
        EXPECT_EQ(keymap.keys_for("foot_left"), (Lines{"a"}));
        EXPECT_EQ(std::filesystem::last_write_time(config_file_path("keys.json")), before);
    }
}

TEST_F(MenuDriverTest, ControllerRowWithoutAControllerExplainsAndChangesNothing) {
    input.tap(0.5, "return").tap(1.0, "escape");
    EXPECT_EQ(menu_action_name(run(pad_menu(padmap)).result), "back");
    EXPECT_EQ(spoken(), (Lines{"Controller buttons. Left foot: D-pad left",
                               "No controller is connected, so there is nothing to press. Plug "
                               "one in and start the game again.",
                               "Left foot: D-pad left"}));
    // The default left-foot button, dpleft, is unchanged.
    EXPECT_EQ(padmap.buttons_for("foot_left"), (Lines{"dpleft"}));
}

TEST_F(MenuDriverTest, RebindingAControllerButton) {
    input.connect_pad("Test Pad");
    // A controller is connected, and the keyboard "w" at 1.0 s does not answer the prompt; the y
    // button at 1.5 s does.
    input.tap(0.5, "return").key(1.0, "w").button(1.5, "y").tap(2.0, "escape");
    EXPECT_EQ(menu_action_name(run(pad_menu(padmap)).result), "back");
    EXPECT_EQ(spoken()[1],
              "Press the controller button you want for Left foot. Press escape on the keyboard "
              "to leave it as it is.");
    // y is also the help action's button, named Every key. The clash is reported and the new
    // binding still holds.
    EXPECT_EQ(spoken()[2], "Left foot is now Y, or triangle. That button is also Every key.");
    EXPECT_EQ(padmap.buttons_for("foot_left"), (Lines{"y"}));
    EXPECT_EQ(file("controller.json")["foot_left"], nlohmann::json::array({"y"}));
}

TEST_F(MenuDriverTest, RebindingAButtonAlreadyInUse) {
    input.connect_pad("Test Pad");
    Menu menu = pad_menu(padmap);
    menu.index = 2;  // Skip narration, whose default is "a" or "x"
    input.tap(0.5, "return").button(1.0, "b").tap(2.0, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(menu)).result), "back");
    // b is Back's button, so the answer names Back and keeps the new binding.
    EXPECT_EQ(spoken()[2], "Skip narration is now B, or circle. That button is also Back.");
    EXPECT_EQ(spoken()[3], "Skip narration: B, or circle");
}

TEST_F(MenuDriverTest, ResetRowsRestoreTheDefaultsAndSaveThem) {
    // Bindings are changed and saved first, so each reset row has something to restore on disk.
    keymap.bind("foot_left", {"j"});
    padmap.bind("foot_left", {"y"});
    keymap.save();
    padmap.save();
    Menu keys = keys_menu(keymap);
    keys.index = REBINDABLE.size();  // the row after the actions
    input.tap(0.5, "return").tap(1.0, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(keys)).result), "back");
    EXPECT_EQ(spoken().back(), "Every key is back to its default.");
    EXPECT_EQ(file("keys.json")["foot_left"], nlohmann::json::array({"a"}));

    Menu buttons = pad_menu(padmap);
    buttons.index = PAD_REBINDABLE.size();
    // These taps are timed from the current clock, because the first run left it past 1.0 s.
    input.tap(clock.now() + 0.5, "return").tap(clock.now() + 1.0, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(buttons)).result), "back");
    EXPECT_EQ(spoken().back(), "Every controller button is back to its default.");
    EXPECT_EQ(file("controller.json")["foot_left"], nlohmann::json::array({"dpleft"}));
}

TEST_F(MenuDriverTest, BindingRowsWithoutTheirBindingsAreReturned) {
    input.tap(0.5, "return");
    const MenuResult result = run(keys_menu(keymap), false);
    // Without the maps, the driver does not open a prompt; it hands back the row's rebind result,
    // with the action name as its value.
    EXPECT_EQ(menu_action_name(result.result), "rebind");
    EXPECT_EQ(result.value, "foot_left");
}

TEST_F(MenuDriverTest, ABindingThatCannotBeSavedHoldsForTheRun) {
    // A plain file where the config folder was: no one, root included, can write below it.
    std::filesystem::remove_all(config_dir());
    std::ofstream(writable_root() / "config") << "not a folder";
    // k becomes the new left-foot key; saving keys.json then fails.
    input.tap(0.5, "return").tap(1.0, "k").tap(2.0, "escape");
    EXPECT_EQ(menu_action_name(run(keys_menu(keymap)).result), "back");
    // The player hears why, once.
    // The reason is the system's own words (POSIX says "Not a directory").
    EXPECT_TRUE(spoken()[2].starts_with("Your progress could not be saved. ")) << spoken()[2];
    if constexpr (!WINDOWS) {
        EXPECT_EQ(spoken()[2], "Your progress could not be saved. Not a directory.");
    }
    // The line after the failure still confirms the new key.
    EXPECT_EQ(spoken()[3], "Left foot is now k.");
    EXPECT_EQ(keymap.keys_for("foot_left"), (Lines{"k"}));
    // The unsaved binding works in the input layer for the rest of the run: a k tap now gives a
    // left-foot press.
    input.tap(3.0, "k");
    clock.advance_to(3.5);
    const auto events = input.poll();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const InputEvent& event) {
        return event.action == Action::FOOT_LEFT && event.down;
    }));

    // Every later refusal of the run, of either file, is quiet.
    Menu keys = keys_menu(keymap);
    keys.index = REBINDABLE.size();
    input.tap(4.0, "return").tap(4.5, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(keys)).result), "back");
    Menu buttons = pad_menu(padmap);
    buttons.index = PAD_REBINDABLE.size();
    input.tap(clock.now() + 0.5, "return").tap(clock.now() + 1.0, "escape");
    EXPECT_EQ(menu_action_name(run(std::move(buttons)).result), "back");
    // The reset is still confirmed in words; only the save error goes unspoken.
    EXPECT_EQ(spoken().back(), "Every controller button is back to its default.");
    const Lines said = spoken();
    // The failure is spoken once: from the first rebinding, and not from either reset.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) {
                                return line.starts_with("Your progress could not be saved.");
                            }),
              1);
}

TEST_F(MenuDriverTest, OptionsLoopRunsTheKeysMenuAndComesBack) {
    // probe is built only to read the first row's label, which Options speaks when it is announced
    // again.
    Menu probe = options_menu(settings, &engine.engine());
    // Keys is the sixth row: after the two volumes by kind and the 3D sound.
    input.tap(0.2, "down")
        .tap(0.25, "down")
        .tap(0.3, "down")
        .tap(0.35, "down")
        .tap(0.375, "down")
        .tap(0.4, "return")  // Keys
        .tap(0.6, "escape")  // leaves Keys
        .tap(0.8, "up")
        .tap(0.9, "return");  // Back, from the first row
    // options_loop opens the keys menu itself when its row is chosen, and announces Options again
    // when that menu goes back.
    EXPECT_EQ(options_loop(input, reporter, clock, &engine.engine(), settings, &keymap, &padmap),
              MenuAction::back);
    ASSERT_GE(spoken().size(), 8u);
    EXPECT_EQ(spoken()[5], "Keys");
    EXPECT_EQ(spoken()[6], "Keys. Left foot: a");
    EXPECT_EQ(spoken()[7], "Options. " + probe.items[0].label);
    // The second loop gets only a window close, and returns quit.
    close_window_at(1.5);
    EXPECT_EQ(options_loop(input, reporter, clock, &engine.engine(), settings, &keymap, &padmap),
              MenuAction::quit);
}

}  // namespace
}  // namespace moravel
