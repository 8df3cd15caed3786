// The player's own settings in the whole program (moravel-sim --program): files written by an
// older build, and the options menu, judged from the trace's say and show records.
#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/program_run.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct ProgramSettingsTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
};

// The settings, keys and controller files of a build that knew only the turning speed and the
// twenty actions: read as they are, and not rewritten by starting.
TEST_F(ProgramSettingsTest, FilesOfAnOlderBuildLoadUnchanged) {
    const fs::path older = fs::path(MORAVEL_FIXTURES) / "config" / "older_build";
    const fs::path root = dir.path() / "player";
    fs::copy(older, root, fs::copy_options::recursive);
    test::ProgramConsole r = test::run_program(
        dir.path(), "",
        {"--config", root.string(), "--pad", "Xbox Controller", "--until", "6", "walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.shown("turn speed    : 150 deg/s"));
    EXPECT_TRUE(r.shown("  space                  left foot   (left hand)"));
    EXPECT_FALSE(r.shown("  key bindings were reset for this version"));
    for (const char* name : {"settings.json", "keys.json", "controller.json"}) {
        EXPECT_EQ(test::read_text(root / "config" / name), test::read_text(older / "config" / name))
            << name;
    }
}

}  // namespace
}  // namespace moravel
