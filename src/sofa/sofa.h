// Reading head-related impulse responses measured as SOFA files (AES69, convention
// SimpleFreeFieldHRIR) through libmysofa, for the programs that build HRTF data sets from them:
// make_hrtf (the game's own set) and moravel-hrtf (a player's own). Angles in degrees, delays in
// samples, rates in Hz. Not part of the game: libmysofa is a Linux build's dependency only.
#pragma once

#include <filesystem>

#include "audio/hrtf_builder.h"

namespace moravel {

// Every measurement of `path`. With `resample`, measurements at another rate are resampled to
// kHrtfSampleRate first; without it they keep their rate. Throws std::runtime_error naming the
// file and the reason: missing, not SOFA, not two ears, inconsistent.
HrirMeasurements read_sofa(const std::filesystem::path& path, bool resample);

}  // namespace moravel
