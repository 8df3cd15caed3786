// What a listener hears from the engine: renders through OpenAL Soft's loopback device with our
// HRTF data set, measured the way ears would tell direction (level and time differences) and
// room (the reverb tail after an impulse).
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;

class AudioRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::built_hrtf_dir() / "moravel_ircam_1050.mhr"))
            << "the HRTF data set must be built first (target hrtf_data)";
        AudioEngineOptions options;
        options.hrtf_dir = test::built_hrtf_dir();
        options.audio_config = dir.path() / "audio.json";
        engine = std::make_unique<AudioEngine>(options);
        engine->open(true, true);
        ASSERT_EQ(engine->hrtf_status(), "enabled");
    }

    SoundSpec spec(const std::string& name, const std::vector<std::int16_t>& samples,
                   bool spatialized) {
        const fs::path file = dir.path() / (name + ".wav");
        test::write_wav(file, samples);
        return SoundSpec{name, file.string(), spatialized, false, false, std::nullopt};
    }

    test::TempDir dir;
    std::unique_ptr<AudioEngine> engine;
};

// Renders a looping noise placed at `where` for a head at the origin with `bearing`, and
// measures it after the engine's own listener transform has placed it.
test::EarDifference hear_noise_at(AudioEngine& engine, Sound& noise, Point3 where, double bearing) {
    engine.set_listener(0, 0, bearing);
    noise.set_planar(where);
    std::vector<Sound*> live = {&noise};
    engine.update_positions(live);
    noise.play();
    engine.render(RATE / 10);  // past OpenAL Soft's fade from the previous position
    const std::vector<float> out = engine.render(RATE / 2);
    noise.stop();
    return test::ear_difference(test::channel(out, 0), test::channel(out, 1));
}

TEST_F(AudioRenderTest, BinauralCuesPointToWhereTheSoundIs) {
    auto noise = engine->load(spec("noise", test::noise(RATE, 0.25), true));
    noise->set_looping(true);

    struct Placement {
        const char* what;
        Point3 where;
        double bearing;
    };
    const Placement placements[] = {
        {"left", {0, 100, 0}, 0},
        {"ahead", {100, 0, 0}, 0},
        {"right", {0, -100, 0}, 0},
        {"ahead, listener turned 90 degrees left", {100, 0, 0}, 90},
    };
    std::vector<test::EarDifference> heard;
    for (const Placement& p : placements) {
        heard.push_back(hear_noise_at(*engine, *noise, p.where, p.bearing));
        std::printf("[ binaural ] %-40s level difference %+6.2f dB, left leads by %+5.3f ms\n",
                    p.what, heard.back().level_db, heard.back().lag_ms);
        RecordProperty(std::string(p.what) + " dB", std::to_string(heard.back().level_db));
        RecordProperty(std::string(p.what) + " ms", std::to_string(heard.back().lag_ms));
    }
    const auto& left = heard[0];
    const auto& ahead = heard[1];
    const auto& right = heard[2];
    const auto& turned = heard[3];

    // On the left: the left ear louder by several dB and ahead in time by a head's width.
    EXPECT_GT(left.level_db, 4.0);
    EXPECT_GE(left.lag_ms, 0.4);
    EXPECT_LE(left.lag_ms, 0.9);
    // On the right: the mirror image.
    EXPECT_LT(right.level_db, -4.0);
    EXPECT_LE(right.lag_ms, -0.4);
    EXPECT_GE(right.lag_ms, -0.9);
    EXPECT_NEAR(left.level_db, -right.level_db, 2.0);
    EXPECT_NEAR(left.lag_ms, -right.lag_ms, 0.1);
    // Straight ahead: both ears alike.
    EXPECT_NEAR(ahead.level_db, 0.0, 1.0);
    EXPECT_NEAR(ahead.lag_ms, 0.0, 0.05);
    // Turning to face world +y leaves the same source on the right side.
    EXPECT_LT(turned.level_db, -4.0);
    EXPECT_LE(turned.lag_ms, -0.4);
}

TEST_F(AudioRenderTest, AnUnpositionedSoundIsHeardAlikeAnywhere) {
    auto hum = engine->load(spec("hum", test::noise(RATE, 0.1), false));
    hum->set_looping(true);
    auto level_at = [&](double x, double y) {
        hum->set_planar(x, y);
        hum->play();
        engine->render(RATE / 10);
        const auto out = engine->render(RATE / 4);
        hum->stop();
        return test::ear_difference(test::channel(out, 0), test::channel(out, 1));
    };
    const auto near = level_at(0, 0);
    const auto far = level_at(20000, 5000);
    EXPECT_NEAR(near.level_db, 0.0, 0.1);
    EXPECT_EQ(near.lag_ms, 0.0);
    EXPECT_NEAR(far.level_db, 0.0, 0.1);
}

