#include "audio/loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace moravel {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Resampler = std::unique_ptr<SwrContext, ResamplerCloser>;
using Packet = std::unique_ptr<AVPacket, PacketCloser>;
using Frame = std::unique_ptr<AVFrame, FrameCloser>;

// A channel layout that frees what it holds.
struct Layout {
    AVChannelLayout value{};
    Layout() = default;
    explicit Layout(const AVChannelLayout& source) { av_channel_layout_copy(&value, &source); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    ~Layout() { av_channel_layout_uninit(&value); }
    void assign(const AVChannelLayout& source) { av_channel_layout_copy(&value, &source); }
};

std::string ffmpeg_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
    throw DecodeError(path.string() + ": " + what);
}

// The container, open with its stream information read, and the index of its first audio stream.
struct Opened {
    Format format;
    int stream = -1;
};

Opened open_audio(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    // FFmpeg takes UTF-8 file names on every system (on Windows it widens them itself).
    const std::u8string name = path.u8string();
    const int opened =
        avformat_open_input(&raw, reinterpret_cast<const char*>(name.c_str()), nullptr, nullptr);
    if (opened < 0) fail(path, "cannot be opened as audio (" + ffmpeg_error(opened) + ")");
    Opened result{Format(raw), -1};
    const int found = avformat_find_stream_info(raw, nullptr);
    if (found < 0) fail(path, "unreadable stream information (" + ffmpeg_error(found) + ")");
    for (unsigned i = 0; i < raw->nb_streams && result.stream < 0; ++i)
        if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            result.stream = static_cast<int>(i);
    if (result.stream < 0) fail(path, "holds no audio stream");
    return result;
}

Codec open_decoder(const std::filesystem::path& path, const AVStream& stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
        fail(path, std::string("no decoder for its audio (") +
                       avcodec_get_name(stream.codecpar->codec_id) + ")");
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec) fail(path, "out of memory opening the decoder");
    int result = avcodec_parameters_to_context(codec.get(), stream.codecpar);
    if (result >= 0) result = avcodec_open2(codec.get(), decoder, nullptr);
    if (result < 0) fail(path, "the decoder cannot be opened (" + ffmpeg_error(result) + ")");
    return codec;
}

// Layouts a file does not name (a plain WAV of three or more channels) take FFmpeg's usual one
// for the count, except that three channels are left, right and centre rather than FFmpeg's
// left, right and LFE, which the down-mix would drop.
void named_layout(const AVChannelLayout& source, Layout& into) {
    if (source.order != AV_CHANNEL_ORDER_UNSPEC) return into.assign(source);
    av_channel_layout_uninit(&into.value);
    if (source.nb_channels == 3)
        av_channel_layout_from_mask(&into.value, AV_CH_LAYOUT_SURROUND);
    else
        av_channel_layout_default(&into.value, source.nb_channels);
}

// Turns decoded frames into packed 16-bit samples in the output layout, gathered in one block.
class Converter {
  public:
    explicit Converter(const std::filesystem::path& path) : path_(path) {}

    void set_output(const AVChannelLayout& layout, int rate) {
        named_layout(layout, output_);
        if (output_.value.nb_channels > 2) {
            av_channel_layout_uninit(&output_.value);
            av_channel_layout_default(&output_.value, 2);
        }
        rate_ = rate;
    }
    // Room for `seconds` of output up front, so a long file is not moved as it grows. A header
    // is not trusted past `at_most` bytes of output (a ratio to the file's own size).
    void expect(double seconds, std::uintmax_t at_most) {
        if (!(seconds > 0.0) || seconds > MAX_EXPECTED_SECONDS || rate_ <= 0) return;
        const auto frames = static_cast<std::size_t>(std::ceil(seconds * rate_)) + EXPECTED_SLACK;
        const std::size_t samples = frames * static_cast<std::size_t>(output_.value.nb_channels);
        if (samples * sizeof(std::int16_t) > at_most) return;
        samples_.reserve(samples);
    }
    void convert(const AVFrame& frame);
    void flush();
    Pcm join();

