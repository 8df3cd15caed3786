// The simulator's input timeline, one entry a line, TIME in seconds of run time (since the run
// began); "#" starts a comment:
//   TIME ACTION [down|up]       an action identifier, as the bindings would deliver it
//   TIME key NAME [down|up]     a key by its name, through the key bindings (program mode)
//   TIME button NAME [down|up]  a controller button by its bindable name (program mode)
//   TIME quit                   the window is closed (program mode)
// A name that holds a space is written in double quotes: 12.5 key "page up". The phase is
// "down" unless given. The script is read whole before anything runs.
#pragma once

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/keymap.h"

namespace moravel {

struct ScriptEvent {
    enum class Kind { ACTION, KEY, BUTTON, QUIT };
    double time = 0.0;  // run time, seconds
    Kind kind = Kind::ACTION;
    Action action = Action::CONFIRM;  // ACTION: the action its identifier names
    std::string name;                 // KEY, BUTTON: the key's or button's name
    std::string phase = "down";
    int line = 0;
};

// A script that cannot be used; the message reads "script:LINE: reason".
class ScriptError : public std::runtime_error {
  public:
    ScriptError(int line, const std::string& reason);
    int line;
};

// Events in file order; times never decrease. Raises ScriptError at the first fault.
std::vector<ScriptEvent> parse_script(std::istream& in);
std::vector<ScriptEvent> load_script(const std::filesystem::path& file);

}  // namespace moravel
