/*
 * Turns measured head-related impulse responses into an OpenAL Soft HRTF data set, and writes and
 * reads such sets in their MinPHR02 byte form. build_hrtf checks every measurement, cuts each ear
 * at its onset, groups directions into rings of equal elevation, resamples those rings onto a
 * regular grid of elevations and evenly spaced azimuths, and then turns onsets into whole-sample
 * delays and scales the taps. encode_mhr and write_mhr check the format's limits before writing,
 * and parse_mhr and read_mhr read a set back through ByteReader. Both build_hrtf and parse_mhr
 * fill the right ear of a left-only set from the left ear by mirroring. The functions share no
 * state beyond the constants.
 */
#include "audio/hrtf_builder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace moravel {
namespace {

// Format limits as OpenAL Soft 1.19 enforces them when it loads a set.
constexpr std::uint32_t kMinTaps = 8;
// Every length must also be a multiple of kTapsStep, so 248 is the largest length one byte can
// give.
constexpr std::uint32_t kMaxTaps = 248;  // one byte holds the length
constexpr std::uint32_t kTapsStep = 8;
constexpr std::size_t kMinElevations = 5;
constexpr std::size_t kMaxElevations = 128;
constexpr std::size_t kMaxAzimuths = 128;
constexpr std::uint32_t kMinDistanceMm = 50;
constexpr std::uint32_t kMaxDistanceMm = 2500;
// A stored delay is a whole number of samples from 0 to this value. quantise throws when the
// onsets span more than this, and parse_mhr rejects any delay byte above it.
constexpr int kMaxDelay = 63;  // OpenAL Soft 1.19's delay line holds 64 samples

// Our choices for the sets we build.
constexpr std::uint32_t kBuildTaps = HRTF_BUILD_TAPS;
// align shortens the pre-roll to the earliest onset of the whole set when some response starts
// sooner than this.
constexpr std::size_t kPreRoll = 4;       // samples kept before the detected onset
constexpr std::size_t kFadeTaps = 8;      // raised-cosine fade at the cut
constexpr double kOnsetThreshold = 0.15;  // of the response's own peak
constexpr double kPeak = 0.99;            // loudest tap of the whole set after normalising
// A ring spans at most this much above its lowest member (see group_rings).
constexpr double kRingTolerance = 0.5;    // degrees; measurements this close share a ring
constexpr std::size_t kMinEarLevelAzimuths = 4;

const char kMagic[8] = {'M', 'i', 'n', 'P', 'H', 'R', '0', '2'};

// fmod keeps the sign of its input, so -90 first becomes -90 and then 270. The last test catches a
// tiny negative value, such as -1e-20, that becomes exactly 360.0 once 360 is added.
double wrap_degrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

// A measurement with its ears cut at their onsets: ear 0 is left, ear 1 right.
struct Aligned {
    double azimuth = 0.0;  // SOFA sense, wrapped to [0, 360)
    double elevation = 0.0;
    std::array<std::vector<float>, 2> ears;
    std::array<double, 2> delays{};  // onset within the original response, in samples
};

struct Ring {
    double elevation = 0.0;
    std::vector<const Aligned*> by_azimuth;  // ascending azimuth
};

// Finds the first tap that reaches 15% of the response's own peak. For taps 0.01, 0.05, 0.4 and
// 1.0 the threshold is 0.15, so the onset is index 2. The loop has no bound; it ends because
// check_measurement has already rejected silent and non-finite responses, so the peak tap itself
// always passes the test.
std::size_t onset_of(const std::vector<float>& response) {
    float peak = 0.0f;
    for (float tap : response) peak = std::max(peak, std::fabs(tap));
    std::size_t n = 0;
    while (std::fabs(response[n]) < kOnsetThreshold * peak) ++n;
    return n;
}

// Throws a runtime_error that names the source, the index and the direction. build_hrtf calls this
// on every raw measurement before any of them is processed.
void check_measurement(const HrirMeasurements& set, std::size_t index) {
    const HrirMeasurement& m = set.directions[index];
    std::ostringstream where;
    where << set.source << ": direction " << index << " (azimuth " << m.azimuth << ", elevation "
          << m.elevation << ")";
    if (m.left.empty() || m.left.size() != m.right.size())
        throw std::runtime_error(
            where.str() + ": the two ears' responses must have the same, non-zero length (left " +
            std::to_string(m.left.size()) + ", right " + std::to_string(m.right.size()) + ")");
    for (const auto* ear : {&m.left, &m.right}) {
        const char* name = ear == &m.left ? "left" : "right";
        if (!std::all_of(ear->begin(), ear->end(), [](float v) { return std::isfinite(v); }))
            throw std::runtime_error(where.str() + ": the " + name +
                                     " response holds a value that is not a number");
        if (std::all_of(ear->begin(), ear->end(), [](float v) { return v == 0.0f; }))
            throw std::runtime_error(where.str() + ": the " + name + " response is silent");
    }
    // The azimuth may be any finite value, because align wraps it, but an elevation beyond ±90 is
    // rejected.
    if (!std::isfinite(m.azimuth) || !std::isfinite(m.elevation) || std::fabs(m.elevation) > 90.0)
        throw std::runtime_error(where.str() + ": not a direction on the sphere");
}

// The data set's taps from `start` on, faded out at the end so the cut does not click.
std::vector<float> cut_at(const std::vector<float>& response, std::size_t start) {
    // The cut is padded with zeros when the response ends before kBuildTaps taps past start.
    std::vector<float> cut(kBuildTaps, 0.0f);
    for (std::size_t k = 0; k < kBuildTaps && start + k < response.size(); ++k)
        cut[k] = response[start + k];
    // k = 0 is the last tap. It is scaled by about 0.0096, and k = 7 by about 0.99; all taps
    // before the last eight are left as they are.
    for (std::size_t k = 0; k < kFadeTaps; ++k)
        cut[kBuildTaps - 1 - k] *=
            static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (k + 0.5) / kFadeTaps));
    return cut;
}

