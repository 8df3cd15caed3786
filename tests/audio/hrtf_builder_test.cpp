/*
 * Checks the HRTF builder and the MinPHR02 reader and writer. A data set file built ahead of time
 * is checked byte by byte and through read_mhr. A synthetic head that is symmetric by construction
 * is passed through build_hrtf, encode_mhr and parse_mhr to check ring layout, filling of missing
 * elevations, azimuth direction, resampling, left-only mirroring and round trips. Spoiled
 * measurements and damaged bytes must throw runtime_error naming the source and the reason. The
 * make_hrtf tool is run through a shell pipe, with its exit code and merged output checked.
 */
#include "audio/hrtf_builder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace moravel {
namespace {

// Must be built before these tests run: read_bytes of a missing file returns an empty vector, so
// the first size assertion fails instead of throwing.
const std::string kBuiltSet = std::string(MORAVEL_BUILD_DIR) + "/hrtf/moravel_ircam_1050.mhr";
const std::string kTool = std::string(MORAVEL_BUILD_DIR) + "/make_hrtf";
// The tool tests take their input from this system path, so it must exist on the test machine.
const std::string kKemar = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, not an
// exception.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Unsigned little-endian value of count bytes starting at at, with count at most 4; for example
// bytes 0x44 0xAC 0x00 0x00 give 44100. bytes.at throws std::out_of_range past the end.
std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
    return value;
}

// Sum of squared taps in double; the ratio of two energies gives decibels through 10 log10.
double energy(const std::vector<float>& taps) {
    double sum = 0.0;
    for (float t : taps) sum += double{t} * t;
    return sum;
}

// Samples by which a click from straight at one side reaches the near ear early (and the far ear
// late); 8 keeps every test direction clear of a rounding tie, so the head stays symmetric.
constexpr double kLead = 8.0;

// A symmetric synthetic head: each ear hears one click, earlier and louder on its own side, and
// a small second tap that tells the measured elevation.
HrirMeasurement synthetic(double azimuth, double elevation) {
    // Lateral part of the direction: +1 at SOFA azimuth 90 (the left, since SOFA counts
    // counter-clockwise), -1 at 270, and 0 straight ahead, behind and at the top.
    const double side = std::sin(azimuth * std::numbers::pi / 180.0) *
                        std::cos(elevation * std::numbers::pi / 180.0);
    HrirMeasurement m;
    m.azimuth = azimuth;
    m.elevation = elevation;
    m.distance = 1.2;
    m.left.assign(128, 0.0f);
    m.right.assign(128, 0.0f);
    // At azimuth 90 and elevation 0 the shift is lround(8) = 8: the left click lands at 22 with
    // 0.75 and the right at 38 with 0.25. The shift stays within -8..8, so every index fits the
    // 128 taps.
    const auto shift = static_cast<long>(std::lround(kLead * side));
    m.left[30 - shift] = static_cast<float>(0.5 * (1.0 + 0.5 * side));
    m.right[30 + shift] = static_cast<float>(0.5 * (1.0 - 0.5 * side));
    // Both ears get the same second tap two samples after their click: elevation 60 gives 0.15 and
    // -30 gives -0.075, while ear level gives 0, leaving a single click there.
    m.left[32 - shift] = m.right[32 + shift] = static_cast<float>(elevation / 400.0);
    return m;
}

// Rings every 30 degrees from -30 up, 12 azimuths each, one measurement at the top.
HrirMeasurements synthetic_set() {
    // The source name must show up in every build_hrtf error message, as the refusal test checks.
    HrirMeasurements set{"synthetic.sofa", kHrtfSampleRate, {}};
    for (double elevation : {-30.0, 0.0, 30.0, 60.0})
        for (int j = 0; j < 12; ++j) set.directions.push_back(synthetic(30.0 * j, elevation));
    // 49 directions in all: four rings of 12 plus the top.
    set.directions.push_back(synthetic(0.0, 90.0));
    return set;
}

