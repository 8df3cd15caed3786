// The spoken menus: a menu is a list of rows the player moves through by ear, hears one at a
// time, chooses from, or leaves; a slider row changes a setting with left and right. This unit
// holds the model and every menu of the game with its rows, labels and results, plus the tables
// of rebindable actions and the credits line. A menu owns its rows; a slider row's adjust
// function borrows the settings or audio engine it changes, which must outlive the menu.
// Volumes are in dB, turn rates in degrees per second.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/language.h"

namespace moravel {

class AudioEngine;
class GameProgress;
class KeyMap;
class PadMap;
class Reporter;
class Settings;

// What choosing a row asks for. `blocked` is a disabled row's; `back` and `quit` are also what
// leaving a menu and closing the window give.
enum class MenuAction {
    continue_game,
    play,
    levels,
    options,
    credits,
    quit,
    main,
    resume,
    restart,
    next,
    replay,
    back,
    keys,
    buttons,
    adjust,
    rebind,
    reset_keys,
    rebind_button,
    reset_buttons,
    blocked,
};

// The result's name as the console shows it: "continue", "levels", "reset_keys", ...
std::string_view menu_action_name(MenuAction action);

// One row. A row with `adjust` is a slider: the function takes a step (-1 or +1), changes its
// setting and returns the row's new label. A toggle is a slider of two values that choosing the
// row also flips.
struct MenuItem {
    std::string label;
    MenuAction action = MenuAction::back;
    std::optional<std::string> value;
    bool enabled = true;
    std::function<std::string(int step)> adjust;
    bool toggle = false;
    // Whether a change of this row changes the other rows' words (the language): the menu is
    // made again after it.
    bool remakes_menu = false;

    bool is_slider() const { return static_cast<bool>(adjust); }
};

// What choosing a row gives: its result and value, or "blocked" for a disabled row (then
// `item` is that row). `item` points into the menu and lives as long as it.
struct MenuChoice {
    MenuAction result = MenuAction::back;
    std::optional<std::string> value;
    const MenuItem* item = nullptr;
};

class Menu {
  public:
    Menu() = default;
    Menu(std::string title, std::vector<MenuItem> items)
        : title(std::move(title)), items(std::move(items)) {}

    // The row at `index` (wrapped); null for a menu without rows.
    const MenuItem* current() const;
    // Moves by `delta` rows with wrap-around both ways; the new row's label, or "" when empty.
    std::string move(int delta);
    // The current row's label; for an empty menu, the title + ". Empty.".
    std::string speak_current() const;
    // What is said when the menu opens: the title + ". " + the current row.
    std::string announce() const;
    // Nothing for an empty menu; ("blocked", row) for a disabled row; else (action, value).
    std::optional<MenuChoice> choose() const;
    // Adjusts a slider row and stores its new label; nothing for any other row. A row that
    // remakes its menu has the menu made again by `remake`, the player staying on the row.
    std::optional<std::string> adjust_current(int step);