std::vector<Aligned> align(const HrirMeasurements& set) {
    std::vector<Aligned> aligned;
    std::array<std::vector<std::size_t>, 2> onsets;
    // All onsets are found first, because the common pre-roll depends on the earliest onset across
    // every direction and both ears.
    std::size_t earliest = SIZE_MAX;
    for (const HrirMeasurement& m : set.directions)
        for (int ear = 0; ear < 2; ++ear) {
            onsets[ear].push_back(onset_of(ear == 0 ? m.left : m.right));
            earliest = std::min(earliest, onsets[ear].back());
        }
    // The same pre-roll for every response keeps the delays between them exact.
    const std::size_t pre_roll = std::min(kPreRoll, earliest);
    for (std::size_t i = 0; i < set.directions.size(); ++i) {
        const HrirMeasurement& m = set.directions[i];
        Aligned a{wrap_degrees(m.azimuth), m.elevation, {}, {}};
        for (int ear = 0; ear < 2; ++ear) {
            const std::vector<float>& source = ear == 0 ? m.left : m.right;
            // pre_roll is at most earliest, and earliest is at most every onset, so this
            // subtraction cannot wrap. With onsets of 12 and 30 and a pre-roll of 4, the cuts
            // start at 8 and 26, and the 18-sample gap lives on in the delays rather than in the
            // taps.
            a.ears[ear] = cut_at(source, onsets[ear][i] - pre_roll);
            // The measurement's own delay is added to the detected onset, so the stored arrival
            // time includes both.
            a.delays[ear] =
                static_cast<double>(onsets[ear][i]) + (ear == 0 ? m.left_delay : m.right_delay);
        }
        aligned.push_back(std::move(a));
    }
    return aligned;
}

