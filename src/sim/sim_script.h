// The simulator's input timeline: one event a line, "TIME ACTION [PHASE]", TIME in seconds of
// run time (since the run began), ACTION an action identifier, PHASE "down" (the default) or
// "up"; "#" starts a comment. The script is read whole before anything runs.
#pragma once

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace moravel {

struct ScriptEvent {
    double time = 0.0;  // run time, seconds
    std::string action;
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