// One count per ring, in the order the rings are stored, lowest elevation first.
std::vector<std::size_t> azimuth_counts(const MhrDataSet& set) {
    std::vector<std::size_t> counts;
    for (const MhrElevation& ring : set.elevations) counts.push_back(ring.azimuths.size());
    return counts;
}

struct ToolRun {
    int exit_code;
    std::string output;
};

ToolRun run_tool(const std::string& arguments) {
    // The tool path is quoted against spaces, and stderr is merged into the pipe so error messages
    // can be searched in output.
    const std::string command = "'" + kTool + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    // A run that did not exit normally, for example one ended by a signal, reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(HrtfBuilder, BuiltSetHasExactlyTheMinPhr02Layout) {
    const std::vector<std::uint8_t> bytes = read_bytes(kBuiltSet);
    // 38 bytes is the fixed header (8 magic, 4 rate, 1 sample type, 1 channel flag, 1 taps, 1
    // field count, 2 distance, 1 elevation count) plus one azimuth count for each of the 19 rings.
    ASSERT_GT(bytes.size(), 38u) << kBuiltSet;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "MinPHR02");
    EXPECT_EQ(le(bytes, 8, 4), 44100u);
    // Sample type 0 is read as 2-byte samples and anything else as 3; the next line requires the
    // byte to be 0 or 1.
    const std::uint32_t sample_bytes = bytes[12] == 0 ? 2 : 3;
    EXPECT_LE(bytes[12], 1);
    EXPECT_EQ(bytes[13], 1) << "both ears stored";
    const std::uint32_t taps = bytes[14];
    EXPECT_TRUE(taps >= 8 && taps <= 128 && taps % 8 == 0) << taps;
    EXPECT_EQ(bytes[15], 1) << "one field";
    // The distance is stored in millimetres.
    EXPECT_EQ(le(bytes, 16, 2), 1400u) << "KEMAR was measured at 1.4 m";
    ASSERT_EQ(bytes[18], 19) << "-90 to +90 in 10 degree steps";
    // Measured rings keep their azimuths; -90 to -50 are filled from the -40 ring.
    const std::vector<std::uint8_t> expected_counts = {1,  13, 25, 37, 47, 56, 60, 72, 72, 72,
                                                       72, 72, 60, 56, 45, 36, 24, 12, 1};
    // One count byte per ring, from -90 upward, right after the elevation count.
    const std::vector<std::uint8_t> counts(bytes.begin() + 19, bytes.begin() + 38);
    EXPECT_EQ(counts, expected_counts);
    std::size_t directions = 0;
    for (auto c : counts) directions += c;
    // The header is followed by taps samples for each of the two ears of every direction, and then
    // by two delay bytes per direction.
    EXPECT_EQ(bytes.size(), 38 + directions * taps * 2 * sample_bytes + directions * 2);
}

// The common onset must have been removed (earliest delay 0) and no delay may reach 64, which
// parse_mhr refuses.
TEST(HrtfBuilder, BuiltSetDelaysStartAtZeroAndFitTheDelayLine) {
    const MhrDataSet set = read_mhr(kBuiltSet);
    // The start values lie outside the allowed 0..63, so any delay read replaces them.
    int earliest = 64, latest = -1;
    for (const MhrElevation& ring : set.elevations)
        for (const MhrResponse& r : ring.azimuths)
            for (int delay : {r.left_delay, r.right_delay}) {
                earliest = std::min(earliest, delay);
                latest = std::max(latest, delay);
            }
    EXPECT_EQ(earliest, 0);
    EXPECT_LE(latest, 63);
}