std::vector<Ring> group_rings(const std::vector<Aligned>& aligned) {
    std::vector<const Aligned*> sorted;
    for (const Aligned& a : aligned) sorted.push_back(&a);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Aligned* a, const Aligned* b) {
        return a->elevation < b->elevation;
    });
    std::vector<Ring> rings;
    for (const Aligned* a : sorted) {
        // A new ring starts when an elevation lies more than kRingTolerance above the first,
        // lowest member of the current ring. Elevations 0, 0.3 and 0.6 therefore form the rings
        // {0, 0.3} and {0.6}.
        if (rings.empty() ||
            a->elevation - rings.back().by_azimuth.front()->elevation > kRingTolerance)
            rings.push_back(Ring{a->elevation, {}});
        rings.back().by_azimuth.push_back(a);
    }
    for (Ring& ring : rings) {
        double sum = 0.0;
        for (const Aligned* a : ring.by_azimuth) sum += a->elevation;
        // The ring's elevation is the mean of its members. The stable sort keeps the input order
        // for equal azimuths.
        ring.elevation = sum / static_cast<double>(ring.by_azimuth.size());
        std::stable_sort(
            ring.by_azimuth.begin(), ring.by_azimuth.end(),
            [](const Aligned* a, const Aligned* b) { return a->azimuth < b->azimuth; });
    }
    return rings;
}

// As many rings as the finest measured spacing calls for, so a regular grid maps ring to ring.
std::size_t elevation_count(const std::vector<Ring>& rings) {
    double finest = 180.0;
    for (std::size_t i = 1; i < rings.size(); ++i)
        finest = std::min(finest, rings[i].elevation - rings[i - 1].elevation);
    // With rings 10 degrees apart, this gives 180 / 10 + 1 = 19 elevations. A single ring leaves
    // finest at 180, which gives 2, and the clamp then raises that to 5.
    const auto count = static_cast<std::size_t>(std::lround(180.0 / finest)) + 1;
    return std::clamp(count, kMinElevations, kMaxElevations);
}

const Ring& nearest_ring(const std::vector<Ring>& rings, double elevation) {
    const Ring* best = &rings.front();
    for (const Ring& ring : rings)
        if (std::fabs(ring.elevation - elevation) < std::fabs(best->elevation - elevation))
            best = &ring;
    return *best;
}

// A ring filled from another elevation keeps the source's azimuth spacing in arc length.
std::size_t azimuth_count(const Ring& source, double elevation) {
    // For example, 72 azimuths measured at 0° and filled into 60° give 72 × 0.5 / 1 = 36.
    const double source_cos = std::cos(source.elevation * std::numbers::pi / 180.0);
    const double target_cos = std::cos(elevation * std::numbers::pi / 180.0);
    const double measured = static_cast<double>(source.by_azimuth.size());
    // A pole is a single direction.
    if (std::fabs(elevation) >= 90.0 - 1e-9) return 1;
    // When the source ring itself lies at a pole, the cosine ratio means nothing, so the measured
    // count is kept.
    if (source_cos < 1e-3) return std::min<std::size_t>(source.by_azimuth.size(), kMaxAzimuths);
    const auto count = static_cast<std::size_t>(std::lround(measured * target_cos / source_cos));
    return std::clamp<std::size_t>(count, 1, kMaxAzimuths);
}

// Both ears of the ring at SOFA azimuth `azimuth`, linearly between the measured neighbours.
struct Blend {
    std::array<std::vector<double>, 2> ears;
    std::array<double, 2> delays{};
};

// upper_bound finds the first measurement above the wanted azimuth, and the ends of the ring wrap
// around. With measurements at 0, 90, 180 and 270 and a wanted azimuth of 315, after is 0 and
// before is 270. The gap is wrap(0 − 270) = 90 and the weight is 45 / 90 = 0.5.
Blend interpolate(const Ring& ring, double azimuth) {
    const auto& points = ring.by_azimuth;
    auto upper = std::upper_bound(points.begin(), points.end(), azimuth,
                                  [](double az, const Aligned* a) { return az < a->azimuth; });
    const Aligned* after = upper == points.end() ? points.front() : *upper;
    const Aligned* before = upper == points.begin() ? points.back() : *std::prev(upper);
    const double gap = wrap_degrees(after->azimuth - before->azimuth);
    // A ring with one measurement has before equal to after and a gap of 0, so that measurement is
    // copied as it is.
    const double weight = gap > 1e-9 ? wrap_degrees(azimuth - before->azimuth) / gap : 0.0;
    Blend blend;
    for (int ear = 0; ear < 2; ++ear) {
        blend.ears[ear].resize(kBuildTaps);
        for (std::size_t k = 0; k < kBuildTaps; ++k)
            blend.ears[ear][k] =
                (1.0 - weight) * before->ears[ear][k] + weight * after->ears[ear][k];
        blend.delays[ear] = (1.0 - weight) * before->delays[ear] + weight * after->delays[ear];
    }
    return blend;
}

