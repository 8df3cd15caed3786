// The campaign's footsteps as the player hears them: six grounds, each a bank of twelve takes
// (two paces, two feet, three takes) with its shuffle and its fall. The grounds must be told
// apart by ear, no take of a bank may sound the same as another, and the hard grounds must
// sound as a heel on them does: a sharp attack with energy well above 2 kHz.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/analysis.h"
#include "audio/loader.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path FOOTSTEPS = fs::path(MORAVEL_SOURCE_DIR) / "gamedata" / "mv1" / "footsteps";
const std::array<std::string, 6> GROUNDS = {"wood", "stone", "metalbridge",
                                            "snow", "field", "reeds-water"};
const std::array<std::string, 3> HARD_GROUNDS = {"wood", "stone", "metalbridge"};

// Band edges of the spectral profile: the share of a take's energy in each octave-ish band.
const std::array<double, 6> BAND_EDGES = {250, 500, 1000, 2000, 4000, 8000};
using Profile = std::array<double, BAND_EDGES.size() + 1>;

struct Take {
    std::string name;
    std::vector<float> samples;
    int rate = 0;
};

std::vector<std::string> take_names(const std::string& ground) {
    std::vector<std::string> names;
    for (const char* pace : {"s1", "s3"})
        for (const char* foot : {"L", "R"})
            for (const char* take : {"a", "b", "c"})
                names.push_back("foot_" + ground + "_" + pace + "_" + foot + "_" + take);
    return names;
}

Take load(const std::string& name) {
    const Pcm pcm = decode(FOOTSTEPS / (name + ".m4a"), true);
    return {name, mono_samples(pcm), pcm.sample_rate};
}

std::map<std::string, std::vector<Take>> load_banks() {
    std::map<std::string, std::vector<Take>> banks;
    for (const std::string& ground : GROUNDS)
        for (const std::string& name : take_names(ground)) banks[ground].push_back(load(name));
    return banks;
}

Profile profile(const Take& take) {
    Profile out{};
    double above_previous = 1.0;
    for (std::size_t i = 0; i < BAND_EDGES.size(); ++i) {
        const double above = energy_share_above(take.samples, take.rate, BAND_EDGES[i]);
        out[i] = above_previous - above;
        above_previous = above;
    }
    out.back() = above_previous;
    return out;
}

double distance(const Profile& a, const Profile& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum;
}

// The energy of what differs between two takes (aligned at their starts, the shorter padded
// with silence), against the louder take's own: 0 for the same samples, about 0.01 for one take
// merely 1 dB louder than the other.
double difference(const Take& a, const Take& b) {
    const std::size_t n = std::max(a.samples.size(), b.samples.size());
    double diff = 0.0, ea = 0.0, eb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = i < a.samples.size() ? a.samples[i] : 0.0;
        const double y = i < b.samples.size() ? b.samples[i] : 0.0;
        diff += (x - y) * (x - y);
        ea += x * x;
        eb += y * y;
    }
    return diff / std::max({ea, eb, 1e-12});
}

class CampaignFootsteps : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(FOOTSTEPS)) GTEST_SKIP() << "the campaign's sounds are not built";
    }
};

TEST_F(CampaignFootsteps, EveryGroundHasTwelveTakesAShuffleAndAFall) {
    for (const std::string& ground : GROUNDS) {
        SCOPED_TRACE(ground);
        for (const std::string& name : take_names(ground)) {
            const Take take = load(name);
            EXPECT_GE(take.samples.size(), static_cast<std::size_t>(take.rate / 20)) << name;
            // Levelled to the footsteps' target (-30 dBFS, 3 dB either side).
            EXPECT_NEAR(gated_level_dbfs(take.samples, take.rate), -30.0, 3.0) << name;
        }
        for (const char* extra : {"_shuffle", "_trip"}) {
            const Take take = load("foot_" + ground + extra);
            EXPECT_GE(take.samples.size(), static_cast<std::size_t>(take.rate / 4)) << take.name;
        }
    }
}

TEST_F(CampaignFootsteps, NoTwoTakesOfABankSoundTheSame) {
    for (const auto& [ground, takes] : load_banks()) {
        double least = 1e9;
        std::string pair;
        for (std::size_t i = 0; i < takes.size(); ++i)
            for (std::size_t j = i + 1; j < takes.size(); ++j) {
                const double d = difference(takes[i], takes[j]);
                if (d < least) least = d, pair = takes[i].name + " and " + takes[j].name;
            }
        // A copy, or a copy at another level, stays far under this.
        EXPECT_GE(least, 0.2) << ground << ": " << pair << " are nearly the same";
        RecordProperty("least_difference_" + ground, std::to_string(least));
    }
}

TEST_F(CampaignFootsteps, GroundsAreToldApart) {
    const auto banks = load_banks();
    std::map<std::string, std::vector<Profile>> profiles;
    std::map<std::string, Profile> mean;
    for (const auto& [ground, takes] : banks) {
        Profile sum{};
        for (const Take& take : takes) {
            profiles[ground].push_back(profile(take));
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += profiles[ground].back()[i];
        }
        for (double& v : sum) v /= static_cast<double>(takes.size());
        mean[ground] = sum;
    }
    // Any two grounds put at least a tenth of their energy in different bands...
    for (const std::string& a : GROUNDS)
        for (const std::string& b : GROUNDS)
            if (a < b) {
                EXPECT_GE(distance(mean[a], mean[b]), 0.2) << a << " and " << b;
            }
    // ...and nearly every take sounds more like its own ground than like any other.
    int heard_right = 0, total = 0;
    for (const auto& [ground, list] : profiles)
        for (const Profile& p : list) {
            std::string nearest;
            double best = 1e9;
            for (const auto& [other, m] : mean)
                if (distance(p, m) < best) best = distance(p, m), nearest = other;
            heard_right += nearest == ground ? 1 : 0;
            ++total;
        }
    EXPECT_GE(heard_right, total * 9 / 10) << heard_right << " of " << total;
}

TEST_F(CampaignFootsteps, HardGroundsAreBrightAndSharp) {
    for (const std::string& ground : HARD_GROUNDS) {
        for (const std::string& name : take_names(ground)) {
            const Take take = load(name);
            // The heel's crack: up within a few milliseconds, with energy above 2 kHz.
            EXPECT_LE(attack_seconds(take.samples, take.rate), 0.005) << name;
            EXPECT_GE(energy_share_above(take.samples, take.rate, 2000.0), 0.05) << name;
        }
    }
}

}  // namespace
}  // namespace moravel
