// The 3D sound the player chooses, heard through OpenAL Soft's loopback device: the game's own
// HRTF data set, the system's (Debian's default-44100), a player's own set in the player's
// folder, and none. Each choice is applied to the open device at once and must show in what
// the device reports and in what the two ears hear.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;

#if defined(_WIN32)
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

constexpr const char* OURS = "moravel_ircam_1050";
constexpr const char* SYSTEM = "default-44100";
constexpr const char* PLAYERS = "my_ears";

class EngineHrtfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A player's own set: any valid data set under a name of the player's.
        fs::create_directories(player_dir());
        fs::copy_file(test::built_hrtf_dir() / (std::string(OURS) + ".mhr"),
                      player_dir() / (std::string(PLAYERS) + ".mhr"));
    }

    fs::path player_dir() const { return dir.path() / "player hrtf"; }

    std::unique_ptr<AudioEngine> open(const std::string& choice = "") {
        AudioEngineOptions options;
        options.hrtf_dir = test::built_hrtf_dir();
        options.player_hrtf_dir = player_dir();
        options.audio_config = dir.path() / "audio.json";
        options.hrtf_choice = choice;
        auto engine = std::make_unique<AudioEngine>(options);
        engine->open(/*hrtf_required=*/true, /*loopback=*/true);
        return engine;
    }

    // A looping noise 45 degrees to the front left: panning reaches both ears there, so that
    // "off" shows a level difference without a time difference.
    test::EarDifference hear_front_left(AudioEngine& engine, std::vector<float>* out = nullptr) {
        if (!noise_) {
            const fs::path file = dir.path() / "noise.wav";
            test::write_wav(file, test::noise(RATE, 0.25));
            noise_ = engine.load(SoundSpec{"noise", file.string(), true, false, false, {}});
            noise_->set_looping(true);
            noise_->set_planar({100, 100, 0});
            std::vector<Sound*> live = {noise_.get()};
            engine.update_positions(live);
            noise_->play();
        }
        engine.render(RATE / 10);  // past OpenAL Soft's fade from the previous filters
        const std::vector<float> mix = engine.render(RATE / 2);
        if (out != nullptr) *out = mix;
        return test::ear_difference(test::channel(mix, 0), test::channel(mix, 1));
    }

    test::TempDir dir;
    // The engine a test hears through, kept here so that it outlives the sound below, which
    // leaves it when it goes.
    std::unique_ptr<AudioEngine> heard_;
    std::unique_ptr<Sound> noise_;
};

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(EngineHrtfTest, TheChoicesAreOursTheOthersFoundAndOff) {
    auto engine = open();
    const std::vector<std::string> choices = engine->hrtf_choices();
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(choices.front(), "") << "the game's own set comes first";
    EXPECT_EQ(choices.back(), "off");
    EXPECT_FALSE(has(choices, OURS)) << "ours is the empty choice, not listed twice";
    EXPECT_TRUE(has(choices, PLAYERS)) << ::testing::PrintToString(choices);
    // Debian's set, which OpenAL Soft on Linux finds in its own folders; not on Windows.
    if (!ON_WINDOWS && fs::exists("/usr/share/openal/hrtf/default-44100.mhr")) {
        EXPECT_TRUE(has(choices, SYSTEM)) << ::testing::PrintToString(choices);
    }
    EXPECT_EQ(engine->hrtf_in_use(), OURS);
}

// Every choice, applied one after the other on one open device with a sound playing through
// the changes: what the device reports and what the ears hear.
TEST_F(EngineHrtfTest, EachChoiceIsAppliedAtOnceAndHeard) {
    auto& engine = heard_ = open();
    std::vector<std::string> choices = {PLAYERS, "", "off"};
    if (has(engine->hrtf_choices(), SYSTEM)) choices.insert(choices.begin(), SYSTEM);
    std::vector<std::string> told;
    engine->hrtf_observer = [&](const std::string& heard) { told.push_back(heard); };
    for (const std::string& choice : choices) {
        SCOPED_TRACE("choice '" + choice + "'");
        ASSERT_TRUE(engine->set_hrtf(choice));
        EXPECT_EQ(engine->hrtf_choice(), choice);
        const test::EarDifference ears = hear_front_left(*engine);
        if (choice == "off") {
            EXPECT_EQ(engine->hrtf_status(), "disabled");
            EXPECT_EQ(engine->hrtf_in_use(), "");
            EXPECT_EQ(ears.lag_ms, 0.0) << "panning delays neither ear";
        } else {
            EXPECT_EQ(engine->hrtf_status(), "enabled");
            EXPECT_EQ(engine->hrtf_in_use(), choice.empty() ? OURS : choice);
            EXPECT_GE(ears.lag_ms, 0.2) << "the left ear leads";
        }
        EXPECT_GT(ears.level_db, 1.0) << "the left ear is louder";
    }
    std::vector<std::string> expected;
    for (const std::string& choice : choices) expected.push_back(choice.empty() ? OURS : choice);
    EXPECT_EQ(told, expected);
}