// Throws when the ring nearest 0° elevation has fewer than kMinEarLevelAzimuths directions.
void check_ear_level(const std::vector<Ring>& rings, const std::string& source) {
    const Ring& ear_level = nearest_ring(rings, 0.0);
    if (ear_level.by_azimuth.size() < kMinEarLevelAzimuths)
        throw std::runtime_error(
            source + ": too few directions: " + std::to_string(ear_level.by_azimuth.size()) +
            " measured around ear level, at least " + std::to_string(kMinEarLevelAzimuths) +
            " are needed to tell front, back and sides apart");
}

std::uint32_t distance_mm(const HrirMeasurements& set) {
    double sum = 0.0;
    for (const HrirMeasurement& m : set.directions) sum += m.distance;
    const double mm = 1000.0 * sum / static_cast<double>(set.directions.size());
    if (!std::isfinite(mm)) return kMinDistanceMm;
    return std::clamp(static_cast<std::uint32_t>(std::lround(std::max(mm, 0.0))), kMinDistanceMm,
                      kMaxDistanceMm);
}

using Grid = std::vector<std::vector<Blend>>;

// The earliest onset (whole samples) and the loudest tap over the ears that will be stored.
struct Extremes {
    long earliest = LONG_MAX;
    long latest = LONG_MIN;
    double peak = 0.0;
};

// A left-only set passes ears = 1, so the right ear plays no part in the delay span or the peak.
// Delays are rounded here in the same way as in quantise's delay lambda.
Extremes extremes_of(const Grid& grid, int ears) {
    Extremes found;
    for (const auto& ring : grid)
        for (const Blend& b : ring)
            for (int ear = 0; ear < ears; ++ear) {
                found.earliest = std::min(found.earliest, std::lround(b.delays[ear]));
                found.latest = std::max(found.latest, std::lround(b.delays[ear]));
                for (double tap : b.ears[ear]) found.peak = std::max(found.peak, std::fabs(tap));
            }
    return found;
}

// Delays become whole samples counted from the earliest onset; taps are scaled to the set's peak.
void quantise(const Grid& grid, bool left_only, const std::string& source, MhrDataSet& set) {
    const Extremes range = extremes_of(grid, left_only ? 1 : 2);
    if (range.latest - range.earliest > kMaxDelay)
        throw std::runtime_error(
            source + ": onset delays span " + std::to_string(range.latest - range.earliest) +
            " samples, more than the " + std::to_string(kMaxDelay) +
            " a data set can hold (were all directions measured at the same distance?)");
    // Every tap is scaled so that the loudest one in the set becomes kPeak. A peak of 0.5, for
    // example, multiplies every tap by 1.98.
    const double gain = kPeak / range.peak;
    auto delay = [&](double onset) {
        return static_cast<std::uint8_t>(
            std::clamp<long>(std::lround(onset) - range.earliest, 0, kMaxDelay));
    };
    for (const auto& ring : grid) {
        MhrElevation& elevation = set.elevations.emplace_back();
        for (const Blend& b : ring) {
            MhrResponse& r = elevation.azimuths.emplace_back();
            for (double tap : b.ears[0]) r.left.push_back(static_cast<float>(tap * gain));
            // Right-ear taps are stored even for a left-only set; build_hrtf then overwrites them
            // in mirror_left.
            for (double tap : b.ears[1]) r.right.push_back(static_cast<float>(tap * gain));
            r.left_delay = delay(b.delays[0]);
            r.right_delay = delay(b.delays[1]);
        }
    }
}

