// Many programs starting the audio engine at once, each a copy of this test executable: every
// start must find its own HRTF folder through its own generated OpenAL Soft configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/x11_harness.h"
#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;

constexpr const char* CHILD_TMPDIR = "MORAVEL_CHILD_TMPDIR";
constexpr const char* CHILD_HRTF_DIR = "MORAVEL_CHILD_HRTF_DIR";
constexpr const char* CHILD_HRTF_NAME = "MORAVEL_CHILD_HRTF_NAME";

// One start of the engine, as a program of its own: its HRTF folder holds one data set, under a
// name no other start uses, and the engine must find exactly that one.
TEST(ConcurrentStartChild, DISABLED_OpensWithItsOwnDataSet) {
    const auto tmp = get_env(CHILD_TMPDIR);
    const auto dir = get_env(CHILD_HRTF_DIR);
    const auto name = get_env(CHILD_HRTF_NAME);
    if (!tmp || !dir || !name) GTEST_SKIP() << "run by ConcurrentStarts only";
    // Every start shares one temporary folder, as programs started by one user do.
    set_env("TMPDIR", *tmp);
    fs::path conf;
    {
        AudioEngineOptions options;
        options.hrtf_dir = fs::path(*dir);
        options.hrtf_name = *name;
        options.audio_config = fs::path(*dir) / "audio.json";
        options.want_reverb = false;
        AudioEngine engine(options);
        conf = get_env("ALSOFT_CONF").value_or("");
        engine.open(/*hrtf_required=*/true);
        for (const std::string& offered : engine.available_hrtfs()) {
            EXPECT_TRUE(offered == *name || offered.rfind("set_", 0) != 0)
                << "another start's data set: " << offered;
        }
        EXPECT_EQ(conf.parent_path(), fs::path(*tmp) / "moravel");
    }
    EXPECT_FALSE(fs::exists(conf)) << conf << " outlived its engine";
}

TEST(ConcurrentStarts, EveryStartOpensWithItsOwnHrtfFolder) {
    const fs::path data_set = test::built_hrtf_dir() / "moravel_ircam_1050.mhr";
    ASSERT_TRUE(fs::exists(data_set)) << "the HRTF data set must be built first";
    TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    constexpr int STARTS = 12;
    constexpr int ROUNDS = 2;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::unique_ptr<test::ChildProcess>> children;
        std::vector<fs::path> outputs;
        for (int i = 0; i < STARTS; ++i) {
            const std::string name = "set_" + std::to_string(round) + "_" + std::to_string(i);
            const fs::path folder = dir.path() / name;
            fs::create_directories(folder);
            fs::create_symlink(data_set, folder / (name + ".mhr"));
            outputs.push_back(folder / "child.out");
            children.push_back(std::make_unique<test::ChildProcess>());
            ASSERT_TRUE(
                children.back()->start({self.string(), "--gtest_filter=ConcurrentStartChild.*",
                                        "--gtest_also_run_disabled_tests"},
                                       outputs.back(),
                                       {{CHILD_TMPDIR, tmp.string()},
                                        {CHILD_HRTF_DIR, folder.string()},
                                        {CHILD_HRTF_NAME, name},
                                        {"ALSOFT_DRIVERS", "null"}}))
                << "start " << i << " of round " << round;
        }
        for (int i = 0; i < STARTS; ++i) {
            EXPECT_EQ(children[i]->wait_for(std::chrono::seconds(60)), 0)
                << "start " << i << " of round " << round << ":\n"
                << read_text(outputs[i]);
        }
    }
    // Every start removed its own file, and no half-written one was left behind.
    EXPECT_TRUE(fs::is_empty(tmp / "moravel"));
}

}  // namespace
}  // namespace moravel
