// Measurements of decoded sound, shared by the checker, the placement measurement and the
// content tests: levels in dBFS (full scale 1.0), times in seconds, frequencies in Hz. Every
// function takes one channel of float samples at the given rate.
#pragma once

#include <span>
#include <vector>

#include "audio/loader.h"

namespace moravel {

// One channel of the decoded file, full scale 1.0 (the engine's own down-mix for several).
std::vector<float> mono_samples(const Pcm& pcm);

// The largest sample, in dBFS; -120 for silence.
double peak_dbfs(std::span<const float> samples);

// Loudness as the campaign's sounds are levelled: the RMS of the 50 ms blocks louder than
// -50 dBFS, so the silence between footsteps or words does not pull it down. -120 for silence.
inline constexpr double LEVEL_BLOCK_SECONDS = 0.05;
inline constexpr double LEVEL_GATE_DBFS = -50.0;
double gated_level_dbfs(std::span<const float> samples, int rate);

// The share of the energy above `hz` (0 to 1), through a fourth-order Butterworth high-pass.
double energy_share_above(std::span<const float> samples, int rate, double hz);

// The centre of gravity of the power spectrum, in Hz (0 for silence).
double spectral_centroid(std::span<const float> samples, int rate);

// How fast the sound rises: from the first moment its 1 ms envelope passes 10 % of its peak to
// the moment it reaches 90 %. 0 for silence.
double attack_seconds(std::span<const float> samples, int rate);

// How a loop joins: the step from its last sample to its first, against the largest step
// between two neighbouring samples anywhere inside it. Above 2, the seam is a jump that the
// sound itself never makes: a click at every turn.
struct Seam {
    double step = 0.0;        // |first - last|
    double inner_step = 0.0;  // the largest |x[i+1] - x[i]| inside the file
    bool clicks() const;
};
Seam loop_seam(std::span<const float> samples);

}  // namespace moravel
