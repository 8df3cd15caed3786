// The menu model and every builder: wrap-around, empty menus, locked rows, the sliders at their
// limits (against the loopback engine and a real settings.json), the level list with and without
// a hub list, and rows built from a real keys.json.
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string_view>
#include <tuple>

#include "audio/engine.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "util/settings.h"

namespace moravel {
namespace {

// Tests the Menu model and the builders for each screen: moving with wrap-around, choosing, and
// sliders that change settings or the engine and save at once. The builders take real inputs: a
// temporary folder with a copied hub list, GameProgress, a KeyMap or PadMap loaded from written
// json, and a Settings file next to a loopback engine. Labels are checked as the spoken strings,
// and menu_action_name turns each row's action into a name for comparison. HUB is the fixture
// folder whose hub list one test copies into place.
const std::filesystem::path HUB = std::filesystem::path(MORAVEL_FIXTURES) / "menus" / "hublist";

// Collects the row labels in order, so a whole menu can be compared at once.
std::vector<std::string> labels(const Menu& menu) {
    std::vector<std::string> out;
    for (const MenuItem& item : menu.items) out.push_back(item.label);
    return out;
}

TEST(Menu, MovesWrapAroundBothWays) {
    Menu menu = main_menu(nullptr, false);
    struct Case {
        int delta;
        std::string label;
    };
    // The menu has five rows, so moves wrap modulo five. From Continue (row 0), -1 gives Quit (4).
    // Then +4 from Choose level (1) gives row 0, -6 from row 0 gives 4, and +11 from 4 gives 0.
    // Finally 0 and -5 both stay put.
    const std::vector<Case> steps = {{-1, "Quit"},     {+1, "Continue"}, {+1, "Choose level"},
                                     {+4, "Continue"}, {-6, "Quit"},     {+11, "Continue"},
                                     {0, "Continue"},  {-5, "Continue"}};
    for (const Case& step : steps) {
        SCOPED_TRACE(step.delta);
        EXPECT_EQ(menu.move(step.delta), step.label);
        EXPECT_EQ(menu.speak_current(), step.label);
    }
}

TEST(Menu, EmptyMenuSpeaksItsTitleAndGivesNothing) {
    Menu menu("Nothing here", {});
    EXPECT_EQ(menu.announce(), "Nothing here. Nothing here. Empty.");
    // With no rows, moving gives an empty string, there is no current row, and choose and adjust
    // return nothing.
    EXPECT_EQ(menu.move(1), "");
    EXPECT_EQ(menu.current(), nullptr);
    EXPECT_FALSE(menu.choose());
    EXPECT_FALSE(menu.adjust_current(1));
}

TEST(Menu, ChoosingGivesTheRowsResultAndADisabledRowIsBlocked) {
    // The fourth field false makes a row unavailable: choosing it gives blocked, plus a pointer to
    // the row, in place of the row's own action.
    Menu menu("Test", {MenuItem{"Open", MenuAction::levels, "door", true, {}},
                       MenuItem{"Shut", MenuAction::play, "gate", false, {}}});
    auto choice = menu.choose();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->result, MenuAction::levels);
    EXPECT_EQ(choice->value, "door");
    menu.move(1);
    choice = menu.choose();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->result, MenuAction::blocked);
    ASSERT_NE(choice->item, nullptr);
    EXPECT_EQ(choice->item->label, "Shut");
    // Not a slider: adjusting changes nothing.
    EXPECT_FALSE(menu.adjust_current(1));
    EXPECT_EQ(menu.items[1].label, "Shut");
}

TEST(Menu, MainMenuFirstRowFollowsTheProgress) {
    test::TempDir dir;
    GameProgress progress(dir.path());
    // Without progress the first row is Continue; with fresh progress in an empty folder it is
    // Start the game.
    EXPECT_EQ(main_menu(nullptr, false).announce(), "Main menu. Continue");
    EXPECT_EQ(main_menu(&progress, false).announce(), "Main menu. Start the game");
    // Once a level is unlocked, the first row becomes Continue followed by that level's
    // identifier.
    progress.player_did_unlock_level("mv1_4");
    const Menu menu = main_menu(&progress, true);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Continue, mv1_4", "Choose level", "Options",
                                                      "Credits", "Quit"}));
    const std::vector<std::string> results = {"continue", "levels", "options", "credits", "quit"};
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(menu_action_name(menu.items[i].action), results[i]);
}

