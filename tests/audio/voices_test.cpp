// Voices on the loopback engine: more sounds than real sources, the most audible heard (measured
// in the rendered mix), one-shots that end while virtual, and voices heard again where they stand.
#include "audio/voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;

// --- audio.json's "voices" -----------------------------------------------------------------

struct StoredVoices {
    const char* what;
    const char* content;  // null: no file at all
    int voices;
};

void PrintTo(const StoredVoices& c, std::ostream* out) {
    *out << c.what;
}

class ConfiguredVoices : public ::testing::TestWithParam<StoredVoices> {};

TEST_P(ConfiguredVoices, ReadsClampsOrFallsBack) {
    const StoredVoices& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir.path() / "audio.json";
    if (c.content != nullptr) test::write_text(file, c.content);
    EXPECT_EQ(configured_voices(file), c.voices) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfiguredVoices,
                         ::testing::Values(StoredVoices{"no file", nullptr, 64},
                                           StoredVoices{"no key", R"({"master_volume": 2})", 64},
                                           StoredVoices{"a number", R"({"voices": 128})", 128},
                                           StoredVoices{"above the most", R"({"voices": 1000})",
                                                        255},
                                           StoredVoices{"below one", R"({"voices": 0})", 1},
                                           StoredVoices{"text", R"({"voices": "many"})", 64},
                                           StoredVoices{"a list", R"([1, 2])", 64},
                                           StoredVoices{"malformed", R"({"voices": )", 64}));

// --- The engine ------------------------------------------------------------------------------

// A sine of whole cycles per second, so a one-second loop has no seam.
std::vector<std::int16_t> sine(int hz, double seconds, double amplitude = 0.3) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::lround(seconds * RATE)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * i / RATE)));
    }
    return out;
}

// The amplitude of one frequency in both ears' sum (Hann-windowed single-bin transform).
double amplitude_at(const std::vector<float>& stereo, double hz) {
    const std::size_t n = stereo.size() / 2;
    double re = 0.0, im = 0.0, window_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        const double x = (stereo[2 * i] + stereo[2 * i + 1]) * w;
        const double a = 2.0 * std::numbers::pi * hz * i / RATE;
        re += x * std::cos(a);
        im -= x * std::sin(a);
        window_sum += w;
    }
    return 2.0 * std::hypot(re, im) / window_sum;
}

class VoicesTest : public ::testing::Test {
  public:
    void open(int voices) {
        AudioEngineOptions options;
        options.hrtf_dir = test::built_hrtf_dir();
        options.audio_config = dir.path() / "audio.json";
        options.voices = voices;
        engine = std::make_unique<AudioEngine>(options);
        engine->open(true, true);
    }

    std::unique_ptr<Sound> sound(const std::string& name, const std::vector<std::int16_t>& samples,
                                 bool spatialized, bool looping, Point3 at = {}) {
        const fs::path file = dir.path() / (name + ".wav");
        test::write_wav(file, samples);
        auto made = engine->load({name, file.string(), spatialized, false, false, std::nullopt});
        made->set_looping(looping);
        made->set_planar(at);
        return made;
    }

    void update(const std::vector<std::unique_ptr<Sound>>& sounds) {
        std::vector<Sound*> live;
        for (const auto& s : sounds) live.push_back(s.get());
        engine->update_positions(live);
    }

    test::TempDir dir;
    std::unique_ptr<AudioEngine> engine;
};

