/*
 * Measures one channel of float samples (peak, gated level, high-frequency energy share, spectral
 * centroid, attack time and loop seam), plus a down-mix that turns a multi-channel Pcm into that
 * one channel. The measuring functions are independent and keep no state between calls. The
 * file-local HighPass filter and in-place fft serve energy_share_above and spectral_centroid.
 * Levels are returned in dB, with a fixed floor for silence.
 */
#include "audio/analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace moravel {

namespace {

// The floor returned for zero power or a zero peak, so callers get a finite number instead of
// minus infinity.
constexpr double SILENCE_DB = -120.0;

// Takes a power ratio, hence 10·log10: 0.01 gives -20 dB.
double to_db(double power_ratio) {
    return power_ratio > 0.0 ? 10.0 * std::log10(power_ratio) : SILENCE_DB;
}

// One second-order section of a Butterworth high-pass (RBJ's cookbook form).
struct HighPass {
    // w is the cutoff in radians per sample (1000 Hz at 48000 Hz gives about 0.1309). Every
    // coefficient is divided by a0, so operator() needs no division.
    HighPass(double hz, int rate, double q) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double cw = std::cos(w);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 + cw) / 2.0 / a0;
        b1 = -(1.0 + cw) / a0;
        b2 = b0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }
    // Direct form I: x1 and x2 hold the previous inputs, y1 and y2 the previous outputs. Each call
    // advances one sample, so one filter must see the samples once and in order.
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// In-place iterative radix-2 transform, whose size must be a power of two. The first loop applies
// the bit-reversal permutation: with n = 8, index 1 (001) swaps with 4 (100), and the i < j test
// swaps each pair only once. The second loop does the butterflies, advancing the twiddle w by
// multiplying with step.
void fft(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = data[i + k];
                const std::complex<double> v = data[i + k + len / 2] * w;
                data[i + k] = u + v;
                data[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

std::vector<float> mono_samples(const Pcm& pcm) {
    std::vector<float> out(pcm.frames());
    const std::size_t channels = std::max<std::size_t>(1, pcm.channels());
    for (std::size_t frame = 0; frame < out.size(); ++frame) {
        double sum = 0.0;
        for (std::size_t channel = 0; channel < channels; ++channel) sum += pcm.at(frame, channel);
        // Each frame is the channel average divided by 32768, so a value of -32768 becomes -1.0.
        out[frame] = static_cast<float>(sum / static_cast<double>(channels) / 32768.0);
    }
    return out;
}

double peak_dbfs(std::span<const float> samples) {
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    // Uses 20·log10 because this is an amplitude: a peak of 0.5 gives about -6.02 dBFS.
    return peak > 0.0f ? 20.0 * std::log10(peak) : SILENCE_DB;
}

double gated_level_dbfs(std::span<const float> samples, int rate) {
    // At 48000 Hz a block is 2400 samples. The minimum of 1 keeps the loop's step from being zero.
    const std::size_t block = std::max<std::size_t>(1, std::lround(LEVEL_BLOCK_SECONDS * rate));
    // The gate is turned into a mean-square value to compare with energy: -50 dB gives 1e-5.
    const double gate = std::pow(10.0, LEVEL_GATE_DBFS / 10.0);
    double sum = 0.0;
    std::size_t loud = 0;
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t end = std::min(samples.size(), start + block);
        // A short last block counts as it is, as the levelling of the content does.
        if (end - start < block && start != 0) break;
        double energy = 0.0;
        for (std::size_t i = start; i < end; ++i) energy += double(samples[i]) * samples[i];
        energy /= static_cast<double>(end - start);
        if (energy > gate) {
            sum += energy;
            ++loud;
        }
    }
    // Loud blocks are averaged as power before conversion: 0.01 and 0.001 average to 0.0055, about
    // -22.6 dB. If no block passes the gate, the silence floor is returned.
    return loud ? to_db(sum / static_cast<double>(loud)) : SILENCE_DB;
}

double energy_share_above(std::span<const float> samples, int rate, double hz) {
    // Two second-order sections in series at the same cutoff, each with its own Q. Both start with
    // zero state on every call.
    HighPass first(hz, rate, 0.5411961), second(hz, rate, 1.3065630);
    double total = 0.0, high = 0.0;
    for (float v : samples) {
        const double y = second(first(v));
        total += double(v) * v;
        high += y * y;
    }
    // The filtered energy is capped at 1 as a share of the input's. Silent input gives 0.
    return total > 0.0 ? std::min(1.0, high / total) : 0.0;
}

double spectral_centroid(std::span<const float> samples, int rate) {
    std::size_t n = 1;
    while (n < samples.size()) n <<= 1;
    std::vector<std::complex<double>> data(n);
    for (std::size_t i = 0; i < samples.size(); ++i) data[i] = samples[i];
    fft(data);
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double power = std::norm(data[k]);
        weighted += power * static_cast<double>(k) * rate / static_cast<double>(n);
        total += power;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double attack_seconds(std::span<const float> samples, int rate) {
    // The window is 1 ms, 48 samples at 48000 Hz. The running sum adds the new sample's square and
    // drops the one leaving the window. The max with 0 absorbs rounding below zero.
    const std::size_t window = std::max<std::size_t>(1, rate / 1000);
    if (samples.size() < window) return 0.0;
    std::vector<double> envelope;
    envelope.reserve(samples.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        energy += double(samples[i]) * samples[i];
        if (i >= window) energy -= double(samples[i - window]) * samples[i - window];
        envelope.push_back(std::sqrt(std::max(0.0, energy) / static_cast<double>(window)));
    }
    const double peak = *std::max_element(envelope.begin(), envelope.end());
    if (peak <= 0.0) return 0.0;
    auto first_over = [&](double share) {
        return std::find_if(envelope.begin(), envelope.end(),
                            [&](double v) { return v >= share * peak; }) -
               envelope.begin();
    };
    // Both searches succeed because the peak itself qualifies. If 10 % is first reached at index
    // 96 and 90 % at 576, at 48000 Hz the result is 0.01 s.
    return static_cast<double>(first_over(0.9) - first_over(0.1)) / rate;
}

bool Seam::clicks() const {
    // Under -50 dBFS a step is not heard, whatever the sound around it does.
    constexpr double AUDIBLE_STEP = 0.00316;
    // Both conditions must hold: an audible step, and a jump more than twice the largest one
    // inside the sound.
    return step > AUDIBLE_STEP && step > 2.0 * inner_step;
}

Seam loop_seam(std::span<const float> samples) {
    Seam seam;
    if (samples.size() < 2) return seam;
    // The wrap-around step from the last sample back to the first. With fewer than two samples
    // both steps stay 0, so clicks() is false.
    seam.step = std::abs(double(samples.front()) - samples.back());
    for (std::size_t i = 1; i < samples.size(); ++i)
        seam.inner_step = std::max(seam.inner_step, std::abs(double(samples[i]) - samples[i - 1]));
    return seam;
}

}  // namespace moravel