TEST(Menu, LevelListFromTheHubListLocksWhatIsNotUnlocked) {
    test::TempDir content;
    std::filesystem::create_directories(content.path() / "Exports");
    // The test places the hub list at Exports/Moravel_hubList.plist under the content root that
    // level_menu is given.
    std::filesystem::copy_file(HUB / "hub_xml.plist",
                               content.path() / "Exports" / "Moravel_hubList.plist");
    GameProgress progress(content.path() / "config");
    progress.player_did_unlock_level("mv1_2");

    Menu menu = level_menu(content.path(), &progress);
    EXPECT_EQ(menu.title, "Choose level");
    // Playable rows read "Play Level N: title", the others end in "; locked", and Back comes last.
    EXPECT_EQ(labels(menu),
              (std::vector<std::string>{"Level 0: Draft; locked", "Play Level 1: Waking",
                                        "Play Level 2: The Hall", "Level 2: mv1_2b; locked",
                                        "Level 3: The Cellar; locked", "Back"}));
    // The first row is locked, so choosing it is blocked. Moving 2 reaches mv1_2, and -1 from
    // there reaches mv1_1.
    EXPECT_EQ(menu.choose()->result, MenuAction::blocked);
    menu.move(2);
    EXPECT_EQ(menu.choose()->result, MenuAction::play);
    EXPECT_EQ(menu.choose()->value, "mv1_2");
    menu.move(-1);
    EXPECT_EQ(menu.choose()->value, "mv1_1");
    EXPECT_EQ(menu_action_name(menu.items.back().action), "back");
}

TEST(Menu, LevelListWithoutAHubList) {
    test::TempDir content;
    // With no hub list and no titles only Back is left. Given titles, the rows come out in sorted
    // order and each plays its level.
    EXPECT_EQ(labels(level_menu(content.path(), nullptr)), (std::vector<std::string>{"Back"}));
    const std::vector<std::string> titles = {"mv1_3", "mv1_1"};
    const Menu menu = level_menu(content.path(), nullptr, &titles);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"mv1_1", "mv1_3", "Back"}));
    EXPECT_EQ(menu_action_name(menu.items[0].action), "play");
    EXPECT_EQ(menu.items[0].value, "mv1_1");
}

TEST(Menu, LevelEndAndPauseMenus) {
    const Menu complete = level_complete_menu("mv1_3", "level two: The Hall");
    EXPECT_EQ(complete.announce(), "level two: The Hall complete. Continue to the next level");
    EXPECT_EQ(menu_action_name(complete.items[0].action), "next");
    EXPECT_EQ(complete.items[0].value, "mv1_3");
    EXPECT_EQ(labels(complete),
              (std::vector<std::string>{"Continue to the next level", "Play this level again",
                                        "Choose level", "Options", "Main menu", "Quit"}));

    // The last level of a chain has no next level.
    const Menu last = level_complete_menu(std::nullopt, "");
    // With no next level and an empty title, the title falls back to "Level complete" and the
    // first row is replay.
    EXPECT_EQ(last.announce(), "Level complete. Play this level again");
    EXPECT_EQ(menu_action_name(last.items[0].action), "replay");

    const Menu failed = level_failed_menu("level two: The Hall");
    EXPECT_EQ(failed.announce(), "level two: The Hall failed. Try again");
    // An empty level name gives the plain title.
    EXPECT_EQ(level_failed_menu("").title, "Level failed");
    const std::vector<std::string> failed_results = {"replay", "levels", "options", "main", "quit"};
    for (std::size_t i = 0; i < failed_results.size(); ++i)
        EXPECT_EQ(menu_action_name(failed.items[i].action), failed_results[i]);

    const Menu pause = pause_menu();
    EXPECT_EQ(pause.announce(), "Paused. Resume");
    const std::vector<std::string> pause_results = {"resume", "options", "restart", "main", "quit"};
    for (std::size_t i = 0; i < pause_results.size(); ++i)
        EXPECT_EQ(menu_action_name(pause.items[i].action), pause_results[i]);
}