TEST(HrtfBuilder, LeftEarHearsTheLeftSideLouderAndEarlier) {
    const MhrDataSet set = read_mhr(kBuiltSet);
    // Of 19 rings from -90 in 10 degree steps, index 9 is ear level; 72 azimuths give 5 degree
    // steps, so index 18 is 90 and index 54 is 270 degrees clockwise.
    const std::vector<MhrResponse>& ear_level = set.elevations.at(9).azimuths;
    ASSERT_EQ(ear_level.size(), 72u);
    const MhrResponse& left_side = ear_level[54];   // 270 degrees clockwise
    const MhrResponse& right_side = ear_level[18];  // 90 degrees clockwise
    // More than 6 dB means an energy ratio above about 4.
    EXPECT_GT(10.0 * std::log10(energy(left_side.left) / energy(right_side.left)), 6.0);
    EXPECT_GT(10.0 * std::log10(energy(left_side.left) / energy(left_side.right)), 6.0);
    const int lead = left_side.right_delay - left_side.left_delay;  // samples at 44100 Hz
    EXPECT_GE(lead, 18);                                            // 0.4 ms
    EXPECT_LE(lead, 40);                                            // 0.9 ms
    const MhrResponse& ahead = ear_level[0];
    // Straight ahead both ears must agree: delays within one sample and levels within 1 dB.
    EXPECT_LE(std::abs(ahead.left_delay - ahead.right_delay), 1);
    EXPECT_NEAR(10.0 * std::log10(energy(ahead.left) / energy(ahead.right)), 0.0, 1.0);
}

// The KEMAR set was measured with the same pinna on both sides, so the stored right ear must be
// the left ear of the mirrored azimuth: what a left-only set makes the reader assume.
TEST(HrtfBuilder, BuiltSetRightEarIsTheMirroredLeftEar) {
    const MhrDataSet set = read_mhr(kBuiltSet);
    for (std::size_t i = 0; i < set.elevations.size(); ++i) {
        const auto& ring = set.elevations[i].azimuths;
        for (std::size_t j = 0; j < ring.size(); ++j) {
            // Index j pairs with n - j, and the modulo maps 0 onto itself: in a 72-azimuth ring,
            // 18 (90 degrees) pairs with 54 (270 degrees), and a ring with a single azimuth pairs
            // with itself.
            const MhrResponse& mirror = ring[(ring.size() - j) % ring.size()];
            ASSERT_EQ(ring[j].right_delay, mirror.left_delay) << "ring " << i << " azimuth " << j;
            for (std::size_t k = 0; k < set.taps; ++k)
                ASSERT_NEAR(ring[j].right[k], mirror.left[k], 1e-5)
                    << "ring " << i << " azimuth " << j << " tap " << k;
        }
    }
}

TEST(HrtfBuilder, FillsMissingElevationsFromTheNearestRing) {
    // Rings at -30, 0, 30 and 60 plus the top lead to 30 degree rings from -90 to 90; rings 0
    // (-90) and 1 (-60) were not measured.
    const MhrDataSet set = build_hrtf(synthetic_set());
    EXPECT_EQ(azimuth_counts(set), (std::vector<std::size_t>{1, 7, 12, 12, 12, 12, 1}));
    // With 7 rings spanning 180 degrees, ring 1 lies at -90 + 180 / 6 = -60.
    EXPECT_DOUBLE_EQ(mhr_elevation_degrees(1, 7), -60.0);
    // Straight ahead every ring holds a measurement; the filled ones copy the -30 ring.
    const MhrResponse& lowest = set.elevations[2].azimuths[0];
    for (std::size_t filled : {0, 1}) {
        EXPECT_EQ(set.elevations[filled].azimuths[0].left, lowest.left) << filled;
        EXPECT_EQ(set.elevations[filled].azimuths[0].left_delay, lowest.left_delay) << filled;
    }
    // Ear level has no second tap, while the -30 ring has -0.075, so the responses differ; this
    // shows the filled rings copy only the -30 ring.
    EXPECT_NE(set.elevations[3].azimuths[0].left, lowest.left);
    // The measurement distance of 1.2 m becomes 1200 mm.
    EXPECT_EQ(set.distance_mm, 1200u);
    EXPECT_EQ(set.taps, HRTF_BUILD_TAPS);
}

