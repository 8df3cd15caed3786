// The Tiled project's two commands, run as the editor runs them (tiled/moravel-command.sh with
// the map's path) on a copy of a fixture data tree: the check reports on the map, the play writes
// the WAV, the picture and the trace beside it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path COMMAND = fs::path(MORAVEL_SOURCE_DIR) / "tiled" / "moravel-command.sh";

class TiledCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata", dir.path() / "gamedata",
                 fs::copy_options::recursive);
    }

    fs::path map(const std::string& stem) const {
        return dir.path() / "gamedata" / "Exports" / "Moravel" / (stem + ".json");
    }

    // The exit code; what the command printed is in `output`.
    int run(const std::string& what, const fs::path& map_file) {
        const fs::path log = dir.path() / "command.log";
        const std::string command = "MORAVEL_BUILD='" + std::string(MORAVEL_BUILD_DIR) +
                                    "' MORAVEL_PLAY_UNTIL=5 ALSOFT_DRIVERS=null bash '" +
                                    COMMAND.string() + "' " + what + " '" + map_file.string() +
                                    "' > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        output = test::read_text(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::TempDir dir;
    std::string output;
};

TEST_F(TiledCommands, CheckLintsTheMapsLevel) {
    const int code = run("lint", map("walk"));
    EXPECT_TRUE(code == 0 || code == 1) << output;
    EXPECT_NE(output.find("1 level"), std::string::npos) << output;
}

TEST_F(TiledCommands, PlayWritesTheSoundThePictureAndTheTraceBesideTheMap) {
    ASSERT_EQ(run("play", map("walk")), 0) << output;
    const fs::path beside = map("walk").parent_path();
    EXPECT_GT(fs::file_size(beside / "walk.wav"), 44u);
    EXPECT_TRUE(test::read_text(beside / "walk.svg").starts_with("<?xml")) << output;
    EXPECT_NE(test::read_text(beside / "walk.jsonl").find("\"end\""), std::string::npos);
}

TEST_F(TiledCommands, AMapOutsideADataTreeIsRefused) {
    const fs::path stray = dir.path() / "stray.json";
    fs::copy_file(map("walk"), stray);
    EXPECT_EQ(run("play", stray), 2) << output;
    EXPECT_NE(output.find("Exports/Moravel"), std::string::npos) << output;
    EXPECT_EQ(run("lint", dir.path() / "stray.tmx"), 2) << output;
}

}  // namespace
}  // namespace moravel