// Each ring of the data set at its even azimuths, from the nearest measured ring.
Grid resample(const std::vector<Ring>& rings) {
    // Each grid elevation takes its azimuth count and responses from the nearest measured ring, so
    // a measured ring can fill several grid rings.
    const std::size_t count = elevation_count(rings);
    Grid grid(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double elevation = mhr_elevation_degrees(i, count);
        const Ring& ring = nearest_ring(rings, elevation);
        const std::size_t azimuths = azimuth_count(ring, elevation);
        for (std::size_t j = 0; j < azimuths; ++j) {
            // Our azimuths run clockwise, SOFA's counter-clockwise.
            const double clockwise = 360.0 * static_cast<double>(j) / static_cast<double>(azimuths);
            grid[i].push_back(interpolate(ring, wrap_degrees(-clockwise)));
        }
    }
    return grid;
}

// The right ear a left-only set implies: azimuth j's right ear is azimuth (count - j)'s left.
void mirror_left(MhrDataSet& set) {
    for (MhrElevation& ring : set.elevations) {
        const std::size_t count = ring.azimuths.size();
        for (std::size_t j = 0; j < count; ++j) {
            // With 4 azimuths, j = 1 takes azimuth 3's left ear and j = 3 takes azimuth 1's.
            // Azimuth 0 and azimuth 2 (when count is even) each take their own left ear.
            const MhrResponse& source = ring.azimuths[(count - j) % count];
            ring.azimuths[j].right = source.left;
            ring.azimuths[j].right_delay = source.left_delay;
        }
    }
}

// Holds a reference to the name, so the string must outlive the reader, as it does in parse_mhr.
class ByteReader {
  public:
    ByteReader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes), name_(name) {}

    const std::uint8_t* take(std::size_t count, const char* what) {
        // position_ never passes the size, so the subtraction cannot wrap. The error message
        // quotes the input's total length in bytes.
        if (bytes_.size() - position_ < count)
            throw std::runtime_error(name_ + ": ends in the " + what + " (byte " +
                                     std::to_string(bytes_.size()) + ", " + std::to_string(count) +
                                     " more needed)");
        const std::uint8_t* at = bytes_.data() + position_;
        position_ += count;
        return at;
    }
    // Assembles count bytes, least significant first; count is at most 4 here.
    std::uint32_t unsigned_le(std::size_t count, const char* what) {
        const std::uint8_t* at = take(count, what);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
        return value;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }

  private:
    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    std::size_t position_ = 0;
};

void check_range(const std::string& name, const char* what, std::uint32_t value, std::uint32_t low,
                 std::uint32_t high) {
    if (value < low || value > high)
        throw std::runtime_error(name + ": " + what + " " + std::to_string(value) + " is outside " +
                                 std::to_string(low) + " to " + std::to_string(high));
}

std::size_t tap_bytes(MhrSampleType type) {
    return type == MhrSampleType::int16 ? 2 : 3;
}

// Full scale: 2^15 for 16-bit taps, 2^23 for 24-bit ones.
std::int32_t full_scale(MhrSampleType type) {
    return std::int32_t{1} << (8 * tap_bytes(type) - 1);
}

// Flipping the top bit and then subtracting full scale sign-extends the value. In 16 bits, 0xFFFF
// becomes 0x7FFF − 32768 = −1, and 0x7FFF becomes 65535 − 32768 = 32767. The result is divided by
// full scale into roughly [−1, 1).
float read_tap(ByteReader& reader, MhrSampleType type) {
    const auto sign = static_cast<std::uint32_t>(full_scale(type));
    const std::uint32_t raw = reader.unsigned_le(tap_bytes(type), "responses");
    return static_cast<float>(static_cast<std::int32_t>(raw ^ sign) - full_scale(type)) /
           static_cast<float>(full_scale(type));
}

