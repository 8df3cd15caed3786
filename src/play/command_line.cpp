#include "play/command_line.h"

#include "util/language.h"
#include "util/paths.h"
#include "util/version.h"

namespace moravel {

std::string game_help(const Paths& paths) {
    const auto config = (paths.writable_root() / "config").make_preferred();
    const auto keys = (config / "keys.json").make_preferred();
    std::string help =
        // TRANSLATORS: the command line's forms; keep "moravel", "--help", "--version" and
        // LEVEL's place, and line the second form up under the first.
        tr("usage: moravel [LEVEL]\n"
           "       moravel --help | --version");
    help += "\n\n";
    help +=
        tr("Moravel is an audio-only game: nothing is drawn, so put your headphones on.\n"
           "Without LEVEL the game opens with its splash and the main menu; with LEVEL, the\n"
           "name of a level such as mv1_1, it starts straight at that level. What the game\n"
           "says is also printed here, and when it stops it waits for Enter.");
    help += "\n\n";
    help +=
        tr("By default A and D walk (one foot after the other), the arrow keys turn, Escape\n"
           "pauses; the keys are printed and spoken when the game starts.");
    help += "\n\n";
    help +=
        // TRANSLATORS: {folder}: the folder of the player's files.
        fill(tr("Settings, key bindings and progress: {folder}"), {{"folder", config.string()}});
    help += "\n";
    // TRANSLATORS: {file}: the key bindings file.
    help += fill(tr("Key bindings (edit to change any key): {file}"), {{"file", keys.string()}});
    help += "\n";
    // TRANSLATORS: {folder}: the folder of the game's sounds and levels.
    help += fill(tr("Game data: {folder}"), {{"folder", paths.resource_root().string()}});
    return help + "\n";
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