// A system with its mono mix on sums the two channels after the game; every choice keeps two
// channels whose sum still carries the sound.
TEST_F(EngineHrtfTest, EveryChoiceKeepsAStereoMixThatSumsToMono) {
    auto& engine = heard_ = open();
    for (const std::string& choice : engine->hrtf_choices()) {
        if (!engine->set_hrtf(choice)) continue;  // a set this device refuses
        SCOPED_TRACE("choice '" + choice + "'");
        std::vector<float> mix;
        hear_front_left(*engine, &mix);
        const std::vector<float> left = test::channel(mix, 0), right = test::channel(mix, 1);
        std::vector<float> mono(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) mono[i] = 0.5f * (left[i] + right[i]);
        EXPECT_GT(test::rms(mono), 0.4 * std::max(test::rms(left), test::rms(right)));
    }
}

TEST_F(EngineHrtfTest, AChoiceGivenAtConstructionIsTheOneOpened) {
    for (const std::string choice : {PLAYERS, "off"}) {
        auto engine = open(choice);
        EXPECT_EQ(engine->hrtf_choice(), choice);
        EXPECT_EQ(engine->hrtf_in_use(), choice == "off" ? "" : choice);
        EXPECT_FALSE(engine->take_missing_hrtf().has_value());
    }
    // The game's own set by its name is the empty choice.
    EXPECT_EQ(open(OURS)->hrtf_choice(), "");
}

TEST_F(EngineHrtfTest, AMissingSetFallsBackToOursAndIsToldOnce) {
    auto engine = open("gone_since");
    EXPECT_EQ(engine->hrtf_in_use(), OURS);
    EXPECT_EQ(engine->hrtf_choice(), "");
    EXPECT_EQ(engine->take_missing_hrtf(), std::optional<std::string>("gone_since"));
    EXPECT_FALSE(engine->take_missing_hrtf().has_value());
    EXPECT_FALSE(engine->set_hrtf("never_there"));
    EXPECT_EQ(engine->hrtf_in_use(), OURS);
}

// Stepping wraps round both ways: left of the game's own set is "off".
TEST_F(EngineHrtfTest, SteppingWrapsRound) {
    auto engine = open();
    EXPECT_EQ(engine->step_hrtf(-1), "off");
    EXPECT_EQ(engine->hrtf_in_use(), "");
    EXPECT_EQ(engine->step_hrtf(+1), "");
    EXPECT_EQ(engine->hrtf_in_use(), OURS);
    const std::vector<std::string> choices = engine->hrtf_choices();
    EXPECT_EQ(engine->step_hrtf(+1), choices[1]);
}

// OpenAL Soft 1.19 uses a data set only at the device's rate and quietly plays another: such a
// set is refused, the choice stays, and it is no longer offered. (1.24 resamples and takes it.)
TEST_F(EngineHrtfTest, ASetTheDeviceCannotUseIsRefused) {
    auto engine = open();
    ASSERT_TRUE(engine->set_hrtf(PLAYERS));
    std::string other_rate;
    for (const std::string& name : engine->hrtf_choices()) {
        if (name.find("48000") != std::string::npos) other_rate = name;
    }
    if (other_rate.empty()) GTEST_SKIP() << "no data set at 48000 Hz found here";
    if (engine->set_hrtf(other_rate)) {
        EXPECT_EQ(engine->hrtf_in_use(), other_rate);
        return;
    }
    EXPECT_EQ(engine->hrtf_choice(), PLAYERS);
    EXPECT_EQ(engine->hrtf_in_use(), PLAYERS);
    EXPECT_FALSE(has(engine->hrtf_choices(), other_rate));
}

}  // namespace
}  // namespace moravel