void write_le(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void write_tap(std::vector<std::uint8_t>& out, float tap, MhrSampleType type) {
    const long scale = full_scale(type);
    // With 16-bit taps, −1.0 writes −32768 and +1.0 is clamped to 32767. A negative value cast to
    // uint32 keeps its two's complement, and write_le keeps only the low bytes, so −1 is written
    // as FF FF.
    const long value = std::clamp(std::lround(double{tap} * scale), -scale, scale - 1);
    write_le(out, static_cast<std::uint32_t>(value), tap_bytes(type));
}

void check_taps(const std::string& name, std::uint32_t taps) {
    check_range(name, "response length", taps, kMinTaps, kMaxTaps);
    // Throws when the length is outside 8 to 248 or is not a multiple of 8.
    if (taps % kTapsStep != 0)
        throw std::runtime_error(name + ": response length " + std::to_string(taps) +
                                 " is not a multiple of 8");
}

// Applies the same limits that parse_mhr enforces. Right-ear lengths are checked only for sets
// that store both ears.
void check_encodable(const MhrDataSet& set) {
    const std::string name = "HRTF data set";
    check_taps(name, set.taps);
    check_range(name, "distance (mm)", set.distance_mm, kMinDistanceMm, kMaxDistanceMm);
    check_range(name, "elevation count", static_cast<std::uint32_t>(set.elevations.size()),
                kMinElevations, kMaxElevations);
    for (const MhrElevation& ring : set.elevations) {
        check_range(name, "azimuth count", static_cast<std::uint32_t>(ring.azimuths.size()), 1,
                    kMaxAzimuths);
        for (const MhrResponse& r : ring.azimuths) {
            if (r.left.size() != set.taps || (!set.left_only && r.right.size() != set.taps))
                throw std::runtime_error(name + ": a response is not " + std::to_string(set.taps) +
                                         " taps long");
            check_range(name, "delay", std::max(r.left_delay, r.right_delay), 0, kMaxDelay);
        }
    }
}

// Everything up to the responses; the rings come back sized but empty.
MhrDataSet parse_header(ByteReader& reader, const std::string& name) {
    if (!std::equal(std::begin(kMagic), std::end(kMagic), reader.take(8, "header")))
        throw std::runtime_error(name + ": not a MinPHR02 HRTF data set");
    MhrDataSet set;
    set.sample_rate = reader.unsigned_le(4, "header");
    const std::uint32_t sample_type = reader.unsigned_le(1, "header");
    const std::uint32_t channel_type = reader.unsigned_le(1, "header");
    set.taps = reader.unsigned_le(1, "header");
    const std::uint32_t fields = reader.unsigned_le(1, "header");
    check_range(name, "sample type", sample_type, 0, 1);
    check_range(name, "channel type", channel_type, 0, 1);
    check_taps(name, set.taps);
    check_range(name, "field count", fields, 1, 1);
    set.sample_type = static_cast<MhrSampleType>(sample_type);
    // Channel type 0 marks a set that stores only the left ear.
    set.left_only = channel_type == 0;
    set.distance_mm = reader.unsigned_le(2, "field");
    check_range(name, "distance (mm)", set.distance_mm, kMinDistanceMm, kMaxDistanceMm);
    const std::uint32_t elevations = reader.unsigned_le(1, "field");
    check_range(name, "elevation count", elevations, kMinElevations, kMaxElevations);
    set.elevations.resize(elevations);
    for (MhrElevation& ring : set.elevations) {
        const std::uint32_t azimuths = reader.unsigned_le(1, "azimuth counts");
        check_range(name, "azimuth count", azimuths, 1, kMaxAzimuths);
        ring.azimuths.resize(azimuths);
    }
    return set;
}

}  // namespace

// Rings are spread evenly from −90 to +90, so with a count of 19, index 1 is −80. count must be at
// least 2; resample always passes at least 5.
double mhr_elevation_degrees(std::size_t index, std::size_t count) {
    return -90.0 + 180.0 * static_cast<double>(index) / static_cast<double>(count - 1);
}