// MHR index 3 of 12 is 90 degrees clockwise (the right), which is SOFA's 270. There the right
// click is 8 samples early and the left one 8 late, giving a 16-sample difference; the left side
// mirrors it.
TEST(HrtfBuilder, AzimuthsRunClockwiseAndSofaCounterClockwise) {
    const MhrDataSet set = build_hrtf(synthetic_set());
    const auto& ear_level = set.elevations.at(3).azimuths;
    const MhrResponse& right_side = ear_level.at(3);  // 90 degrees clockwise
    const MhrResponse& left_side = ear_level.at(9);
    EXPECT_EQ(right_side.left_delay - right_side.right_delay, 2 * kLead);
    EXPECT_EQ(left_side.right_delay - left_side.left_delay, 2 * kLead);
    // The test reads the click at tap 4: the left ear gets 0.75 on the left side and 0.25 on the
    // right, a ratio of 3, above the 2.5 asked.
    EXPECT_GT(left_side.left[4], 2.5f * right_side.left[4]);
}

// Six ear-level measurements at uneven spacing give 5 rings in 45 degree steps. The ear-level ring
// gets 6 azimuths at 60 degree steps, and the -45 and 45 rings are filled with 4.
TEST(HrtfBuilder, UnevenRingIsResampledToEvenAzimuths) {
    HrirMeasurements measured{"uneven.sofa", kHrtfSampleRate, {}};
    for (double azimuth : {0.0, 30.0, 100.0, 180.0, 250.0, 300.0})
        measured.directions.push_back(synthetic(azimuth, 0.0));
    const MhrDataSet set = build_hrtf(measured);
    ASSERT_EQ(azimuth_counts(set), (std::vector<std::size_t>{1, 4, 6, 4, 1}));
    const auto& ring = set.elevations[2].azimuths;
    auto amplitude = [](double azimuth) {
        return 0.5 * (1.0 + 0.5 * std::sin(azimuth * std::numbers::pi / 180.0));
    };
    auto onset = [](double azimuth) {
        return 30.0 - std::lround(kLead * std::sin(azimuth * std::numbers::pi / 180.0));
    };
    // Clockwise 60 is SOFA's 300, measured; clockwise 120 is SOFA's 240, 6/7 of the way from
    // 180 to 250.
    const double gain = ring[0].left[4] / amplitude(0.0);
    EXPECT_NEAR(ring[1].left[4], gain * amplitude(300.0), 1e-5);
    // Clockwise 120 is SOFA 240, which is (240 - 180) / 70 = 6/7 of the way from 180 to 250.
    const double weight = 60.0 / 70.0;
    EXPECT_NEAR(ring[2].left[4], gain * ((1 - weight) * amplitude(180) + weight * amplitude(250)),
                1e-5);
    // onset(180) is 30 and onset(250) is 30 - lround(-7.52) = 38, so the interpolated lag is 30/7
    // + 6 × 38/7 - 30 ≈ 6.86 samples, allowed within one sample.
    const double expected_lag = (1 - weight) * onset(180) + weight * onset(250) - onset(0);
    EXPECT_NEAR(ring[2].left_delay - ring[0].left_delay, expected_lag, 1.0);
    // SOFA 300 was measured, so its lag is exact: onset(300) = 30 - lround(-6.93) = 37, which is 7
    // samples after the front.
    EXPECT_EQ(ring[1].left_delay - ring[0].left_delay, onset(300) - onset(0));
}