TEST_F(VoicesTest, MoreLoopsThanVoicesAllPlayAndTheNearestHoldTheSources) {
    open(4);
    std::vector<std::unique_ptr<Sound>> loops;
    // Started farthest first, so start order alone would choose the wrong ones.
    for (int i = 11; i >= 0; --i) {
        loops.push_back(sound("loop" + std::to_string(i), sine(200 + 50 * i, 1.0), true, true,
                              {100.0 * (i + 1), 0, 0}));
        ASSERT_NO_THROW(loops.back()->play());
    }
    engine->set_listener(0, 0, 0);
    update(loops);
    EXPECT_EQ(engine->voices().voice_count(), 12u);
    EXPECT_EQ(engine->voices().real_count(), 4u);
    EXPECT_LE(engine->source_count(), 4u);
    for (const auto& loop : loops) {
        const int index = std::stoi(loop->name().substr(4));
        EXPECT_TRUE(loop->playing()) << loop->name();
        EXPECT_EQ(loop->source().has_value(), index < 4) << loop->name();
    }
    // Stopping a heard one gives its place to the next nearest at the next update.
    loops[11]->stop();  // loop0
    update(loops);
    EXPECT_TRUE(loops[7]->source().has_value()) << loops[7]->name();  // loop4
    EXPECT_EQ(engine->voices().real_count(), 4u);
}

TEST_F(VoicesTest, OneShotsAndFlatSoundsComeFirstAndTiesGoByStartOrder) {
    open(3);
    std::vector<std::unique_ptr<Sound>> sounds;
    for (int i = 0; i < 4; ++i) {
        sounds.push_back(sound("near" + std::to_string(i), sine(300, 1.0), true, true, {10, 0, 0}));
        sounds.back()->play();
    }
    sounds.push_back(sound("far-shot", sine(500, 1.0), true, false, {5000, 0, 0}));
    sounds.back()->play();
    sounds.push_back(sound("flat", sine(700, 1.0), false, true, {9000, 0, 0}));
    sounds.back()->play();
    update(sounds);
    std::vector<std::string> heard;
    for (const auto& s : sounds)
        if (s->source()) heard.push_back(s->name());
    EXPECT_EQ(heard, (std::vector<std::string>{"near0", "far-shot", "flat"}));
}

TEST_F(VoicesTest, WalkingPastTheSoundsTheNearestAreHeardInTheMix) {
    open(2);
    const int hz[6] = {300, 500, 700, 900, 1100, 1300};
    std::vector<std::unique_ptr<Sound>> loops;
    for (int i = 0; i < 6; ++i) {
        loops.push_back(
            sound("post" + std::to_string(i), sine(hz[i], 1.0), true, true, {500.0 * i, 100.0, 0}));
        loops.back()->play();
    }
    struct Stop {
        double x;
        int nearest[2];
    };
    for (const Stop& stop : {Stop{0, {0, 1}}, Stop{1300, {2, 3}}, Stop{2500, {4, 5}}}) {
        engine->set_listener(stop.x, 0, 0);
        update(loops);
        engine->render(RATE / 10);  // past the fade-ins
        const std::vector<float> mix = engine->render(RATE / 4);
        double quietest_heard = 1e9, loudest_unheard = 0.0;
        for (int i = 0; i < 6; ++i) {
            const double a = amplitude_at(mix, hz[i]);
            const bool near = i == stop.nearest[0] || i == stop.nearest[1];
            if (near) quietest_heard = std::min(quietest_heard, a);
            if (!near) loudest_unheard = std::max(loudest_unheard, a);
            EXPECT_EQ(loops[i]->source().has_value(), near) << "at x " << stop.x << ", " << i;
        }
        EXPECT_GT(quietest_heard, 0.005) << "at x " << stop.x;
        EXPECT_LT(loudest_unheard, quietest_heard / 20) << "at x " << stop.x;
    }
}

// The frame (of 120 a second, rendered before each poll as the simulator does) in which a
// one-shot of an awkward length is first seen stopped, with `voices` sources for two sounds.
int frame_a_one_shot_is_seen_to_end(VoicesTest& t, int voices, bool& was_virtual) {
    t.open(voices);
    std::vector<std::unique_ptr<Sound>> sounds;
    sounds.push_back(t.sound("bed", test::noise(RATE, 0.05), false, true));
    sounds.push_back(t.sound("shot", sine(440, 0.3037), true, false, {2000, 0, 0}));
    for (auto& s : sounds) s->play();
    t.update(sounds);
    was_virtual = !sounds[1]->source().has_value();
    long long rendered = 0;
    for (int frame = 1; frame < 120; ++frame) {
        const long long target = (frame * 44100LL + 60) / 120;
        t.engine->render(static_cast<int>(target - rendered));
        rendered = target;
        if (frame == 30) {
            EXPECT_NEAR(sounds[1]->offset(), 0.25, 0.001) << "its time runs on";
        }
        if (!sounds[1]->playing()) return frame;
        t.update(sounds);
    }
    return -1;
}

