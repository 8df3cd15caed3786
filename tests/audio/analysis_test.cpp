// The measurements of decoded sound the checker and the content tests rely on, on signals whose
// answers are known: tones, noise, steps and ramps.
#include "audio/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace moravel {
namespace {

constexpr int RATE = 44100;

std::vector<float> tone(double hz, double amplitude, double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * RATE));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / RATE));
    return out;
}

std::vector<float> noise(double amplitude, double seconds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
    std::vector<float> out(static_cast<std::size_t>(seconds * RATE));
    for (float& v : out) v = static_cast<float>(amplitude) * draw(random);
    return out;
}

TEST(Analysis, LevelsOfKnownSignals) {
    // A sine's RMS is its amplitude over root two: -3 dB under its peak.
    const auto sine = tone(1000, 0.5, 1.0);
    EXPECT_NEAR(peak_dbfs(sine), 20 * std::log10(0.5), 0.01);
    EXPECT_NEAR(gated_level_dbfs(sine, RATE), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
    // Silence between the loud parts does not pull the level down; silence alone has none.
    auto gapped = sine;
    gapped.resize(gapped.size() * 3, 0.0f);
    EXPECT_NEAR(gated_level_dbfs(gapped, RATE), gated_level_dbfs(sine, RATE), 0.05);
    EXPECT_EQ(gated_level_dbfs(std::vector<float>(RATE, 0.0f), RATE), -120.0);
    EXPECT_EQ(peak_dbfs(std::vector<float>(10, 0.0f)), -120.0);
}

TEST(Analysis, EnergyAboveTwoKilohertz) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        double low, high;
    };
    const Case cases[] = {
        {"a 300 Hz tone", tone(300, 0.3, 1.0), 0.0, 0.001},
        {"a 6 kHz tone", tone(6000, 0.3, 1.0), 0.97, 1.0},
        // White noise spreads evenly up to 22.05 kHz: 1 - 2/22.05 of it above 2 kHz.
        {"white noise", noise(0.3, 2.0), 0.88, 0.94},
    };
    for (const Case& c : cases) {
        const double share = energy_share_above(c.samples, RATE, 2000.0);
        EXPECT_GE(share, c.low) << c.what;
        EXPECT_LE(share, c.high) << c.what;
    }
    EXPECT_EQ(energy_share_above(std::vector<float>(100, 0.0f), RATE, 2000.0), 0.0);
}

TEST(Analysis, SpectralCentroidOfATonesIsItsFrequency) {
    EXPECT_NEAR(spectral_centroid(tone(1500, 0.3, 0.5), RATE), 1500.0, 30.0);
    auto two = tone(500, 0.3, 0.5);
    const auto high = tone(4500, 0.3, 0.5);
    for (std::size_t i = 0; i < two.size(); ++i) two[i] += high[i];
    EXPECT_NEAR(spectral_centroid(two, RATE), 2500.0, 50.0);
}

TEST(Analysis, AttackTellsAStrikeFromASwell) {
    // A step onto full level rises within a millisecond; a 50 ms ramp takes about 40 ms from a
    // tenth to nine tenths.
    std::vector<float> strike(RATE / 10, 0.0f), swell(RATE / 10, 0.0f);
    const auto carrier = tone(3000, 0.5, 0.1);
    for (std::size_t i = 0; i < strike.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        strike[i] = t >= 0.01 ? carrier[i] : 0.0f;
        swell[i] = static_cast<float>(carrier[i] * std::min(1.0, t / 0.05));
    }
    EXPECT_LT(attack_seconds(strike, RATE), 0.0012);
    EXPECT_NEAR(attack_seconds(swell, RATE), 0.04, 0.004);
}

TEST(Analysis, ALoopOfWholeCyclesJoinsAndACutOneClicks) {
    // 441 Hz: exactly 441 cycles in a second, so the loop's end leads back into its start.
    EXPECT_FALSE(loop_seam(tone(441, 0.3, 1.0)).clicks());
    // A quarter cycle short: the end stands at the crest, the start at zero.
    const Seam cut = loop_seam(tone(441, 0.3, 1.0 - 0.25 / 441));
    EXPECT_TRUE(cut.clicks());
    EXPECT_NEAR(cut.step, 0.3, 0.01);
    // Noise jumps anywhere; its seam is one jump among many.
    EXPECT_FALSE(loop_seam(noise(0.3, 0.5)).clicks());
    // Under -50 dBFS nothing is heard.
    EXPECT_FALSE(loop_seam(tone(441, 0.002, 1.0 - 0.25 / 441)).clicks());
}

}  // namespace
}  // namespace moravel
