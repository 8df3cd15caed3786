// The engine without its HRTF data set. OpenAL Soft reads where to look for data sets once per
// process, so these tests live in a process of their own whose HRTF folder is empty (OpenAL
// Soft's own folders are searched too, and may hold the system's sets).
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

class AudioNoHrtfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AudioEngineOptions options;
        options.hrtf_dir = empty.path();
        options.audio_config = config.path() / "audio.json";
        engine = std::make_unique<AudioEngine>(options);
    }

    test::TempDir empty;
    test::TempDir config;
    std::unique_ptr<AudioEngine> engine;
};

TEST_F(AudioNoHrtfTest, RefusesToOpenWhenTheDataSetIsRequired) {
    for (bool loopback : {true, false}) {
        try {
            engine->open(true, loopback);
            FAIL() << "opened without its HRTF data set";
        } catch (const OpenALError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("'moravel_ircam_1050'"), std::string::npos) << text;
            EXPECT_NE(text.find("not found by OpenAL Soft"), std::string::npos) << text;
            // What it did offer: the system's sets, if any, which are no substitute either.
            EXPECT_NE(text.find("it offered: "), std::string::npos) << text;
            EXPECT_NE(text.find(fs::absolute(empty.path()).string()), std::string::npos) << text;
            EXPECT_NE(text.find("moravel_ircam_1050.mhr"), std::string::npos) << text;
            EXPECT_NE(text.find("built-in HRTF is no substitute"), std::string::npos) << text;
        }
        EXPECT_FALSE(engine->is_open());
        engine->close();  // the device opened before the refusal is closed here
    }
}

TEST_F(AudioNoHrtfTest, OpensWithOpenALSoftsOwnChoiceWhenNotRequired) {
    engine->open(false, true);
    EXPECT_TRUE(engine->is_open());
    const std::vector<std::string>& offered = engine->available_hrtfs();
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "moravel_ircam_1050"), offered.end());
    EXPECT_NE(engine->hrtf_status(), "not opened");
    // Sounds still play.
    test::TempDir sounds;
    const fs::path file = sounds.path() / "beep.wav";
    test::write_wav(file, test::noise(4410, 0.1));
    auto sound = engine->load(SoundSpec{"beep", file.string(), true, false, false, std::nullopt});
    sound->play();
    EXPECT_GT(test::rms(test::channel(engine->render(2048), 0)), 0.0);
}

}  // namespace
}  // namespace moravel
