/*
 * Checks the audio loader. Small 16-bit WAV files are written byte by byte and decoded to check
 * exact samples, rates, down-mix policies, odd sample counts, empty streams and surround mixing to
 * stereo. Two AAC fixtures are checked by measured pitch, level and length. Missing, empty,
 * foreign and damaged files must raise DecodeError with a message that starts with the path. Pcm
 * is used as interleaved int16 samples with a channel count and rate, read through frames, at and
 * duration.
 */
#include "audio/loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/host.h"

namespace moravel {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(MORAVEL_FIXTURES) / "audio" / "loader";
// 0.5 s of 440 Hz at half scale, mono, 44100 Hz, AAC-LC by FFmpeg's native encoder.
const std::filesystem::path kMonoTone = kFixtures / "tone_440hz_mono.m4a";
// 0.25 s at half scale, 440 Hz left and 1000 Hz right, 48000 Hz, AAC-LC.
const std::filesystem::path kStereoTone = kFixtures / "tone_440_1000hz_stereo_48k.m4a";

// Appends the low bytes bytes of value, least significant first.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 16-bit PCM WAV; a non-zero channel mask writes the extensible header that names the layout.
void write_wav(const std::filesystem::path& path, int channels, int rate,
               const std::vector<std::int16_t>& samples, std::uint32_t channel_mask = 0) {
    // The fmt chunk holds the format tag (1 for plain PCM, 0xFFFE when a mask is given), channels,
    // rate, byte rate, block align and 16 bits; stereo at 48000 Hz gives a byte rate of 192000 and
    // a block align of 4.
    std::string fmt;
    put(fmt, channel_mask ? 0xFFFE : 1, 2);
    put(fmt, channels, 2);
    put(fmt, rate, 4);
    put(fmt, rate * channels * 2, 4);
    put(fmt, channels * 2, 2);
    put(fmt, 16, 2);
    if (channel_mask) {
        // The extensible part: 22 more bytes, holding 16 valid bits, the channel mask and a
        // 16-byte sub-format.
        put(fmt, 22, 2);
        put(fmt, 16, 2);
        put(fmt, channel_mask, 4);
        const unsigned char pcm_guid[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                            0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.append(reinterpret_cast<const char*>(pcm_guid), 16);
    }
    std::string data;
    for (std::int16_t s : samples) put(data, static_cast<std::uint16_t>(s), 2);
    std::string file = "RIFF";
    // The RIFF size counts "WAVE" (4), the fmt header (8) and its body, then the data header (8)
    // and the samples.
    put(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    file += "WAVEfmt ";
    put(file, static_cast<std::uint32_t>(fmt.size()), 4);
    file += fmt + "data";
    put(file, static_cast<std::uint32_t>(data.size()), 4);
    file += data;
    std::ofstream(path, std::ios::binary) << file;
}

// Picks one channel out of the interleaved frames.
std::vector<std::int16_t> channel_of(const Pcm& pcm, std::size_t channel) {
    std::vector<std::int16_t> out;
    for (std::size_t f = 0; f < pcm.frames(); ++f) out.push_back(pcm.at(f, channel));
    return out;
}

// Frequency from the spacing of rising zero crossings, interpolated between samples; the first
// and last 2048 samples are left out so codec start-up and fade do not count.
double frequency_of(const std::vector<std::int16_t>& samples, int rate) {
    std::vector<double> crossings;
    // Starting at 2049 keeps i - 1 at or past sample 2048. The fraction places each crossing
    // between samples: -100 followed by 300 gives 100 / 400, so 0.25 past i - 1.
    for (std::size_t i = 2049; i + 2048 < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) +
                                samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]));
    // Too short or silent input gives 0 instead of a division by zero.
    if (crossings.size() < 2) return 0.0;
    // Crossings minus one full periods over the sample span between the first and last crossing,
    // scaled by the rate.
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

double rms_of(const std::vector<std::int16_t>& samples) {
    double sum = 0.0;
    for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
    // The floor of 1 keeps an empty vector at 0 instead of dividing by zero.
    return std::sqrt(sum / std::max<std::size_t>(samples.size(), 1));
}

// `decode` fails, and so does `probe_duration` unless only the audio data is damaged.
void expect_decode_error(const std::filesystem::path& path, const std::string& reason,
                         bool probe_fails = true) {
    // The first pass calls decode and the second probe_duration; with probe_fails false only
    // decode is expected to throw.
    for (int call = 0; call < (probe_fails ? 2 : 1); ++call) {
        try {
            if (call == 0)
                decode(path);
            else
                probe_duration(path);
            // Reached only when the call did not throw.
            ADD_FAILURE() << path << ": no error from call " << call;
        } catch (const DecodeError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

TEST(Loader, WavSamplesComeBackExactlyAtTheFilesRate) {
    struct Case {
        int channels;
        int rate;
        std::vector<std::int16_t> samples;
    };
    const Case cases[] = {
        {1, 44100, {0, 1, -1, 32767, -32768, 12345, -23456}},
        {2, 48000, {100, -100, 32767, -32768, 0, 7, -9, 8}},
        {1, 22050, {5}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The name includes the rate so that each case writes its own file.
        const auto path = dir.path() / ("known_" + std::to_string(c.rate) + ".wav");
        write_wav(path, c.channels, c.rate, c.samples);
        const Pcm pcm = decode(path);
        EXPECT_EQ(pcm.samples, c.samples) << path;
        EXPECT_EQ(pcm.sample_rate, c.rate);
        EXPECT_EQ(pcm.channels(), static_cast<std::size_t>(c.channels));
        EXPECT_EQ(pcm.frames(), c.samples.size() / c.channels);
        EXPECT_DOUBLE_EQ(pcm.duration(), static_cast<double>(pcm.frames()) / c.rate);
        ASSERT_EQ(pcm.tobytes().size(), 2 * c.samples.size());
        // tobytes must give the samples as raw int16 in memory order.
        EXPECT_EQ(std::memcmp(pcm.tobytes().data(), c.samples.data(), pcm.tobytes().size()), 0);
    }
}

// Pair averages: (1,2) is 1.5 and becomes 2, (2,3) is 2.5 and becomes 2, (-3,-4) becomes -4,
// (32767,-32768) and (-1,0) are -0.5 and become 0, and (5,-2) is 1.5 and becomes 2. "first" keeps
// the left sample.
TEST(Loader, StereoDownMixRoundsHalvesToEvenOrKeepsTheLeftChannel) {
    test::TempDir dir;
    const auto path = dir.path() / "pairs.wav";
    write_wav(path, 2, 44100,
              {1, 2, 2, 3, -3, -4, 32767, 32767, -32768, -32768, 32767, -32768, -1, 0, 5, -2});
    struct Case {
        std::string policy;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        {"average", {2, 2, -4, 32767, -32768, 0, 0, 2}},
        {"surprise", {2, 2, -4, 32767, -32768, 0, 0, 2}},  // unknown names average
        {"first", {1, 2, -3, 32767, -32768, 32767, -1, 5}},
    };
    for (const Case& c : cases) {
        const Pcm mono = decode(path, true, c.policy);
        EXPECT_EQ(mono.samples, c.expected) << c.policy;
        EXPECT_EQ(mono.channels(), 1u);
        EXPECT_EQ(mono.sample_rate, 44100);
    }
    EXPECT_EQ(decode(path, true).samples, cases[0].expected) << "average is the default";
}

TEST(Loader, AverageOfMoreChannelsRoundsToNearestAndTiesToEven) {
    // Sums over three: 4/3 gives 1, 5/3 gives 2, and -98303/3 ≈ -32767.67 gives -32768, so the
    // result stays in range without wrapping.
    Pcm three{{1, 1, 2, 1, 2, 2, -1, -1, -2, -1, -2, -2, 0, 1, 2, -32768, -32768, -32767}, 3, 8000};
    const Pcm mono = to_mono(three);
    EXPECT_EQ(mono.samples, (std::vector<std::int16_t>{1, 2, -1, -2, 1, -32768}));
    Pcm four{{1, 1, 1, 3, 1, 1, 1, 1, -1, -1, -1, -3}, 4, 8000};  // 1.5, 1, -1.5
    EXPECT_EQ(to_mono(four).samples, (std::vector<std::int16_t>{2, 1, -2}));
}

TEST(Loader, OneChannelFileIsUnchangedByTheMonoFlag) {
    test::TempDir dir;
    const auto path = dir.path() / "mono.wav";
    const std::vector<std::int16_t> samples = {3, -7, 11, 32767};
    write_wav(path, 1, 32000, samples);
    for (const char* policy : {"average", "first"}) {
        const Pcm pcm = decode(path, true, policy);
        EXPECT_EQ(pcm.samples, samples);
        EXPECT_EQ(pcm.sample_rate, 32000);
    }
}

TEST(Loader, TrailingHalfFrameIsDropped) {
    test::TempDir dir;
    // Each count is odd, so the last stereo frame has only its left sample; 4097 and 20001 put
    // that half frame past the first decoded block.
    for (std::size_t count : {5, 4097, 20001}) {  // within the first packet and after many
        std::vector<std::int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(i % 30000);
        const auto path = dir.path() / ("odd_" + std::to_string(count) + ".wav");
        write_wav(path, 2, 44100, samples);
        const Pcm pcm = decode(path);
        samples.pop_back();
        EXPECT_EQ(pcm.samples, samples) << count;
        // count / 2 rounds down, which is the number of complete frames.
        EXPECT_EQ(pcm.frames(), count / 2);
    }
}

TEST(Loader, EmptyAudioStreamYieldsZeroFrames) {
    test::TempDir dir;
    const auto path = dir.path() / "silence.wav";
    // A data chunk of zero bytes must still report its rate and a duration of 0.
    write_wav(path, 2, 48000, {});
    const Pcm pcm = decode(path);
    EXPECT_EQ(pcm.frames(), 0u);
    EXPECT_EQ(pcm.duration(), 0.0);
    EXPECT_EQ(pcm.sample_rate, 48000);
    EXPECT_EQ(decode(path, true).frames(), 0u);
    EXPECT_EQ(probe_duration(path), 0.0);
}

TEST(Loader, AacToneKeepsItsPitchLengthAndLevel) {
    const Pcm pcm = decode(kMonoTone);
    EXPECT_EQ(pcm.sample_rate, 44100);
    EXPECT_EQ(pcm.channels(), 1u);
    // The encoder's priming is trimmed by the container; at most one AAC frame of padding remains.
    EXPECT_GE(pcm.frames(), 22050u - 64);
    EXPECT_LE(pcm.frames(), 22050u + 1024);
    EXPECT_NEAR(frequency_of(pcm.samples, 44100), 440.0, 0.5);
    // A sine at half scale has an RMS of 0.5 × 32768 / √2 ≈ 11585; the decoded level must be
    // within 10% of that.
    EXPECT_NEAR(rms_of(pcm.samples) / (0.5 * 32768 / std::sqrt(2.0)), 1.0, 0.1);
    EXPECT_NEAR(probe_duration(kMonoTone), 0.5, 0.001);
}

TEST(Loader, StereoAacStaysAt48000HzWithBothChannels) {
    const Pcm pcm = decode(kStereoTone);
    EXPECT_EQ(pcm.sample_rate, 48000);
    ASSERT_EQ(pcm.channels(), 2u);
    // Length may differ by one AAC frame of 1024 samples at 48000 Hz.
    EXPECT_NEAR(pcm.duration(), 0.25, 1024.0 / 48000);
    EXPECT_NEAR(frequency_of(channel_of(pcm, 0), 48000), 440.0, 0.5);
    EXPECT_NEAR(frequency_of(channel_of(pcm, 1), 48000), 1000.0, 0.5);
    const Pcm first = decode(kStereoTone, true, "first");
    // The "first" policy must give exactly the decoded left channel, unchanged by any mixing.
    EXPECT_EQ(first.samples, channel_of(pcm, 0));
    EXPECT_EQ(first.sample_rate, 48000);
    EXPECT_NEAR(probe_duration(kStereoTone), 0.25, 0.001);
}

TEST(Loader, SurroundFilesAreMixedDownToStereo) {
    // 5.1 in WAV order: front left, front right, centre, LFE, back left, back right.
    const std::uint32_t five_one = 0x3F;
    test::TempDir dir;
    const auto path = dir.path() / "surround.wav";
    write_wav(path, 6, 44100, {8000,  0,     0,     0,     0,     0,  // front left only
                               0,     0,     8000,  0,     0,     0,  // centre only
                               0,     0,     0,     8000,  0,     0,  // LFE only
                               32767, 32767, 32767, 32767, 32767, 32767},
              five_one);
    const Pcm pcm = decode(path);
    ASSERT_EQ(pcm.channels(), 2u);
    ASSERT_EQ(pcm.frames(), 4u);
    // Frame 0 has front left only, frame 1 the centre, frame 2 the LFE and frame 3 full scale on
    // all six.
    EXPECT_GT(pcm.at(0, 0), 0);
    EXPECT_EQ(pcm.at(0, 1), 0) << "front left stays left";
    EXPECT_GT(pcm.at(1, 0), 0);
    EXPECT_EQ(pcm.at(1, 0), pcm.at(1, 1)) << "centre goes to both sides equally";
    EXPECT_NEAR(pcm.at(1, 0), pcm.at(0, 0) * std::sqrt(0.5), 1.0) << "centre at -3 dB";
    EXPECT_EQ(pcm.at(2, 0), 0) << "LFE dropped";
    EXPECT_NEAR(pcm.at(3, 0), 32767, 1) << "full scale everywhere does not clip";
    EXPECT_NEAR(pcm.at(3, 1), 32767, 1);
    // The mono flag still gives a single channel after the surround mix.
    EXPECT_EQ(decode(path, true).channels(), 1u);

    // Without a channel mask the third channel is taken as the centre, not dropped as LFE.
    const auto unnamed = dir.path() / "three.wav";
    // Frame 0 puts 8000 on the first channel and frame 1 puts 8000 on the third.
    write_wav(unnamed, 3, 44100, {8000, 0, 0, 0, 0, 8000});
    const Pcm three = decode(unnamed);
    ASSERT_EQ(three.channels(), 2u);
    EXPECT_EQ(three.at(0, 1), 0);
    EXPECT_GT(three.at(1, 0), 0);
    EXPECT_EQ(three.at(1, 0), three.at(1, 1));
}

TEST(Loader, MissingEmptyAndDamagedFilesFailNamingTheFile) {
    test::TempDir dir;
    const auto empty = dir.path() / "empty.m4a";
    // A file of zero bytes.
    std::ofstream(empty).close();
    const auto text = dir.path() / "notes.m4a";
    std::ofstream(text) << "These are not the sounds you are looking for.\n";
    const auto subtitles = dir.path() / "words.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
    // The fixture's index comes first (faststart), so a cut or overwritten file still opens
    // and fails where its audio data breaks.
    std::ifstream in(kMonoTone, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto truncated = dir.path() / "truncated.m4a";
    // Only the first 70% of the fixture is kept.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() * 7 / 10);
    // 400 bytes from the middle are overwritten with 0xFF.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 400; ++i) bytes[i] = '\xFF';
    const auto overwritten = dir.path() / "overwritten.m4a";
    std::ofstream(overwritten, std::ios::binary) << bytes;

    expect_decode_error(dir.path() / "missing.m4a", "cannot be opened");
    expect_decode_error(empty, "cannot be opened");
    expect_decode_error(text, "cannot be opened");
    // The index is intact here, so probe_duration still succeeds and only decode is expected to
    // fail.
    expect_decode_error(truncated, "cannot be decoded at ", false);
    expect_decode_error(overwritten, "cannot be decoded at ", false);
    // The Windows build's FFmpeg reads only the containers the game ships (MP4 and WAV), so a
    // subtitle file is not even opened there.
    expect_decode_error(subtitles, WINDOWS ? "cannot be opened" : "holds no audio stream");
}

}  // namespace
}  // namespace moravel