  private:
    static constexpr double MAX_EXPECTED_SECONDS = 3600.0;
    static constexpr std::size_t EXPECTED_SLACK = 4096;  // frames, for a decoder's last block

    void configure(const AVFrame& frame);
    void run(const std::uint8_t* const* input, int frames);

    const std::filesystem::path& path_;
    Resampler resampler_;
    Layout input_;
    Layout output_;
    int input_format_ = AV_SAMPLE_FMT_NONE;
    int rate_ = 0;
    bool started_ = false;
    std::vector<std::int16_t> samples_;  // interleaved, as converted so far
};

void Converter::configure(const AVFrame& frame) {
    Layout layout;
    named_layout(frame.ch_layout, layout);
    // The first frame settles the output; conversion changes nothing but the sample format.
    if (!started_)
        set_output(frame.ch_layout, frame.sample_rate);
    else if (frame.sample_rate != rate_ || layout.value.nb_channels != input_.value.nb_channels)
        fail(path_, "changes its sample rate or channel count within the stream");
    if (resampler_ && frame.format == input_format_ &&
        av_channel_layout_compare(&layout.value, &input_.value) == 0)
        return;
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &output_.value, AV_SAMPLE_FMT_S16, rate_, &layout.value,
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate,
                                     0, nullptr);
    resampler_.reset(raw);
    if (result >= 0) result = swr_init(raw);
    if (result < 0)
        fail(path_, "cannot convert its samples to 16-bit (" + ffmpeg_error(result) + ")");
    input_.assign(layout.value);
    input_format_ = frame.format;
    started_ = true;
}

void Converter::run(const std::uint8_t* const* input, int frames) {
    const int capacity = swr_get_out_samples(resampler_.get(), frames);
    if (capacity <= 0) return;
    const auto channels = static_cast<std::size_t>(output_.value.nb_channels);
    // Converted straight onto the end of the whole: no piece is copied again when joined.
    const std::size_t end = samples_.size();
    samples_.resize(end + static_cast<std::size_t>(capacity) * channels);
    auto* out = reinterpret_cast<std::uint8_t*>(samples_.data() + end);
    const int produced = swr_convert(resampler_.get(), &out, capacity,
                                     const_cast<const std::uint8_t**>(input), frames);
    if (produced < 0) fail(path_, "sample conversion failed (" + ffmpeg_error(produced) + ")");
    samples_.resize(end + static_cast<std::size_t>(produced) * channels);
}

void Converter::convert(const AVFrame& frame) {
    configure(frame);
    run(frame.extended_data, frame.nb_samples);
}

void Converter::flush() {
    if (resampler_) run(nullptr, 0);
}

Pcm Converter::join() {
    Pcm pcm;
    pcm.channel_count = static_cast<std::size_t>(std::max(output_.value.nb_channels, 1));
    pcm.sample_rate = rate_;
    pcm.samples = std::move(samples_);
    samples_.clear();
    pcm.samples.resize(pcm.samples.size() - pcm.samples.size() % pcm.channel_count);
    return pcm;
}

// Hands every frame the decoder has ready to the converter.
void drain(const std::filesystem::path& path, AVCodecContext& codec, AVFrame& frame,
           Converter& converter) {
    for (;;) {
        const int result = avcodec_receive_frame(&codec, &frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) fail(path, "cannot be decoded (" + ffmpeg_error(result) + ")");
        converter.convert(frame);
        av_frame_unref(&frame);
    }
}

void send(const std::filesystem::path& path, AVCodecContext& codec, const AVPacket* packet,
          const AVStream& stream) {
    const int result = avcodec_send_packet(&codec, packet);
    if (result >= 0 || result == AVERROR_EOF) return;
    std::string where;
    if (packet && packet->pts != AV_NOPTS_VALUE)
        where = " at " +
                std::to_string(static_cast<double>(packet->pts) * av_q2d(stream.time_base)) + " s";
    fail(path, "cannot be decoded" + where + " (" + ffmpeg_error(result) + ")");
}

