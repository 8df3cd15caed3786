// Writes a stereo 16-bit PCM WAV file as the mix is rendered, a block at a time. Samples come
// in as interleaved float frames, full scale 1.0, clipped at full scale. The writer owns its
// file; the sizes in the header are filled in by `close`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

namespace moravel {

class WavWriter {
  public:
    // Creates (or replaces) the file; raises std::runtime_error naming it when it cannot.
    WavWriter(const std::filesystem::path& file, int sample_rate);
    // Closes the file if `close` was not called; errors are then lost.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(std::span<const float> interleaved_stereo);
    // Completes the header; raises std::runtime_error when the file could not be written.
    void close();

    std::uint64_t frames() const { return frames_; }

  private:
    void write_header(std::uint32_t data_bytes);

    std::filesystem::path file_;
    std::ofstream out_;
    int sample_rate_;
    std::uint64_t frames_ = 0;
    bool closed_ = false;
};

// A float sample (full scale 1.0) as a 16-bit sample, rounded and clipped.
std::int16_t to_pcm16(float sample);

}  // namespace moravel
