// The player's volumes by kind, heard through OpenAL Soft's loopback device: an ambience and an
// effect play together, and each kind's volume scales only its own sounds, down to silence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_test_support.h"
#include "audio/bank.h"
#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;

// Each test opens its own loopback engine with HRTF and keeps audio.json in a fresh folder.
class KindVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AudioEngineOptions options;
        options.hrtf_dir = test::built_hrtf_dir();
        options.audio_config = dir.path() / "audio.json";
        engine = std::make_unique<AudioEngine>(options);
        engine->open(true, true);
        // The observer records only "gain" events, so tests can see which sounds a volume change
        // reached.
        engine->sound_observer = [this](const Sound& sound, std::string_view event) {
            if (event == "gain") told.push_back(sound.name());
        };
    }

    // A looping, unpositioned noise of `kind`, playing.
    std::unique_ptr<Sound> playing(const std::string& name, SoundKind kind, double gain) {
        const fs::path file = dir.path() / (name + ".wav");
        test::write_wav(file, test::noise(RATE, 0.1, name.size()));
        auto sound = engine->load(SoundSpec{name, file.string(), false, false, false, gain});
        sound->set_kind(kind);
        sound->set_looping(true);
        sound->play();
        return sound;
    }

    // The left channel's level with only `alone` audible, the other kinds at their settings.
    double level_db() {
        // The first render lets gains settle; only the second is measured. Its RMS in dB would be
        // minus infinity on silence.
        engine->render(RATE / 10);
        return 20 * std::log10(test::rms(test::channel(engine->render(RATE / 4), 0)));
    }

    test::TempDir dir;
    std::unique_ptr<AudioEngine> engine;
    std::vector<std::string> told;
};

TEST_F(KindVolumeTest, EachKindScalesOnlyItsOwnSounds) {
    auto wind = playing("amb_wind", SoundKind::AMBIENCE, 0.5);
    auto bell = playing("bell", SoundKind::EFFECT, 1.0);
    auto splash = playing("splash", SoundKind::OTHER, 1.0);
    struct Case {
        double ambience_db;
        double effects_db;
        double wind_heard;
        double bell_heard;
    };
    // The heard gain is the sound's own gain times 10^(dB/20): -20 dB on 0.5 gives 0.05, and -10
    // dB gives 0.5 × 10^-0.5 ≈ 0.158. -40 dB gives exactly 0.
    const Case cases[] = {
        {0.0, 0.0, 0.5, 1.0},
        {-20.0, 0.0, 0.05, 1.0},
        {0.0, -6.0, 0.5, std::pow(10.0, -6.0 / 20)},
        {-40.0, -2.0, 0.0, std::pow(10.0, -2.0 / 20)},
        {-10.0, -40.0, 0.5 * std::pow(10.0, -0.5), 0.0},
        {3.0, 0.0, 0.5, 1.0},  // never above the sound's own gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ambience_db) + " / " + std::to_string(c.effects_db));
        engine->set_kind_volume_db(SoundKind::AMBIENCE, c.ambience_db);
        engine->set_kind_volume_db(SoundKind::EFFECT, c.effects_db);
        EXPECT_NEAR(wind->heard_gain(), c.wind_heard, 1e-9);
        EXPECT_NEAR(bell->heard_gain(), c.bell_heard, 1e-9);
        // A sound of kind OTHER is unaffected by either kind's volume.
        EXPECT_DOUBLE_EQ(splash->heard_gain(), 1.0);
        ALfloat source_gain = -1;
        engine->al().alGetSourcef(*wind->source(), AL_GAIN, &source_gain);
        // The heard gain is what the source's AL_GAIN carries.
        EXPECT_NEAR(source_gain, c.wind_heard, 1e-6);
        EXPECT_DOUBLE_EQ(wind->gain(), 0.5) << "the sound's own gain is left alone";
    }
}

TEST_F(KindVolumeTest, TheRenderFollowsTheAmbienceVolume) {
    auto wind = playing("amb_wind", SoundKind::AMBIENCE, 1.0);
    const double full = level_db();
    engine->set_kind_volume_db(SoundKind::AMBIENCE, -12.0);
    // -12 dB on the ambience volume shows as -12 dB in the render, within 0.3 dB.
    EXPECT_NEAR(level_db() - full, -12.0, 0.3);
    engine->set_kind_volume_db(SoundKind::EFFECT, -40.0);
    EXPECT_NEAR(level_db() - full, -12.0, 0.3) << "the effects volume leaves an ambience";
    engine->set_kind_volume_db(SoundKind::AMBIENCE, -40.0);
    engine->render(RATE / 10);
    // At -40 dB the ambience is silent, so the measured RMS is exactly zero.
    EXPECT_EQ(test::rms(test::channel(engine->render(RATE / 4), 0)), 0.0);
}

TEST_F(KindVolumeTest, OnlySoundsThatPlayAreToldOfTheChange) {
    auto wind = playing("amb_wind", SoundKind::AMBIENCE, 1.0);
    auto drips = playing("amb_drips", SoundKind::AMBIENCE, 1.0);
    auto bell = playing("bell", SoundKind::EFFECT, 1.0);
    // A stopped sound holds no source and is not told of the change.
    drips->stop();
    engine->set_kind_volume_db(SoundKind::AMBIENCE, -4.0);
    EXPECT_EQ(told, std::vector<std::string>{"amb_wind"});
    EXPECT_DOUBLE_EQ(engine->kind_volume_db(SoundKind::AMBIENCE), -4.0);
    EXPECT_DOUBLE_EQ(engine->kind_volume_db(SoundKind::EFFECT), 0.0);
    // A sound that plays again later is heard at the kind's volume.
    drips->play();
    ALfloat source_gain = -1;
    engine->al().alGetSourcef(*drips->source(), AL_GAIN, &source_gain);
    // On play, the kind's volume is applied: 10^(-4/20) ≈ 0.631.
    EXPECT_NEAR(source_gain, std::pow(10.0, -4.0 / 20), 1e-6);
}

TEST(AmbienceNames, PlaylistNamesTellAnAmbience) {
    const std::pair<std::string, bool> cases[] = {
        {"amb_wind", true}, {"atmos_sea", true},  {"ambush", false},
        {"bell", false},    {"wind_amb_", false}, {"", false},
    };
    // In these cases, names starting "amb_" or "atmos_" are ambience, while "ambush", "wind_amb_"
    // and the empty name are not.
    for (const auto& [name, ambience] : cases) EXPECT_EQ(is_ambience_name(name), ambience) << name;
}

}  // namespace
}  // namespace moravel
