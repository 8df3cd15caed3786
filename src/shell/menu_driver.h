// The menu driver: runs a spoken menu against the player's input until a row is chosen or the
// menu is left, rebinding keys and controller buttons in place; and the options screens built on
// it. Everything here blocks the caller, ticks the frame clock at 60 a second between polls, and
// borrows what it is given (the bindings are the very objects the input reads, so a new binding
// holds from the next poll). Waits and time-outs are seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"
#include "shell/menu.h"

namespace moravel {

class AudioEngine;
class Clock;
class Input;
class KeyMap;
class PadMap;
class Reporter;
class Settings;

inline constexpr double MENU_RATE = 60.0;  // frame clock ticks a second while a menu is open
inline constexpr double CAPTURE_TIMEOUT = 10.0;

// What a menu run ended with: a row's result and value, `back` for cancel, or `quit` when the
// window was closed.
struct MenuResult {
    MenuAction result = MenuAction::back;
    std::optional<std::string> value;
};

// The actions that only speak, answered through the reporter: a step through the history, or
// every key (with the controller's buttons when one is connected) from the input's bindings.
// False for any other action.
bool answer_spoken(Action action, Reporter& reporter, const Input& input);

// Any key or button pressed among `events` ends the wait for a line being heard whole
// (Reporter::key_pressed); releases do not.
void end_wait_on_press(Reporter& reporter, const std::vector<InputEvent>& events);

// Runs `menu` until a result. Rebinding and reset rows act in place when the bindings they
// concern are given, and are returned like any other result when not.
MenuResult run_menu(Menu& menu, Input& input, Reporter& reporter, Clock& clock,
                    KeyMap* keymap = nullptr, PadMap* padmap = nullptr);

// Asks for one key and binds `action` to it alone, saving the bindings (a failed save is
// ignored: the binding holds for the run). `label` is the action's spoken name.
void rebind(KeyMap& keymap, std::string_view action, std::string_view label, Input& input,
            Reporter& reporter);
// The same for a controller button; without a controller, says so and changes nothing.
void rebind_button(PadMap& padmap, std::string_view action, std::string_view label, Input& input,
                   Reporter& reporter);

// The Options menu and the Keys and Controller buttons menus under it, until the player leaves:
// `back`, or `quit` when the window was closed.
MenuAction options_loop(Input& input, Reporter& reporter, Clock& clock, AudioEngine* engine,
                        Settings& settings, KeyMap* keymap, PadMap* padmap);

}  // namespace moravel
