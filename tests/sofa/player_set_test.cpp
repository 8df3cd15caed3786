// moravel-hrtf, the player's SOFA converter: the program itself run on Debian's MIT KEMAR
// measurements into a player's data folder of the test's own, its refusals, and the set it
// writes offered and played by the engine.
#include "sofa/player_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "audio/hrtf_builder.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

// Measurements from libmysofa's system data; each test skips when they are absent.
const fs::path KEMAR = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";

struct Finished {
    // Stays -1 when the process did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

class PlayerSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(KEMAR)) GTEST_SKIP() << KEMAR << " is not installed";
    }

    // The program as a player runs it, with a data folder of the test's own.
    Finished run(const std::string& arguments) {
        const fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
        // XDG_DATA_HOME and HOME point into the temporary directory so the converter writes there;
        // `arguments` is spliced in as shell text, so callers quote paths themselves.
        const std::string command = "env XDG_DATA_HOME='" + data_home().string() + "' HOME='" +
                                    (dir.path() / "home").string() + "' '" +
                                    (fs::path(MORAVEL_BUILD_DIR) / "moravel-hrtf").string() + "' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_text(out),
                test::read_text(err)};
    }

    fs::path data_home() const { return dir.path() / "data"; }
    // The folder the tests expect the converter to write to, under XDG_DATA_HOME.
    fs::path folder() const { return data_home() / "Moravel" / "hrtf"; }

    test::TempDir dir;
};

TEST_F(PlayerSetTest, TheKemarMeasurementsBecomeASetInThePlayersFolder) {
    const Finished made = run("'" + KEMAR.string() + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    // The set takes the SOFA file's stem as its name, with the .mhr extension.
    const fs::path set = folder() / "MIT_KEMAR_normal_pinna.mhr";
    EXPECT_NE(made.out.find("wrote " + set.string()), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("\"3D sound, MIT_KEMAR_normal_pinna\""), std::string::npos);
    const MhrDataSet read = read_mhr(set);
    EXPECT_EQ(read.sample_rate, 44100u);
    EXPECT_FALSE(read.left_only) << "a player's own head need not be symmetric";
    EXPECT_GE(read.elevations.size(), 5u);

    // A set of that name is kept unless the player says to replace it.
    const std::string before = test::read_text(set);
    const Finished again = run("'" + KEMAR.string() + "'");
    // Same name again without --replace: exit 1 and the existing set is left as it was.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(set.string() + " already exists; add --replace"), std::string::npos)
        << again.err;
    EXPECT_EQ(test::read_text(set), before);
    // --name writes a second set beside the first; --replace then overwrites the default-named
    // one.
    const Finished named = run("--name kemar '" + KEMAR.string() + "'");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(folder() / "kemar.mhr"));
    const Finished replaced = run("--replace '" + KEMAR.string() + "'");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
}

TEST_F(PlayerSetTest, UnusableFilesAndNamesAreRefusedWithTheirReason) {
    test::write_text(dir.path() / "notes.sofa", "these are not measurements\n");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 1 for unusable files or names, 2 for usage errors such as a missing file or an
    // unknown option.
    const Case cases[] = {
        {"'" + (dir.path() / "nowhere.sofa").string() + "'", 1, "nowhere.sofa: no such file"},
        {"'" + (dir.path() / "notes.sofa").string() + "'", 1, "notes.sofa: not a SOFA file"},
        {"--name off '" + KEMAR.string() + "'", 1, "cannot name the set 'off'"},
        {"--name moravel_ircam_1050 '" + KEMAR.string() + "'", 1, "the game's own set"},
        {"--name ../up '" + KEMAR.string() + "'", 1, "a name cannot be a path"},
        {"", 2, "one SOFA file is needed"},
        {"--loud '" + KEMAR.string() + "'", 2, "unknown option --loud"},
    };
    for (const Case& c : cases) {
        const Finished result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                 << result.err;
    }
    // Passes when the folder is absent or empty.
    EXPECT_FALSE(fs::exists(folder()) && !fs::is_empty(folder())) << "nothing was written";
}

// The converted set in the engine: offered among the choices and heard from the left.
TEST_F(PlayerSetTest, TheConvertedSetIsOfferedAndPlayed) {
    // Redirects the writable root so player_hrtf_dir() lies under the temporary directory; reset
    // at the end of the test.
    set_writable_root(dir.path() / "root");
    std::ostringstream out, err;
    // The converter is called in-process here, not as a separate program.
    ASSERT_EQ(hrtf_main({"--name", "kemar_mine", KEMAR.string()}, out, err), 0) << err.str();
    ASSERT_TRUE(fs::exists(player_hrtf_dir() / "kemar_mine.mhr"));

    AudioEngineOptions options;
    options.hrtf_dir = test::built_hrtf_dir();
    options.audio_config = dir.path() / "audio.json";
    AudioEngine engine(options);
    // HRTF is required and output goes to loopback, so render() returns samples instead of playing
    // them.
    engine.open(/*hrtf_required=*/true, /*loopback=*/true);
    const std::vector<std::string> choices = engine.hrtf_choices();
    ASSERT_NE(std::find(choices.begin(), choices.end(), "kemar_mine"), choices.end())
        << ::testing::PrintToString(choices);
    ASSERT_TRUE(engine.set_hrtf("kemar_mine"));
    EXPECT_EQ(engine.hrtf_in_use(), "kemar_mine");

    const fs::path file = dir.path() / "noise.wav";
    test::write_wav(file, test::noise(test::RATE, 0.25));
    auto noise = engine.load(SoundSpec{"noise", file.string(), true, false, false, {}});
    noise->set_looping(true);
    noise->set_planar({0, 100, 0});  // at the left of a head facing +x
    std::vector<Sound*> live = {noise.get()};
    // Positions are pushed to the engine before the sound starts.
    engine.update_positions(live);
    noise->play();
    // The first 0.1 s rendered is discarded; only the following 0.5 s is measured.
    engine.render(test::RATE / 10);
    const std::vector<float> mix = engine.render(test::RATE / 2);
    const test::EarDifference ears =
        test::ear_difference(test::channel(mix, 0), test::channel(mix, 1));
    // A source on the left must be louder and earlier at the left ear: over 3 dB, with a lag of
    // 0.4 to 0.9 ms.
    EXPECT_GT(ears.level_db, 3.0);
    EXPECT_GE(ears.lag_ms, 0.4);
    EXPECT_LE(ears.lag_ms, 0.9);
    engine.close();
    // Clears the redirect so later tests use the default writable root.
    set_writable_root(std::nullopt);
}

}  // namespace
}  // namespace moravel
