/*
 * Writes a WAV file in two passes. The constructor writes a header with zero sizes, write appends
 * each block as little-endian 16-bit samples made by to_pcm16 and counts frames, and close seeks
 * back to rewrite the header with the real data size. The destructor closes a file that is still
 * open and swallows its errors.
 */
#include "sim/sim_wav.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace moravel {

namespace {

// Least significant byte first, as RIFF requires, whatever the host's byte order.
void put_u32(std::ofstream& out, std::uint32_t value) {
    char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                     static_cast<char>((value >> 16) & 0xff),
                     static_cast<char>((value >> 24) & 0xff)};
    out.write(bytes, 4);
}

void put_u16(std::ofstream& out, std::uint16_t value) {
    char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
    out.write(bytes, 2);
}

constexpr int CHANNELS = 2;
constexpr int BYTES_PER_SAMPLE = 2;
// The largest data chunk a RIFF size field can describe.
constexpr std::uint64_t MAX_DATA_BYTES = 0xffffffffull - 36;

}  // namespace

std::int16_t to_pcm16(float sample) {
    // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767; 1.5 gives 49151 and is clipped to
    // 32767.
    double scaled = std::round(static_cast<double>(sample) * 32767.0);
    // NaN compares unequal to itself, and clamp would not remove it, so such a sample is written
    // as silence.
    if (!(scaled == scaled)) scaled = 0.0;  // NaN
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

WavWriter::WavWriter(const std::filesystem::path& file, int sample_rate)
    : file_(file), out_(file, std::ios::binary | std::ios::trunc), sample_rate_(sample_rate) {
    if (!out_) throw std::runtime_error("cannot write the WAV file " + file.string());
    write_header(0);
}

WavWriter::~WavWriter() {
    if (closed_) return;
    try {
        close();
    } catch (const std::exception&) {
    }
}

void WavWriter::write_header(std::uint32_t data_bytes) {
    out_.write("RIFF", 4);
    // The RIFF size counts everything after this field: 36 bytes for "WAVE", the fmt chunk and the
    // data chunk header, plus the data.
    put_u32(out_, 36 + data_bytes);
    out_.write("WAVEfmt ", 8);
    put_u32(out_, 16);
    put_u16(out_, 1);  // PCM
    put_u16(out_, CHANNELS);
    put_u32(out_, static_cast<std::uint32_t>(sample_rate_));
    // Byte rate: at 44100 Hz this is 44100 × 2 × 2 = 176400.
    put_u32(out_, static_cast<std::uint32_t>(sample_rate_ * CHANNELS * BYTES_PER_SAMPLE));
    put_u16(out_, CHANNELS * BYTES_PER_SAMPLE);
    put_u16(out_, BYTES_PER_SAMPLE * 8);
    out_.write("data", 4);
    put_u32(out_, data_bytes);
}

void WavWriter::write(std::span<const float> interleaved_stereo) {
    std::vector<char> bytes(interleaved_stereo.size() * BYTES_PER_SAMPLE);
    for (std::size_t i = 0; i < interleaved_stereo.size(); ++i) {
        // The cast to unsigned makes the shifts take the two's-complement bytes: -1 becomes
        // 0xffff, written ff ff.
        auto value = static_cast<std::uint16_t>(to_pcm16(interleaved_stereo[i]));
        bytes[2 * i] = static_cast<char>(value & 0xff);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Frames are stereo pairs: a block of 1024 floats adds 512.
    frames_ += interleaved_stereo.size() / CHANNELS;
}

void WavWriter::close() {
    if (closed_) return;
    // closed_ is set first, so after a throw below, later calls to close and the destructor do
    // nothing.
    closed_ = true;
    std::uint64_t data_bytes = frames_ * CHANNELS * BYTES_PER_SAMPLE;
    // This throws before seeking, so the header keeps the zero sizes written at the start.
    if (data_bytes > MAX_DATA_BYTES) {
        throw std::runtime_error("the WAV file " + file_.string() + " outgrew 4 GB");
    }
    out_.seekp(0);
    write_header(static_cast<std::uint32_t>(data_bytes));
    out_.close();
    if (!out_) throw std::runtime_error("could not finish writing the WAV file " + file_.string());
}

}  // namespace moravel