// The checks run first: rate, then a non-empty set, then each measurement. After that come align,
// the grouping into rings and the ear-level check, and only then resampling and quantising.
MhrDataSet build_hrtf(const HrirMeasurements& measurements, const HrtfBuildOptions& options) {
    const std::string& source = measurements.source;
    if (measurements.sample_rate != kHrtfSampleRate)
        throw std::runtime_error(source + ": measured at " +
                                 std::to_string(measurements.sample_rate) +
                                 " Hz; the data set must be at " + std::to_string(kHrtfSampleRate) +
                                 " Hz, the rate OpenAL Soft mixes at");
    if (measurements.directions.empty())
        throw std::runtime_error(source + ": too few directions: none measured");
    for (std::size_t i = 0; i < measurements.directions.size(); ++i)
        check_measurement(measurements, i);

    const std::vector<Aligned> aligned = align(measurements);
    const std::vector<Ring> rings = group_rings(aligned);
    check_ear_level(rings, measurements.source);

    MhrDataSet set;
    set.left_only = options.left_only;
    set.taps = kBuildTaps;
    set.distance_mm = distance_mm(measurements);
    quantise(resample(rings), options.left_only, measurements.source, set);
    if (options.left_only) mirror_left(set);
    return set;
}

// Rings are written in ascending elevation. Each response's taps are interleaved left and right,
// tap by tap, and every response comes before all of the delays, which are written in the same
// order.
std::vector<std::uint8_t> encode_mhr(const MhrDataSet& set) {
    check_encodable(set);
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    write_le(out, set.sample_rate, 4);
    out.push_back(static_cast<std::uint8_t>(set.sample_type));
    out.push_back(set.left_only ? 0 : 1);
    out.push_back(static_cast<std::uint8_t>(set.taps));
    out.push_back(1);  // one field
    write_le(out, set.distance_mm, 2);
    out.push_back(static_cast<std::uint8_t>(set.elevations.size()));
    for (const MhrElevation& ring : set.elevations)
        out.push_back(static_cast<std::uint8_t>(ring.azimuths.size()));
    for (const MhrElevation& ring : set.elevations)
        for (const MhrResponse& r : ring.azimuths)
            for (std::size_t k = 0; k < set.taps; ++k) {
                write_tap(out, r.left[k], set.sample_type);
                if (!set.left_only) write_tap(out, r.right[k], set.sample_type);
            }
    for (const MhrElevation& ring : set.elevations)
        for (const MhrResponse& r : ring.azimuths) {
            out.push_back(r.left_delay);
            if (!set.left_only) out.push_back(r.right_delay);
        }
    return out;
}

// Writes to a ".tmp" file beside the target and renames it only after a clean write and close. On
// any failure the temporary file is removed and a runtime_error is thrown.
void write_mhr(const MhrDataSet& set, const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = encode_mhr(set);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::error_code error;
    if (out) std::filesystem::rename(temporary, path, error);
    if (!out || error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

// Responses are read in the order encode_mhr writes them, and each delay byte is range-checked as
// it is read.
MhrDataSet parse_mhr(std::span<const std::uint8_t> bytes, const std::string& name) {
    ByteReader reader(bytes, name);
    MhrDataSet set = parse_header(reader, name);
    for (MhrElevation& ring : set.elevations)
        for (MhrResponse& r : ring.azimuths)
            for (std::uint32_t k = 0; k < set.taps; ++k) {
                r.left.push_back(read_tap(reader, set.sample_type));
                if (!set.left_only) r.right.push_back(read_tap(reader, set.sample_type));
            }
    auto delay = [&] {
        const std::uint32_t value = reader.unsigned_le(1, "delays");
        check_range(name, "delay", value, 0, kMaxDelay);
        return static_cast<std::uint8_t>(value);
    };
    for (MhrElevation& ring : set.elevations)
        for (MhrResponse& r : ring.azimuths) {
            r.left_delay = delay();
            if (!set.left_only) r.right_delay = delay();
        }
    // Trailing bytes are an error, so input that is shorter or longer than the header announces is
    // never accepted.
    if (reader.remaining() != 0)
        throw std::runtime_error(name + ": " + std::to_string(reader.remaining()) +
                                 " stray bytes after the delays");
    // The right ears are filled from the left, so callers see both ears whatever the channel type.
    if (set.left_only) mirror_left(set);
    return set;
}

MhrDataSet read_mhr(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be opened");
    // The whole file is read into memory before parsing, and a failed read throws.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(path.string() + ": cannot be read");
    return parse_mhr(bytes, path.string());
}

}  // namespace moravel