    std::string title;
    std::vector<MenuItem> items;
    std::size_t index = 0;
    // Makes this menu afresh, for rows that remake it; may be empty.
    std::function<Menu()> remake;
};

// An action the player may rebind, with the name the menus speak for it (English, marked for the
// catalogue: rebindable_label translates it).
struct RebindableAction {
    std::string_view action;
    std::string_view label;
};

inline constexpr std::array<RebindableAction, 19> REBINDABLE = {{
    {"foot_left", N_("Left foot")},
    {"foot_right", N_("Right foot")},
    {"turn_left", N_("Turn left")},
    {"turn_right", N_("Turn right")},
    {"skip", N_("Skip narration")},
    {"pause", N_("Pause menu")},
    {"confirm", N_("Select")},
    {"cancel", N_("Back")},
    {"menu_up", N_("Menu up")},
    {"menu_down", N_("Menu down")},
    {"menu_left", N_("Menu left")},
    {"menu_right", N_("Menu right")},
    {"volume_up", N_("Volume up")},
    {"volume_down", N_("Volume down")},
    {"review_previous", N_("Previous line")},
    {"review_next", N_("Next line")},
    {"review_newest", N_("Newest line")},
    {"keys_help", N_("Every key")},
    {"where", N_("Where to go")},
}};

// The same without turning: the right stick turns and is not rebindable.
inline constexpr std::array<RebindableAction, 17> PAD_REBINDABLE = {{
    {"foot_left", N_("Left foot")},
    {"foot_right", N_("Right foot")},
    {"skip", N_("Skip narration")},
    {"pause", N_("Pause menu")},
    {"confirm", N_("Select")},
    {"cancel", N_("Back")},
    {"menu_up", N_("Menu up")},
    {"menu_down", N_("Menu down")},
    {"menu_left", N_("Menu left")},
    {"menu_right", N_("Menu right")},
    {"volume_up", N_("Volume up")},
    {"volume_down", N_("Volume down")},
    {"review_previous", N_("Previous line")},
    {"review_next", N_("Next line")},
    {"review_newest", N_("Newest line")},
    {"keys_help", N_("Every key")},
    {"where", N_("Where to go")},
}};

// The label of an action in REBINDABLE / PAD_REBINDABLE in the player's language, or its
// identifier when it has none.
std::string rebindable_label(std::string_view action);
std::string pad_rebindable_label(std::string_view action);

// The rows of the options menu. The player's own settings come between the turning speed and
// Keys, each with its feature: ambience and effects volumes, then speech rate, voice, 3D sound,
// spoken direction and language.
enum class OptionRow {
    SOUND_VOLUME,
    TURNING_SPEED,
    AMBIENCE_VOLUME,
    EFFECTS_VOLUME,
    SPEECH_RATE,
    VOICE,
    HRTF,
    SPOKEN_DIRECTION,
    LANGUAGE,
    KEYS,
    CONTROLLER_BUTTONS,
    BACK,
};

// The options menu's rows, in the order the player meets them.
inline constexpr OptionRow OPTION_ROWS[] = {
    OptionRow::SOUND_VOLUME,   OptionRow::TURNING_SPEED,      OptionRow::AMBIENCE_VOLUME,
    OptionRow::EFFECTS_VOLUME, OptionRow::SPEECH_RATE,        OptionRow::VOICE,
    OptionRow::HRTF,           OptionRow::SPOKEN_DIRECTION,   OptionRow::LANGUAGE,
    OptionRow::KEYS,           OptionRow::CONTROLLER_BUTTONS, OptionRow::BACK,
};

// One step of the sound volume, in dB: a slider step of the options menu and a press of a
// volume key in play alike.
inline constexpr double VOLUME_STEP_DB = 2.0;

// Said with `tr`.
inline constexpr std::string_view CREDITS =
    N_("Developped by Haldenworks, published by Brightmere.");

// Main menu. Without a progress store the first row is "Continue"; with one, "Continue, " + the
// last unlocked level when `has_progress`, else "Start the game".
Menu main_menu(const GameProgress* progress, bool has_progress);
// One row per hub-list entry of `bundle_dir` (locked ones disabled); without a hub list, one row
// per name of `titles` (sorted), when given; then "Back".
Menu level_menu(const std::filesystem::path& bundle_dir, const GameProgress* progress,
                const std::vector<std::string>* titles = nullptr);
// The volume and turning sliders, the Keys and Controller buttons rows, Back. Without an engine
// the volume row reads "Sound volume, unavailable" and changes nothing. The speech rows set the
// reporter's backend (shell/speech_options.h); without a reporter they change nothing.
Menu options_menu(Settings& settings, AudioEngine* engine, Reporter* reporter = nullptr);
Menu keys_menu(const KeyMap& keymap);
Menu pad_menu(const PadMap& padmap);
// `title` is the spoken level title; an empty one gives "Level complete" / "Level failed".
Menu level_complete_menu(const std::optional<std::string>& next_level, std::string_view title);
Menu level_failed_menu(std::string_view title);
Menu pause_menu();

// The slider labels, as the options menu speaks them.
std::string volume_label(const AudioEngine* engine);
std::string turn_label(double degrees_per_second);
// "Ambience volume, -6 decibels"; "Effects volume, off" at the lowest value. `key` is
// AMBIENCE_VOLUME_KEY or EFFECTS_VOLUME_KEY.
std::string kind_volume_label(std::string_view key, double db);

// "Spoken direction, on" / "Spoken direction, off".
std::string spoken_direction_label(bool on);
// Whether the settings have the spoken direction on.
bool spoken_direction_on(const Settings& settings);

// Gives the engine the ambience and effects volumes the settings hold.
void apply_kind_volumes(const Settings& settings, AudioEngine& engine);

}  // namespace moravel