TEST(HrtfBuilder, LeftOnlySetIsMirroredBackToTheMeasuredRightEar) {
    const MhrDataSet both = build_hrtf(synthetic_set());
    const MhrDataSet left_only = build_hrtf(synthetic_set(), {.left_only = true});
    // The left-only set is encoded to check the stored layout, then parsed back to check that the
    // reader rebuilds the right ear.
    const std::vector<std::uint8_t> bytes = encode_mhr(left_only);
    EXPECT_EQ(bytes[13], 0) << "left ear only";
    std::size_t directions = 0;
    for (const MhrElevation& ring : left_only.elevations) directions += ring.azimuths.size();
    // 16 bytes hold the magic, rate, sample type, channel flag, taps and field count; 3 bytes hold
    // the distance and elevation count; 7 bytes hold the ring counts. Each direction then needs
    // one ear of 3-byte samples and one delay byte.
    EXPECT_EQ(bytes.size(), 8 + 8 + 3 + 7 + directions * (HRTF_BUILD_TAPS * 3 + 1));
    const MhrDataSet read = parse_mhr(bytes, "left-only.mhr");
    ASSERT_EQ(azimuth_counts(read), azimuth_counts(both));
    for (std::size_t i = 0; i < both.elevations.size(); ++i)
        for (std::size_t j = 0; j < both.elevations[i].azimuths.size(); ++j) {
            const MhrResponse& measured = both.elevations[i].azimuths[j];
            const MhrResponse& mirrored = read.elevations[i].azimuths[j];
            // The synthetic head is symmetric, so the right ear mirrored from the left must match
            // the right ear built from both ears.
            EXPECT_EQ(mirrored.right_delay, measured.right_delay) << i << "/" << j;
            for (std::size_t k = 0; k < HRTF_BUILD_TAPS; ++k)
                ASSERT_NEAR(mirrored.right[k], measured.right[k], 1e-6) << i << "/" << j;
        }
}

TEST(HrtfBuilder, EncodedSetReadsBackInBothSampleTypes) {
    for (MhrSampleType type : {MhrSampleType::int16, MhrSampleType::int24}) {
        MhrDataSet set = build_hrtf(synthetic_set());
        set.sample_type = type;
        const MhrDataSet read = parse_mhr(encode_mhr(set), "round-trip.mhr");
        // Tolerance is one quantisation step: 2^-15 for 16-bit and 2^-23 for 24-bit samples.
        const double step = type == MhrSampleType::int16 ? 1.0 / 32768 : 1.0 / 8388608;
        EXPECT_EQ(read.sample_type, type);
        EXPECT_EQ(read.distance_mm, set.distance_mm);
        ASSERT_EQ(azimuth_counts(read), azimuth_counts(set));
        for (std::size_t i = 0; i < set.elevations.size(); ++i)
            for (std::size_t j = 0; j < set.elevations[i].azimuths.size(); ++j) {
                const MhrResponse& a = set.elevations[i].azimuths[j];
                const MhrResponse& b = read.elevations[i].azimuths[j];
                EXPECT_EQ(a.left_delay, b.left_delay);
                EXPECT_EQ(a.right_delay, b.right_delay);
                for (std::size_t k = 0; k < set.taps; ++k) {
                    ASSERT_NEAR(a.left[k], b.left[k], step);
                    ASSERT_NEAR(a.right[k], b.right[k], step);
                }
            }
    }
}

