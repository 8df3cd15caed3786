#include "play/command_line.h"

#include "util/paths.h"
#include "util/version.h"

namespace moravel {

std::string game_help(const Paths& paths) {
    const auto config = (paths.writable_root() / "config").make_preferred();
    const auto keys = (config / "keys.json").make_preferred();
    return "usage: moravel [LEVEL]\n"
           "       moravel --help | --version\n"
           "\n"
           "Moravel is an audio-only game: nothing is drawn, so put your headphones on.\n"
           "Without LEVEL the game opens with its splash and the main menu; with LEVEL, the\n"
           "name of a level such as mv1_1, it starts straight at that level. What the game\n"
           "says is also printed here, and when it stops it waits for Enter.\n"
           "\n"
           "By default A and D walk (one foot after the other), the arrow keys turn, Escape\n"
           "pauses; the keys are printed and spoken when the game starts.\n"
           "\n"
           "Settings, key bindings and progress: " +
           config.string() +
           "\n"
           "Key bindings (edit to change any key): " +
           keys.string() +
           "\n"
           "Game data: " +
           paths.resource_root().string() + "\n";
}

std::optional<std::string> information_asked(const std::vector<std::string>& args,
                                             const Paths& paths) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return game_help(paths);
    }
    for (const std::string& arg : args) {
        if (arg == "--version") return version_line("moravel") + "\n";
    }
    return std::nullopt;
}

}  // namespace moravel