TEST(Menu, KeysMenuFromKeysJson) {
    test::TempDir root;
    const auto file = root.path() / "keys.json";
    // foot_left is bound to nothing and turn_left to an upper-case J plus left; the file names no
    // other action.
    std::ofstream(file) << R"({"_version": 3, "foot_left": [], "turn_left": ["J", "left"]})";
    const KeyMap keymap = KeyMap::load(file);
    const Menu menu = keys_menu(keymap);
    EXPECT_EQ(menu.title, "Keys");
    // There are two rows past the rebindable actions: the reset row and Back.
    ASSERT_EQ(menu.items.size(), REBINDABLE.size() + 2);
    // An empty key list reads "unbound".
    EXPECT_EQ(menu.items[0].label, "Left foot: unbound");
    EXPECT_EQ(menu_action_name(menu.items[0].action), "rebind");
    EXPECT_EQ(menu.items[0].value, "foot_left");
    // Key names are shown in lower case ("J" becomes "j"), and several keys are joined with "or".
    EXPECT_EQ(menu.items[2].label, "Turn left: j or left");
    EXPECT_EQ(menu.items[6].label, "Select: return or keypad enter");
    EXPECT_EQ(menu.items[14].label, "Previous line: ,");
    EXPECT_EQ(menu.items[16].label, "Newest line: /");
    EXPECT_EQ(menu.items[17].label, "Every key: f1");
    EXPECT_EQ(menu.items[18].label, "Where to go: tab");
    EXPECT_EQ(menu.items[19].label, "Restore all keys to their defaults");
    EXPECT_EQ(menu_action_name(menu.items[19].action), "reset_keys");
    EXPECT_EQ(menu_action_name(menu.items[20].action), "back");
}

TEST(Menu, PadMenuFromControllerJsonHasNoTurningRows) {
    test::TempDir root;
    const auto file = root.path() / "controller.json";
    std::ofstream(file) << R"({"_version": 1, "foot_left": ["LeftTrigger"], "skip": []})";
    const PadMap padmap = PadMap::load(file);
    const Menu menu = pad_menu(padmap);
    EXPECT_EQ(menu.title, "Controller buttons");
    ASSERT_EQ(menu.items.size(), PAD_REBINDABLE.size() + 2);
    for (const MenuItem& item : menu.items) {
        EXPECT_NE(item.value, "turn_left");
        EXPECT_NE(item.value, "turn_right");
    }
    // A stored name such as LeftTrigger is spoken by its readable name, with the second name after
    // a comma.
    EXPECT_EQ(menu.items[0].label, "Left foot: Left trigger, L2");
    EXPECT_EQ(menu_action_name(menu.items[0].action), "rebind_button");
    EXPECT_EQ(menu.items[0].value, "foot_left");
    EXPECT_EQ(menu.items[2].label, "Skip narration: unbound");
    // Several buttons are joined with "or", each one spoken in its readable form.
    EXPECT_EQ(menu.items[5].label, "Back: B, or circle or Back, or share");
    EXPECT_EQ(menu.items[12].label, "Previous line: Left stick click, L3");
    EXPECT_EQ(menu.items[14].label, "Newest line: Guide");
    EXPECT_EQ(menu.items[15].label, "Every key: Y, or triangle");
    EXPECT_EQ(menu.items[16].label, "Where to go: Left trigger, L2");
    EXPECT_EQ(menu.items[17].label, "Restore all buttons to their defaults");
    EXPECT_EQ(menu_action_name(menu.items[17].action), "reset_buttons");
    EXPECT_EQ(menu_action_name(menu.items[18].action), "back");
}

TEST(Menu, RebindableLabelsFallBackToTheIdentifier) {
    EXPECT_EQ(rebindable_label("foot_right"), "Right foot");
    // An identifier with no label comes back unchanged. The pad list has no turning rows, so
    // turn_left falls back too, while cancel is spoken as Back.
    EXPECT_EQ(rebindable_label("clap"), "clap");
    EXPECT_EQ(pad_rebindable_label("turn_left"), "turn_left");
    EXPECT_EQ(pad_rebindable_label("cancel"), "Back");
    EXPECT_EQ(CREDITS, "Developped by Haldenworks, published by Brightmere.");
}

// The fixture is a loopback engine plus a settings.json under the engine's root, so both kinds of
// slider write real state.
struct OptionsMenuTest : ::testing::Test {
    test::LoopbackEngine engine;
    Settings settings{engine.root() / "config" / "settings.json"};

    Menu options() { return options_menu(settings, &engine.engine()); }
};