TEST_F(VoicesTest, AOneShotThatEndsWhileVirtualEndsInTheSameFrameAsAHeardOne) {
    bool virtual_run = false, heard_run = true;
    const int virtual_end = frame_a_one_shot_is_seen_to_end(*this, 1, virtual_run);
    engine.reset();
    const int heard_end = frame_a_one_shot_is_seen_to_end(*this, 2, heard_run);
    EXPECT_TRUE(virtual_run);
    EXPECT_FALSE(heard_run);
    EXPECT_EQ(virtual_end, 37);  // 0.3037 s is in the 37th frame of 1/120 s
    EXPECT_EQ(virtual_end, heard_end);
}

TEST_F(VoicesTest, AVoiceHeardAgainResumesWhereItStandsAndFadesIn) {
    open(1);
    // Two seconds: 440 Hz, then 1000 Hz.
    std::vector<std::int16_t> two_tones = sine(440, 1.0);
    const std::vector<std::int16_t> high = sine(1000, 1.0);
    two_tones.insert(two_tones.end(), high.begin(), high.end());
    std::vector<std::unique_ptr<Sound>> sounds;
    sounds.push_back(sound("tones", two_tones, true, true, {100, 0, 0}));
    sounds.push_back(sound("closer", test::noise(RATE, 0.2), true, true, {30, 0, 0}));
    std::vector<std::pair<std::string, std::string>> changes;
    engine->voices().observer = [&](const Sound& s, std::string_view change) {
        changes.emplace_back(s.name(), change);
    };

    sounds[0]->play();
    engine->render(RATE / 5);
    sounds[1]->play();  // louder: takes the one source at once
    EXPECT_FALSE(sounds[0]->source().has_value());
    EXPECT_TRUE(sounds[1]->source().has_value());
    engine->render(RATE);
    EXPECT_NEAR(sounds[0]->offset(), 1.2, 0.001);
    sounds[1]->stop();
    engine->render(RATE / 100);  // past the stopped noise's last block
    EXPECT_FALSE(sounds[0]->source().has_value()) << "until the next update";
    update(sounds);
    ASSERT_TRUE(sounds[0]->source().has_value());
    EXPECT_NEAR(sounds[0]->offset(), 1.21, 0.001) << "the source starts where the voice stands";

    const std::vector<float> back = engine->render(RATE / 10);
    const auto ms = [](int n) { return n * RATE / 1000; };
    const double first_ms = test::rms(test::channel(back, 0, 0, ms(1)));
    const double after_fade = test::rms(test::channel(back, 0, ms(8), ms(12)));
    const double settled = test::rms(test::channel(back, 0, ms(20), ms(40)));
    EXPECT_LT(first_ms, settled * 0.3) << "it fades in";
    // OpenAL Soft's own ramp for a new source spans the whole block rendered; ours is a few ms.
    EXPECT_GT(after_fade, settled * 0.9) << "and is at full level within a few milliseconds";
    // No click: no step between samples larger than the settled tone itself makes.
    double largest_step = 0.0, settled_step = 0.0;
    for (int i = 1; i < ms(60); ++i) {
        const double step = std::abs(back[2 * i] - back[2 * (i - 1)]);
        (i < ms(10) ? largest_step : settled_step) =
            std::max(i < ms(10) ? largest_step : settled_step, step);
    }
    EXPECT_LE(largest_step, settled_step * 1.2);
    const std::vector<float> later(back.begin() + 2 * ms(20), back.end());
    EXPECT_GT(amplitude_at(later, 1000), 5 * amplitude_at(later, 440)) << "the second tone";

    using Change = std::pair<std::string, std::string>;
    EXPECT_EQ(changes, (std::vector<Change>{{"tones", "virtual"}, {"tones", "real"}}));
    engine->voices().observer = nullptr;
}

