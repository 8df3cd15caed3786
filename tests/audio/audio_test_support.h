// What the audio tests share: a process set up for rendering without a sound card, WAV files
// written on the fly, and the measurements a listener would make of a stereo render.
// Samples are 32-bit floats at 44100 Hz, interleaved left, right; times in seconds unless a name
// says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/loopback.h"

namespace moravel::test {

inline constexpr int RATE = 44100;

// Every audio test process keeps its own OpenAL Soft configuration (see isolate_audio_process).
inline const bool audio_process_isolated = (isolate_audio_process(), true);

// The folder the build puts our HRTF data set in.
inline std::filesystem::path built_hrtf_dir() {
    return std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";
}

inline void write_wav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples,
                      int channels = 1, int rate = RATE) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
}

// Broadband noise: uniform white noise at `amplitude` of full scale, seeded for repeatability.
inline std::vector<std::int16_t> noise(int frames, double amplitude, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (auto& s : out) s = static_cast<std::int16_t>(std::lround(uniform(rng) * 32767.0));
    return out;
}

// A click of `width` full-scale-ish samples followed by silence.
inline std::vector<std::int16_t> click(int frames, int width = 16) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames), 0);
    for (int i = 0; i < width && i < frames; ++i) out[static_cast<std::size_t>(i)] = 26000;
    return out;
}

inline std::vector<float> channel(const std::vector<float>& stereo, int which, int from = 0,
                                  int to = -1) {
    const int frames = static_cast<int>(stereo.size() / 2);
    if (to < 0 || to > frames) to = frames;
    std::vector<float> out;
    for (int i = std::max(from, 0); i < to; ++i) out.push_back(stereo[2 * i + which]);
    return out;
}

inline double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return sum;
}

// What the two ears hear of one render: how much louder the left ear is, and by how many
// milliseconds the left ear's signal leads the right's (cross-correlation peak, within 1.5 ms).
struct EarDifference {
    double level_db;
    double lag_ms;
};

inline EarDifference ear_difference(const std::vector<float>& left,
                                    const std::vector<float>& right) {
    const int n = static_cast<int>(std::min(left.size(), right.size()));
    const int max_lag = static_cast<int>(0.0015 * RATE);
    int best_lag = 0;
    double best = -1e300;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double sum = 0.0;
        for (int i = max_lag; i < n - max_lag; ++i)
            sum += static_cast<double>(left[i]) * right[i + lag];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    // A positive lag means the right ear hears later: the left ear leads.
    return {20.0 * std::log10(rms(left) / rms(right)), 1000.0 * best_lag / RATE};
}

}  // namespace moravel::test