TEST(HrtfBuilder, UnusableMeasurementsAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        void (*spoil)(HrirMeasurements&);
        const char* message;
    };
    // Each case spoils a fresh synthetic set, and the error must name both the source and the
    // reason.
    const Case cases[] = {
        {"another rate", [](HrirMeasurements& s) { s.sample_rate = 48000; },
         "measured at 48000 Hz"},
        {"no directions", [](HrirMeasurements& s) { s.directions.clear(); }, "too few directions"},
        {"three around ear level",
         [](HrirMeasurements& s) {
             // The first three directions all lie in the -30 ring; moving two of them to elevation
             // 0 leaves two measurements at ear level.
             s.directions.resize(3);
             s.directions[1].elevation = s.directions[2].elevation = 0.0;
         },
         "too few directions: 2 measured around ear level"},
        {"ears of different lengths", [](HrirMeasurements& s) { s.directions[5].right.pop_back(); },
         "direction 5 (azimuth 150, elevation -30): the two ears' responses"},
        {"silent ear", [](HrirMeasurements& s) { s.directions[1].left.assign(128, 0.0f); },
         "the left response is silent"},
        {"not a number", [](HrirMeasurements& s) { s.directions[1].right[3] = NAN; },
         "not a number"},
        {"below the floor", [](HrirMeasurements& s) { s.directions[0].elevation = -95; },
         "not a direction"},
        {"delays too far apart", [](HrirMeasurements& s) { s.directions[4].left_delay = 80; },
         "onset delays span"},
    };
    for (const Case& c : cases) {
        HrirMeasurements set = synthetic_set();
        c.spoil(set);
        try {
            build_hrtf(set);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("synthetic.sofa"), std::string::npos)
                << c.name << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(HrtfBuilder, DamagedDataSetsAreRefusedWithTheReason) {
    // One good encoding is made once; each case damages its own copy.
    const std::vector<std::uint8_t> good = encode_mhr(build_hrtf(synthetic_set()));
    struct Case {
        const char* name;
        void (*spoil)(std::vector<std::uint8_t>&);
        const char* message;
    };
    const Case cases[] = {
        {"magic", [](std::vector<std::uint8_t>& b) { b[7] = '1'; }, "not a MinPHR02"},
        {"sample type", [](std::vector<std::uint8_t>& b) { b[12] = 2; }, "sample type 2"},
        {"taps", [](std::vector<std::uint8_t>& b) { b[14] = 12; }, "not a multiple of 8"},
        {"fields", [](std::vector<std::uint8_t>& b) { b[15] = 2; }, "field count 2"},
        {"elevations", [](std::vector<std::uint8_t>& b) { b[18] = 4; }, "elevation count 4"},
        {"truncated", [](std::vector<std::uint8_t>& b) { b.pop_back(); }, "ends in the delays"},
        {"delay", [](std::vector<std::uint8_t>& b) { b.back() = 64; }, "delay 64"},
        {"trailing", [](std::vector<std::uint8_t>& b) { b.push_back(0); }, "1 stray bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        try {
            parse_mhr(bytes, "damaged.mhr");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // The message must begin with the file name followed by ": ".
            EXPECT_EQ(message.rfind("damaged.mhr: ", 0), 0u) << c.name << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(MakeHrtfTool, BuildsALeftOnlySetFromSofa) {
    test::TempDir dir;
    const std::string output = (dir.path() / "mine.mhr").string();
    const ToolRun run = run_tool("--left-only '" + kKemar + "' '" + output + "'");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const MhrDataSet set = read_mhr(output);
    EXPECT_TRUE(set.left_only);
    EXPECT_EQ(set.elevations.size(), 19u);
    // The tool must leave no file with .tmp appended next to its output.
    EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
}

// Every failing run must exit with 1 and name what it failed on; no case may leave the output file
// behind.
TEST(MakeHrtfTool, BadInputFailsWithExitCodeOneAndNamesTheFile) {
    test::TempDir dir;
    const std::string text = (dir.path() / "notes.sofa").string();
    std::ofstream(text) << "not measurements\n";
    const std::string output = (dir.path() / "out.mhr").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"'" + text + "' '" + output + "'", text + ": not a SOFA file"},
        {"'" + (dir.path() / "missing.sofa").string() + "' '" + output + "'",
         (dir.path() / "missing.sofa").string() + ": no such file"},
        {"'" + kKemar + "' '" + (dir.path() / "no" / "out.mhr").string() + "'",
         "out.mhr: cannot be written"},
        {"'" + kKemar + "'", "usage: make_hrtf"},
        {"--loud '" + kKemar + "' '" + output + "'", "unknown option --loud"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.exit_code, 1) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace moravel