TEST_F(VoicesTest, APausedVirtualVoiceKeepsItsPlaceAndTheClockStopsForIt) {
    open(1);
    std::vector<std::unique_ptr<Sound>> sounds;
    sounds.push_back(sound("bed", test::noise(RATE, 0.05), false, true));
    sounds.push_back(sound("far", sine(440, 2.0), true, true, {3000, 0, 0}));
    for (auto& s : sounds) s->play();
    engine->render(RATE / 2);
    sounds[1]->pause();
    EXPECT_TRUE(sounds[1]->paused());
    engine->render(RATE / 2);
    EXPECT_NEAR(sounds[1]->offset(), 0.5, 0.001);
    sounds[1]->resume();
    EXPECT_TRUE(sounds[1]->playing());
    engine->render(RATE / 4);
    EXPECT_NEAR(sounds[1]->offset(), 0.75, 0.001);
    sounds[1]->stop();
    EXPECT_FALSE(sounds[1]->playing());
    EXPECT_EQ(engine->voices().voice_count(), 1u);
}

// A frame that re-places nothing (a menu, a pause, a level without a player) still gives a freed
// source to the voice waiting for one, and lets it fade in to its full level.
TEST_F(VoicesTest, WithoutUpdatesFromPlayTheAudioIsStillKeptEveryFrame) {
    open(1);
    std::vector<std::unique_ptr<Sound>> sounds;
    sounds.push_back(sound("waiting", sine(440, 1.0), true, true, {100, 0, 0}));
    sounds.push_back(sound("shot", test::noise(RATE / 4, 0.2), true, false, {30, 0, 0}));
    for (auto& s : sounds) s->play();
    update(sounds);
    ASSERT_FALSE(sounds[0]->source().has_value());
    // The frames that follow only keep the audio, as the menus' frames do.
    for (int frame = 0; frame < 60; ++frame) {
        engine->render(RATE / 120);
        engine->keep_audio(frame / 120.0);
    }
    ASSERT_FALSE(sounds[1]->playing());
    EXPECT_TRUE(sounds[0]->source().has_value()) << "the ended one-shot's source is given on";
    const std::vector<float> mix = engine->render(RATE / 10);
    EXPECT_GT(amplitude_at(mix, 440), 0.02) << "and the loop is heard at its full level";
}

// Playing a paused sound continues it, as OpenAL does with a paused source; the voice's clock
// agrees, so the sound goes on from the same place when it loses its source, and a one-shot ends
// when its audio does.
TEST_F(VoicesTest, PlayingAPausedSoundContinuesItOnTheVoicesClockToo) {
    open(1);
    std::vector<std::unique_ptr<Sound>> sounds;
    sounds.push_back(sound("shot", sine(440, 2.0), true, false, {100, 0, 0}));
    sounds[0]->play();
    update(sounds);
    ASSERT_TRUE(sounds[0]->source().has_value());
    engine->render(RATE / 2);
    sounds[0]->pause();
    engine->render(RATE / 2);
    sounds[0]->play();
    engine->render(RATE / 4);
    EXPECT_NEAR(sounds[0]->offset(), 0.75, 0.01) << "the source continued";
    // A louder sound takes the one source: the shot plays on virtually from where it stands.
    sounds.push_back(sound("closer", test::noise(RATE * 3, 0.2), false, true));
    sounds[1]->play();
    ASSERT_FALSE(sounds[0]->source().has_value());
    EXPECT_NEAR(sounds[0]->offset(), 0.75, 0.01) << "the voice's clock agrees";
    engine->render(RATE);
    EXPECT_TRUE(sounds[0]->playing());
    engine->render(RATE / 4 + RATE / 100);
    EXPECT_FALSE(sounds[0]->playing()) << "2 s of audio end 2 s after they began, less the pause";
}

}  // namespace
}  // namespace moravel