TEST_F(OptionsMenuTest, RowsAndLabels) {
    // 10^(2.9/20) is 2.9 dB, which the label rounds to +3.
    engine->set_master_volume(std::pow(10.0, 2.9 / 20.0));
    settings.turn_rate(120.0);
    const Menu menu = options();
    EXPECT_EQ(
        labels(menu),
        (std::vector<std::string>{
            "Sound volume, +3 decibels", "Turning speed, 120 degrees per second",
            "Ambience volume, 0 decibels", "Effects volume, 0 decibels", "Speech rate, unavailable",
            "Voice, unavailable", "3D sound, Moravel's own", "Spoken direction, off",
            "Language, English", "Keys", "Controller buttons", "Back"}));
    for (std::size_t row : {0, 1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_EQ(menu_action_name(menu.items[row].action), "adjust") << row;
    EXPECT_EQ(menu_action_name(menu.items[9].action), "keys");
    EXPECT_EQ(menu_action_name(menu.items[10].action), "buttons");
    // -0.4 dB rounds to zero and is labelled "+0"; -5.2 dB rounds to -5.
    engine->set_master_volume(std::pow(10.0, -0.4 / 20.0));
    EXPECT_EQ(volume_label(&engine.engine()), "Sound volume, +0 decibels");
    engine->set_master_volume(std::pow(10.0, -5.2 / 20.0));
    EXPECT_EQ(volume_label(&engine.engine()), "Sound volume, -5 decibels");
}

TEST_F(OptionsMenuTest, TurnSliderNamesTheLimitWheneverTheRateSitsThere) {
    struct Case {
        double start;
        int step;
        std::string label;
        double rate;
    };
    // The rate steps by 15 between 30 and 400, and the label names a limit whenever the rate sits
    // on it. So 390 + 15 is clamped to 400 and says fastest, and 45 - 15 lands on 30 and says
    // slowest.
    const std::vector<Case> cases = {
        {120, +1, "Turning speed, 135 degrees per second", 135},
        {120, -1, "Turning speed, 105 degrees per second", 105},
        {390, +1, "Turning speed, 400 degrees per second, fastest", 400},
        {400, +1, "Turning speed, 400 degrees per second, fastest", 400},
        {45, -1, "Turning speed, 30 degrees per second, slowest", 30},
        {30, -1, "Turning speed, 30 degrees per second, slowest", 30},
        {400, -1, "Turning speed, 385 degrees per second", 385},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        settings.turn_rate(c.start);
        Menu menu = options();
        menu.move(1);
        EXPECT_EQ(menu.adjust_current(c.step), c.label);
        EXPECT_EQ(menu.items[1].label, c.label);
        EXPECT_DOUBLE_EQ(settings.turn_rate(), c.rate);
        // Saved at once.
        EXPECT_DOUBLE_EQ(Settings(settings.path).turn_rate(), c.rate);
    }
}

TEST_F(OptionsMenuTest, VolumeSliderNamesTheLimitOnlyWhenAStepHadNoEffect) {
    // Both start points are 1 dB from a limit, so a 2 dB step would overshoot and is clamped.
    const double one_db_below_max = MAX_MASTER_VOLUME * std::pow(10.0, -1.0 / 20.0);
    const double one_db_above_min = MIN_MASTER_VOLUME * std::pow(10.0, 1.0 / 20.0);
    struct Case {
        double start;
        int step;
        std::string label;
        double volume;
    };
    // From unit gain a step is 10^(±2/20) = 10^±0.1. A step from 1 dB below the maximum is clamped
    // to the maximum without "maximum", because the volume did move. Only a step from the limit
    // itself, which changes nothing, adds the limit word.
    const std::vector<Case> cases = {
        {1.0, +1, "Sound volume, +2 decibels", std::pow(10.0, 0.1)},
        {1.0, -1, "Sound volume, -2 decibels", std::pow(10.0, -0.1)},
        {one_db_below_max, +1, "Sound volume, +18 decibels", MAX_MASTER_VOLUME},
        {MAX_MASTER_VOLUME, +1, "Sound volume, +18 decibels, maximum", MAX_MASTER_VOLUME},
        {one_db_above_min, -1, "Sound volume, -12 decibels", MIN_MASTER_VOLUME},
        {MIN_MASTER_VOLUME, -1, "Sound volume, -12 decibels, minimum", MIN_MASTER_VOLUME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engine->set_master_volume(c.start);
        Menu menu = options();
        EXPECT_EQ(menu.adjust_current(c.step), c.label);
        EXPECT_NEAR(engine->master_volume(), c.volume, 1e-4);
        // The new volume is also saved, as read back through load_master_volume.
        EXPECT_NEAR(load_master_volume(engine->audio_config()), c.volume, 1e-4);
    }
}

// Both kinds step by 2 dB from 0 down to -40, which is off; the row names the top when a step
// up had no effect. The engine hears the new volume at once and the settings keep it.
TEST_F(OptionsMenuTest, KindVolumeSlidersStepDownToOff) {
    struct Case {
        double start;
        int step;
        std::string label;
        double db;
    };
    // -38 down one step reaches -40, which reads "off", and -40 up goes back to -38. An odd start
    // such as -13 moves by 2, to -11. 0 up says maximum because nothing changed.
    const std::vector<Case> cases = {
        {0, -1, "volume, -2 decibels", -2},     {0, +1, "volume, 0 decibels, maximum", 0},
        {-2, +1, "volume, 0 decibels", 0},      {-38, -1, "volume, off", -40},
        {-40, -1, "volume, off", -40},          {-40, +1, "volume, -38 decibels", -38},
        {-13, +1, "volume, -11 decibels", -11},
    };
    // Each entry gives the row's index in the options menu, its settings key, its label prefix and
    // the engine sound kind it drives.
    const std::tuple<std::size_t, std::string_view, std::string, SoundKind> rows[] = {
        {2, AMBIENCE_VOLUME_KEY, "Ambience ", SoundKind::AMBIENCE},
        {3, EFFECTS_VOLUME_KEY, "Effects ", SoundKind::EFFECT},
    };
    for (const auto& [index, key, name, kind] : rows) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name + c.label);
            settings.set(key, c.start);
            Menu menu = options();
            menu.move(static_cast<int>(index));
            EXPECT_EQ(menu.adjust_current(c.step), name + c.label);
            EXPECT_DOUBLE_EQ(settings.get(key), c.db);
            EXPECT_DOUBLE_EQ(Settings(settings.path).get(key), c.db);
            EXPECT_DOUBLE_EQ(engine->kind_volume_db(kind), c.db);
        }
    }
}

