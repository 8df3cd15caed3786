// Decodes the game's audio files (AAC in .m4a, WAV) to signed 16-bit PCM at each file's own rate
// and channel layout, and down-mixes to one channel for sounds placed through the HRTF.
// Rates in Hz, durations in seconds. A Pcm owns its samples; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace moravel {

// A file that cannot be opened, has no audio stream or cannot be decoded. The message names it.
class DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decoded audio, frames x channels, stored frame by frame (interleaved).
struct Pcm {
    std::vector<std::int16_t> samples;
    std::size_t channel_count = 1;  // the second dimension of `samples`
    int sample_rate = 0;            // Hz, the file's own

    std::size_t channels() const { return channel_count; }
    std::size_t frames() const { return channel_count == 0 ? 0 : samples.size() / channel_count; }
    double duration() const;  // frames / sample_rate; 0.0 without a rate
    // The samples in memory order (interleaved, native byte order, two bytes each): exactly what
    // AL_FORMAT_MONO16 or AL_FORMAT_STEREO16 expects. Valid while this Pcm is unchanged.
    std::span<const std::byte> tobytes() const;
    std::int16_t at(std::size_t frame, std::size_t channel) const {
        return samples[frame * channel_count + channel];
    }
};

// Down-mix policies: "average" (the mean of the channels, halves to the even neighbour) and
// "first" (channel 0). Any other name behaves as "average".
inline constexpr std::string_view kMonoAverage = "average";
inline constexpr std::string_view kMonoFirst = "first";

// Decodes the first audio stream of `path`. Files of more than two channels come out as stereo
// through FFmpeg's standard down-mix (centre and surrounds at -3 dB, LFE dropped, scaled so the
// sum cannot clip). With `mono`, the result is `to_mono(..., policy)`. Throws DecodeError.
Pcm decode(const std::filesystem::path& path, bool mono = false,
           std::string_view policy = kMonoAverage);

// One channel: a one-channel Pcm is returned as it is.
Pcm to_mono(Pcm pcm, std::string_view policy = kMonoAverage);

// Length in seconds as the file states it (stream first, then container); 0.0 when it does not.
// Throws DecodeError when the file cannot be opened or has no audio stream.
double probe_duration(const std::filesystem::path& path);

}  // namespace moravel