// Cuts what follows the last whole block of fixed-size samples: a WAV's trailing half frame.
// False when nothing whole is left to decode.
bool keep_whole_blocks(AVPacket& packet, const AVStream& stream) {
    const int block = stream.codecpar->block_align;
    if (block <= 0 || av_get_bits_per_sample(stream.codecpar->codec_id) <= 0) return true;
    const int partial = packet.size % block;
    std::memset(packet.data + packet.size - partial, 0, static_cast<std::size_t>(partial));
    packet.size -= partial;
    return packet.size > 0;
}

std::int16_t average_of(const std::int16_t* frame, std::size_t channels) {
    const auto count = static_cast<std::int64_t>(channels);
    std::int64_t sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
    // Floor division, then halves go to the even neighbour.
    std::int64_t quotient = sum / count;
    std::int64_t remainder = sum % count;
    if (remainder < 0) {
        quotient -= 1;
        remainder += count;
    }
    if (2 * remainder > count || (2 * remainder == count && quotient % 2 != 0)) quotient += 1;
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(quotient, std::numeric_limits<std::int16_t>::min(),
                                 std::numeric_limits<std::int16_t>::max()));
}

// Decoded 16-bit audio over its file's size: a little above what AAC at its lowest rates gives.
constexpr std::uintmax_t MAX_EXPANSION = 64;

// The length the container gives for the audio stream, or 0.0 when it gives none.
double stream_seconds(const Opened& opened) {
    const AVStream& stream = *opened.format->streams[opened.stream];
    if (stream.duration != AV_NOPTS_VALUE && stream.time_base.num > 0 && stream.time_base.den > 0)
        return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    if (opened.format->duration != AV_NOPTS_VALUE)
        return static_cast<double>(opened.format->duration) / AV_TIME_BASE;
    return 0.0;
}

}  // namespace

double Pcm::duration() const {
    return sample_rate > 0 ? static_cast<double>(frames()) / sample_rate : 0.0;
}

std::span<const std::byte> Pcm::tobytes() const {
    return std::as_bytes(std::span(samples));
}

Pcm decode(const std::filesystem::path& path, bool mono, std::string_view policy) {
    Opened opened = open_audio(path);
    const AVStream& stream = *opened.format->streams[opened.stream];
    Codec codec = open_decoder(path, stream);
    Converter converter(path);
    converter.set_output(codec->ch_layout, codec->sample_rate);
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    converter.expect(stream_seconds(opened), unknown ? 0 : bytes * MAX_EXPANSION);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) fail(path, "out of memory while decoding");
    for (;;) {
        const int read = av_read_frame(opened.format.get(), packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) fail(path, "cannot be read (" + ffmpeg_error(read) + ")");
        if (packet->stream_index == opened.stream && keep_whole_blocks(*packet, stream)) {
            send(path, *codec, packet.get(), stream);
            drain(path, *codec, *frame, converter);
        }
        av_packet_unref(packet.get());
    }
    send(path, *codec, nullptr, stream);
    drain(path, *codec, *frame, converter);
    converter.flush();
    Pcm pcm = converter.join();
    if (mono) return to_mono(std::move(pcm), policy);
    return pcm;
}

Pcm to_mono(Pcm pcm, std::string_view policy) {
    if (pcm.channel_count == 1) return pcm;
    Pcm mono;
    mono.channel_count = 1;
    mono.sample_rate = pcm.sample_rate;
    const std::size_t frames = pcm.frames();
    mono.samples.resize(frames);
    const bool first = policy == kMonoFirst;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t* frame = pcm.samples.data() + i * pcm.channel_count;
        mono.samples[i] = first ? frame[0] : average_of(frame, pcm.channel_count);
    }
    return mono;
}

double probe_duration(const std::filesystem::path& path) {
    return stream_seconds(open_audio(path));
}

}  // namespace moravel