// Off by default; left and right each flip it (two values: every press changes it), and the
// settings keep it at once. The row sits right before the language.
TEST_F(OptionsMenuTest, SpokenDirectionFlipsEitherWay) {
    Menu menu = options();
    // The row is found through the row after it, Language, rather than by a fixed index.
    const auto language =
        std::find_if(menu.items.begin(), menu.items.end(),
                     [](const MenuItem& item) { return item.label.starts_with("Language, "); });
    ASSERT_NE(language, menu.items.begin());
    menu.index = static_cast<std::size_t>(language - menu.items.begin()) - 1;
    EXPECT_EQ(menu.speak_current(), "Spoken direction, off");
    // toggle marks a two-value row, so each press flips it.
    EXPECT_TRUE(menu.current()->toggle);
    const std::pair<int, std::string> presses[] = {
        {+1, "Spoken direction, on"}, {+1, "Spoken direction, off"}, {-1, "Spoken direction, on"}};
    for (const auto& [step, label] : presses) {
        EXPECT_EQ(menu.adjust_current(step), label);
        // Each press is saved at once: a fresh Settings read sees the new state.
        EXPECT_EQ(spoken_direction_on(Settings(settings.path)), label.ends_with("on")) << label;
    }
    // A menu built afresh reads the saved state, so its label shows on.
    EXPECT_EQ(options().items[menu.index].label, "Spoken direction, on");
}

TEST(OptionsMenuWithoutEngine, VolumeRowIsUnavailable) {
    test::TempDir root;
    Settings settings(root.path() / "settings.json");
    // With no engine the volume row is still there but reads unavailable, and adjusting it keeps
    // that label.
    Menu menu = options_menu(settings, nullptr);
    EXPECT_EQ(menu.speak_current(), "Sound volume, unavailable");
    EXPECT_EQ(menu.adjust_current(+1), "Sound volume, unavailable");
}

// The console shows each result by a name of its own, so a log tells every choice apart.
TEST(Menu, EveryResultHasItsOwnName) {
    std::set<std::string_view> names;
    // Every integer from zero up to blocked is cast to a MenuAction; each must give a non-empty
    // name not seen before.
    for (int i = 0; i <= static_cast<int>(MenuAction::blocked); ++i) {
        const std::string_view name = menu_action_name(static_cast<MenuAction>(i));
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    // continue_game is the one enumerator whose name is checked here; it is named "continue".
    EXPECT_EQ(menu_action_name(MenuAction::continue_game), "continue");
}

}  // namespace
}  // namespace moravel