TEST_F(AudioRenderTest, DistanceHalvesTheLevelAtTwiceTheReferenceDistance) {
    auto noise = engine->load(spec("noise", test::noise(RATE, 0.25), true));
    noise->set_looping(true);
    auto level_at = [&](double distance) {
        engine->set_listener(0, 0, 0);
        noise->set_planar(distance, 0);
        noise->play();
        engine->render(RATE / 10);
        const auto out = engine->render(RATE / 4);
        noise->stop();
        return test::rms(test::channel(out, 0));
    };
    // 62.5 level units is the reference distance (0.5 OpenAL units at the scale 0.008).
    const double at_reference = level_at(62.5);
    EXPECT_NEAR(20 * std::log10(level_at(30.0) / at_reference), 0.0, 0.3) << "clamped inside";
    EXPECT_NEAR(20 * std::log10(level_at(125.0) / at_reference), -6.02, 0.3);
}

// --- Reverb ------------------------------------------------------------------------------------

// Energy of the render in [from, to) seconds after the impulse's onset.
struct Tail {
    double early;  // 0.02 to 0.15 s
    double late;   // 0.25 to 1.5 s
};

class AudioReverbTest : public AudioRenderTest {
  protected:
    // Renders one impulse through a freshly opened engine, so no earlier tail lingers.
    Tail impulse_tail(const std::string& profile, bool send, double wet_gain = 0.0) {
        engine->close();
        engine->open(true, true);
        if (!profile.empty()) {
            EXPECT_TRUE(engine->set_reverb_profile(profile));
        }
        auto impulse = engine->load(spec("click", test::click(RATE / 10), false));
        impulse->set_send_to_reverb(send);
        impulse->set_wet_gain(wet_gain);
        impulse->play();
        const std::vector<float> out = engine->render(2 * RATE);
        const std::vector<float> left = test::channel(out, 0);
        std::size_t onset = 0;
        while (onset < left.size() && std::fabs(left[onset]) < 0.01f) ++onset;
        EXPECT_LT(onset, left.size()) << "the impulse itself is heard";
        auto window = [&](double from, double to) {
            const int begin = static_cast<int>(onset) + static_cast<int>(from * RATE);
            const int end = static_cast<int>(onset) + static_cast<int>(to * RATE);
            return test::energy(test::channel(out, 0, begin, end)) +
                   test::energy(test::channel(out, 1, begin, end));
        };
        const Tail tail{window(0.02, 0.15), window(0.25, 1.5)};
        std::printf("[ reverb   ] %-8s send %-3s wet %.1f: early energy %.3e, late energy %.3e\n",
                    profile.empty() ? "(none)" : profile.c_str(), send ? "on" : "off", wet_gain,
                    tail.early, tail.late);
        return tail;
    }
};

TEST_F(AudioReverbTest, AnImpulseSentToTheReverbLeavesATail) {
    const Tail dry = impulse_tail("indoor", false);
    const Tail wet = impulse_tail("indoor", true);
    EXPECT_LT(dry.early + dry.late, 1e-6) << "nothing after the click without the send";
    EXPECT_GT(wet.early, 1e-3);
    EXPECT_GT(wet.late, 1e-3);
    EXPECT_GT(wet.early + wet.late, 1000 * (dry.early + dry.late + 1e-9));
}

TEST_F(AudioReverbTest, TheWetGainNeverScalesTheSend) {
    const Tail none = impulse_tail("indoor", true, 0.0);
    const Tail full = impulse_tail("indoor", true, 1.0);
    EXPECT_NEAR(none.early, full.early, 1e-3 * full.early);
    EXPECT_NEAR(none.late, full.late, 1e-3 * full.late);
}

TEST_F(AudioReverbTest, ProfilesGiveDifferentRooms) {
    const Tail indoor = impulse_tail("indoor", true);
    const Tail outdoor = impulse_tail("outdoor", true);
    const Tail dry = impulse_tail("dry", true);
    // Indoors the room answers at once and rings on.
    EXPECT_GT(indoor.early, 1e-3);
    EXPECT_GT(indoor.late, 1e-3);
    // Outdoors the first echo comes back late (0.179 s) and the rest is faint.
    EXPECT_GT(outdoor.late, 1e-5);
    EXPECT_LT(outdoor.early, 0.1 * indoor.early);
    EXPECT_LT(outdoor.late, 0.5 * indoor.late);
    // The dry profile has no tail at all.
    EXPECT_LT(dry.early + dry.late, 1e-6);
}

}  // namespace
}  // namespace moravel
