// The game's --help and --version: what they print for the paths of this program, and that any
// other argument is left to the level lookup.
#include "play/command_line.h"

#include <gtest/gtest.h>

#include "util/paths.h"
#include "util/version.h"

namespace moravel {
namespace {

// An installed game: data in the system's folder, player files in the user's data folder.
Paths installed() {
    PathSetup s;
    s.platform = Platform::other;
    s.frozen = s.shared_install = true;
    s.executable_dir = "/usr/games";
    s.resource_root = "/usr/share/games/moravel";
    s.xdg_data_home = "/home/ann/.local/share";
    return Paths(s);
}

TEST(GameCommandLine, HelpTellsHowToStartAndWhereTheFilesAre) {
    const std::string help = game_help(installed());
    for (const std::string line : {
             "usage: moravel [LEVEL]\n",
             "       moravel --help | --version\n",
             "Settings, key bindings and progress: /home/ann/.local/share/Moravel/config\n",
             "Key bindings (edit to change any key): "
             "/home/ann/.local/share/Moravel/config/keys.json\n",
             "Game data: /usr/share/games/moravel\n",
         }) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\nin:\n" << help;
    }
    EXPECT_NE(help.find("mv1_1"), std::string::npos) << "an example of a level's name";
}

TEST(GameCommandLine, OnlyHelpAndVersionAreAnsweredHere) {
    const Paths paths = installed();
    const std::string version = "moravel " + std::string(program_version()) + "\n";
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},           {{"mv1_1"}, std::nullopt},
        {{"--helper"}, std::nullopt}, {{"--help"}, game_help(paths)},
        {{"-h"}, game_help(paths)},   {{"mv1_1", "--help"}, game_help(paths)},
        {{"--version"}, version},     {{"--version", "--help"}, game_help(paths)},
    };
    for (const auto& [args, answer] : cases) {
        EXPECT_EQ(information_asked(args, paths), answer) << ::testing::PrintToString(args);
    }
    EXPECT_NE(program_version(), "unknown") << "the build names its version";
}

}  // namespace
}  // namespace moravel
