// The game's command line besides the level to start at: --help and --version, answered before
// anything is opened (no audio, no window, no speech, nothing waits for Enter).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace moravel {

class Paths;

// How to start the game: the optional level, the keys, and where the player's files and the
// game's data are for this program (`paths`).
std::string game_help(const Paths& paths);

// The text to print when `args` ask for help (--help, -h) or the version (--version), which ends
// the run with exit code 0; nothing when they name a level or nothing at all.
std::optional<std::string> information_asked(const std::vector<std::string>& args,
                                             const Paths& paths);

}  // namespace moravel
