// Builds OpenAL Soft HRTF data sets (the MinPHR02 ".mhr" format) from measured head-related
// impulse responses, and reads them back. Angles are degrees, delays whole samples at 44100 Hz,
// distances metres in measurements and millimetres in the data set; all values are plain copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace moravel {

// Response length of the sets we build. OpenAL Soft 1.19 mixes at most 128 taps, and its
// mixing cost per source grows with the length: 32 onset-aligned taps (0.73 ms) keep the
// level and time differences between the ears (measured +12.7 dB and 0.73 ms for a source at
// the left) while mixing fifty sources about 1.6 times faster than 64 taps.
inline constexpr std::uint32_t HRTF_BUILD_TAPS = 32;

// The one rate OpenAL Soft mixes at here; a data set is used only at the device's rate.
inline constexpr std::uint32_t kHrtfSampleRate = 44100;

// One measured direction, as a SOFA file gives it.
struct HrirMeasurement {
    double azimuth = 0.0;  // degrees counter-clockwise from straight ahead (+90 = listener's left)
    double elevation = 0.0;    // degrees, +90 straight up
    double distance = 0.0;     // metres from the head's centre
    std::vector<float> left;   // left-ear impulse response, full scale 1.0
    std::vector<float> right;  // right-ear impulse response, same length as left
    double left_delay = 0.0;   // samples the measurement already took out of the left response
    double right_delay = 0.0;  // the same for the right response
};

// Every measurement of one set.
struct HrirMeasurements {
    std::string source;  // file the measurements came from, for messages
    std::uint32_t sample_rate = 0;
    std::vector<HrirMeasurement> directions;
};

// One stored direction of a data set: onset-aligned responses and the onset delays taken out.
struct MhrResponse {
    std::vector<float> left;
    std::vector<float> right;
    std::uint8_t left_delay = 0;  // whole samples, 0 to 63
    std::uint8_t right_delay = 0;
};

// One elevation ring; azimuth j lies j * 360 / count degrees CLOCKWISE from straight ahead
// (towards the listener's right), the opposite sense of SOFA's azimuth.
struct MhrElevation {
    std::vector<MhrResponse> azimuths;
};

enum class MhrSampleType : std::uint8_t { int16 = 0, int24 = 1 };

// A whole data set. Elevations run evenly from -90 degrees (the first) to +90 (the last).
struct MhrDataSet {
    std::uint32_t sample_rate = kHrtfSampleRate;
    MhrSampleType sample_type = MhrSampleType::int24;
    // Only the left ear is stored; the right ear at azimuth j is the left ear at (count - j) %
    // count. A set read back always has both ears filled in.
    bool left_only = false;
    std::uint32_t taps = 0;         // response length, 8 to 248, a multiple of 8
    std::uint32_t distance_mm = 0;  // 50 to 2500
    std::vector<MhrElevation> elevations;
};

struct HrtfBuildOptions {
    bool left_only = false;  // store the left ear only and let the reader mirror it
};

// Elevation in degrees of ring `index` out of `count` rings.
double mhr_elevation_degrees(std::size_t index, std::size_t count);

// Resamples the measurements onto the data set's grid: fills missing elevations from the nearest
// measured ring, spaces each ring's azimuths evenly, removes and stores the onset delays and
// normalises the peak. Throws std::runtime_error naming the source for unusable measurements.
MhrDataSet build_hrtf(const HrirMeasurements& measurements, const HrtfBuildOptions& options = {});

// The file's exact bytes. Throws when the set breaks a limit of the format.
std::vector<std::uint8_t> encode_mhr(const MhrDataSet& set);
// Writes through a temporary file beside `path`, so a failed run leaves no half-written set.
void write_mhr(const MhrDataSet& set, const std::filesystem::path& path);

// Reads a MinPHR02 set with OpenAL Soft 1.19's limits; `name` is used in messages.
MhrDataSet parse_mhr(std::span<const std::uint8_t> bytes, const std::string& name);
MhrDataSet read_mhr(const std::filesystem::path& path);

}  // namespace moravel
