// Losing the output device, for real: a PulseAudio server of the test's own (its runtime folder,
// socket and null sink in the test's temporary folder), OpenAL Soft's pulse backend playing into
// that sink, and the sink's module unloaded mid-run, as when headphones are unplugged. OpenAL
// Soft then reports the device disconnected and never plays on it again; a new sink stands for
// the device the system switches to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "support/loopback.h"
#include "support/scoped_env.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "support/x11_harness.h"
#include "util/paths.h"
#include "util/sysaudio.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SoundSpec spec(const std::string& name, const fs::path& file, bool spatialized = false) {
    SoundSpec out;
    out.name = name;
    out.path = file.string();
    out.spatialized = spatialized;
    return out;
}

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Calls `done` every 10 ms for at most `limit`; true when it answered true.
template <typename Done>
bool poll_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A 440 Hz tone at a quarter of full scale.
void write_tone(const fs::path& file, double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * test::RATE));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 *
                                                        static_cast<double>(i) / test::RATE));
    }
    test::write_wav(file, samples);
}

class DeviceLoss : public ::testing::Test {
  protected:
    DeviceLoss() { test::isolate_audio_process(); }

    test::TempDir dir_;
    test::PrivateSoundServer server_{dir_.path()};
    // pactl and OpenAL Soft's pulse backend find the private server through these.
    test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", server_.runtime().string()};
    test::ScopedEnv address_{"PULSE_SERVER", "unix:" + server_.socket()};
};

struct SourceView {
    ALint state = 0;
    ALint looping = 0;
    ALint buffer = 0;
    float offset = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
};

SourceView view(AudioEngine& engine, const Sound& sound) {
    SourceView out;
    const std::optional<std::uint32_t> source = sound.source();
    if (!source) return out;
    OpenAL& al = engine.al();
    al.alGetSourcei(*source, AL_SOURCE_STATE, &out.state);
    al.alGetSourcei(*source, AL_LOOPING, &out.looping);
    al.alGetSourcei(*source, AL_BUFFER, &out.buffer);
    al.alGetSourcef(*source, AL_SEC_OFFSET, &out.offset);
    // Outside the engine's table: resolved by name, as any application may.
    auto get_source3f = reinterpret_cast<LPALGETSOURCE3F>(al.alGetProcAddress("alGetSource3f"));
    ALfloat x = 0, y = 0, z = 0;
    get_source3f(*source, AL_POSITION, &x, &y, &z);
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    return out;
}

TEST_F(DeviceLoss, TheDefaultDeviceIsOpenedAgainAndEveryLiveSoundGoesOn) {
    ASSERT_TRUE(server_.ready());
    test::ScopedEnv drivers("ALSOFT_DRIVERS", "pulse");
    set_writable_root(dir_.path());
    write_tone(dir_.path() / "long.wav", 20.0);
    write_tone(dir_.path() / "short.wav", 0.05);

    AudioEngineOptions options;
    options.hrtf_dir = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
    options.audio_config = dir_.path() / "audio.json";
    AudioEngine engine(options);
    engine.open();
    ASSERT_TRUE(engine.device_connected());
    ASSERT_TRUE(engine.set_reverb_profile("outdoor"));
    engine.set_listener(10.0, 20.0, 90.0);

    // A looping spatialised atmosphere, a long narration that was paused, a one-shot that ended.
    std::unique_ptr<Sound> atmosphere = engine.load(spec("atmos", dir_.path() / "long.wav", true));
    atmosphere->set_looping(true);
    atmosphere->set_planar(110.0, 20.0);
    atmosphere->set_send_to_reverb(true);
    atmosphere->play();
    std::unique_ptr<Sound> narration = engine.load(spec("narration", dir_.path() / "long.wav"));
    narration->play();
    std::unique_ptr<Sound> blip = engine.load(spec("blip", dir_.path() / "short.wav"));
    blip->play();
    ASSERT_TRUE(poll_until([&] { return !blip->playing() && narration->offset() > 0.2; }, 5000ms));
    narration->pause();
    const float paused_at = static_cast<float>(narration->offset());
    EXPECT_FALSE(engine.keep_device(seconds_now()));

    // The headphones go.
    ASSERT_TRUE(server_.pactl({"unload-module", "module-null-sink"}));
    ASSERT_TRUE(poll_until(
        [&] {
            engine.keep_device(seconds_now());
            return engine.device_lost();
        },
        5000ms))
        << server_.log();
    // Until a device is back, what was live does not read as ended.
    EXPECT_TRUE(atmosphere->playing());
    EXPECT_TRUE(narration->paused());
    EXPECT_FALSE(blip->playing());
    // With no device to be had, every frame goes on; the attempts fail one every 0.25 s.
    double longest_attempt = 0.0;
    for (int frame = 0; frame < 40; ++frame) {
        const double before = seconds_now();
        EXPECT_FALSE(engine.keep_device(before));
        longest_attempt = std::max(longest_attempt, seconds_now() - before);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(engine.device_lost());
    std::printf("longest frame without a device: %.1f ms\n", longest_attempt * 1000.0);

    // The system's next device.
    ASSERT_TRUE(server_.pactl({"load-module", "module-null-sink", "sink_name=second"}));
    int replaced = 0;
    double reopen_frame = 0.0;
    const double lost_at = seconds_now();
    ASSERT_TRUE(poll_until(
        [&] {
            const double before = seconds_now();
            if (engine.keep_device(before)) {
                ++replaced;
                reopen_frame = seconds_now() - before;
            }
            return !engine.device_lost();
        },
        5000ms))
        << server_.log();
    // For the record, not a bound: scheduling on a loaded machine decides the exact figure.
    const double took = seconds_now() - lost_at;
    RecordProperty("seconds_from_new_sink_to_replaced_device", std::to_string(took));
    std::printf("device replaced %.3f s after the new sink appeared, in a frame of %.1f ms\n", took,
                reopen_frame * 1000.0);
    for (int i = 0; i < 10; ++i) {
        if (engine.keep_device(seconds_now())) ++replaced;
    }
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(engine.device_connected());

    // The new context has the reverb as the level set it, and the buffers anew.
    EXPECT_EQ(engine.reverb_profile(), "outdoor");
    ASSERT_TRUE(engine.reverb_slot().has_value());
    EXPECT_EQ(engine.cached_buffer_count(), 3u);  // the long file twice: 3D and flat
    ALint size = 0;
    engine.al().alGetBufferi(atmosphere->buffer(), AL_SIZE, &size);
    EXPECT_EQ(size, 20 * 44100 * 2);

    const SourceView atmos = view(engine, *atmosphere);
    EXPECT_EQ(atmos.state, AL_PLAYING);
    EXPECT_EQ(atmos.looping, AL_TRUE);
    EXPECT_EQ(static_cast<std::uint32_t>(atmos.buffer), atmosphere->buffer());
    // Placed against the head as before.
    const Point3 expected =
        head_to_openal(normalize_to_head({110.0, 20.0, 0.0}, {10.0, 20.0, 0.0}, 90.0));
    EXPECT_NEAR(atmos.position[0], expected.x, 1e-4);
    EXPECT_NEAR(atmos.position[1], expected.y, 1e-4);
    EXPECT_NEAR(atmos.position[2], expected.z, 1e-4);

    // A paused voice needs no source to hold its place.
    EXPECT_TRUE(narration->paused());
    EXPECT_NEAR(narration->offset(), paused_at, 0.05);
    EXPECT_FALSE(blip->source().has_value());
    EXPECT_FALSE(blip->playing());

    // Its level, not only its place: in a menu, whose frames re-place nothing and only keep the
    // audio, the atmosphere that came back part-way fades in to its own gain. (The mix of this
    // path is listened to on the loopback device: VoicesTest.WithoutUpdatesFromPlayTheAudioIs...)
    for (int frame = 0; frame < 10; ++frame) {
        engine.keep_audio(seconds_now());
        std::this_thread::sleep_for(10ms);
    }
    ALfloat gain = 0.0f;
    engine.al().alGetSourcef(*atmosphere->source(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, static_cast<float>(atmosphere->gain()))
        << "the atmosphere is at its level again in the menu";

    // And the game goes on: sounds stop, start and resume on the new device.
    narration->resume();
    EXPECT_TRUE(narration->playing());
    blip->play();
    EXPECT_TRUE(blip->playing() || blip->offset() >= 0.0);
    atmosphere->stop();
    EXPECT_FALSE(atmosphere->playing());
    engine.close();
    set_writable_root(std::nullopt);
}

// A new device that opens but cannot be set up (here: OpenAL reports an error in the middle of its
// set-up) is closed again; the game plays on silently, says so once, and tries again until one
// can be used.
LPALLISTENER3F real_listener3f = nullptr;
bool setup_fails = false;
void AL_APIENTRY listener3f_then_fail(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    real_listener3f(param, x, y, z);
    if (setup_fails) real_listener3f(0, 0.0f, 0.0f, 0.0f);  // no such parameter: AL_INVALID_ENUM
}

TEST_F(DeviceLoss, ADeviceThatCannotBeSetUpIsToldOnceAndTriedAgain) {
    ASSERT_TRUE(server_.ready());
    test::ScopedEnv drivers("ALSOFT_DRIVERS", "pulse");
    set_writable_root(dir_.path());
    write_tone(dir_.path() / "long.wav", 20.0);
    AudioEngineOptions options;
    options.hrtf_dir = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
    options.audio_config = dir_.path() / "audio.json";
    std::vector<std::string> notes;
    options.note_observer = [&](const std::string& text) { notes.push_back(text); };
    AudioEngine engine(options);
    engine.open();
    std::unique_ptr<Sound> narration = engine.load(spec("narration", dir_.path() / "long.wav"));
    // Looping, so that it is still live however long a loaded machine takes over the attempts
    // below (a sanitizer build took 73 s, past the tone's end).
    narration->set_looping(true);
    narration->play();

    real_listener3f = engine.al().alListener3f;
    engine.al().alListener3f = listener3f_then_fail;
    setup_fails = true;
    ASSERT_TRUE(server_.pactl({"unload-module", "module-null-sink"}));
    ASSERT_TRUE(poll_until(
        [&] {
            engine.keep_audio(seconds_now());
            return engine.device_lost();
        },
        5000ms));
    ASSERT_TRUE(server_.pactl({"load-module", "module-null-sink", "sink_name=second"}));
    // A second of frames: every attempt finds the device and fails to set it up.
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_NO_THROW(EXPECT_FALSE(engine.keep_audio(seconds_now())));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(engine.device_lost());
    EXPECT_TRUE(narration->playing()) << "its voice plays on virtually";
    const auto told = std::count_if(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("could not be used") != std::string::npos;
    });
    EXPECT_EQ(told, 1) << "told once, not at every attempt";

    setup_fails = false;
    ASSERT_TRUE(poll_until([&] { return engine.keep_audio(seconds_now()); }, 5000ms));
    EXPECT_FALSE(engine.device_lost());
    EXPECT_TRUE(narration->source().has_value());
    engine.close();
    set_writable_root(std::nullopt);
}

// The player's 3D sound is asked for again on the device that replaces the lost one.
TEST_F(DeviceLoss, TheNewDevicePlaysThePlayersThreeDSound) {
    ASSERT_TRUE(server_.ready());
    test::ScopedEnv drivers("ALSOFT_DRIVERS", "pulse");
    set_writable_root(dir_.path());
    AudioEngineOptions options;
    options.hrtf_dir = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
    options.audio_config = dir_.path() / "audio.json";
    AudioEngine engine(options);
    engine.open();
    for (const std::string choice : {"off", ""}) {
        SCOPED_TRACE("choice '" + choice + "'");
        ASSERT_TRUE(engine.set_hrtf(choice));
        ASSERT_TRUE(server_.pactl({"unload-module", "module-null-sink"}));
        ASSERT_TRUE(poll_until(
            [&] {
                engine.keep_audio(seconds_now());
                return engine.device_lost();
            },
            5000ms));
        ASSERT_TRUE(server_.pactl({"load-module", "module-null-sink", "sink_name=s1"}));
        ASSERT_TRUE(poll_until([&] { return engine.keep_audio(seconds_now()); }, 5000ms));
        EXPECT_EQ(engine.hrtf_choice(), choice);
        EXPECT_EQ(engine.hrtf_in_use(), choice == "off" ? "" : "moravel_ircam_1050");
        EXPECT_EQ(engine.hrtf_status(), choice == "off" ? "disabled" : "enabled");
    }
    engine.close();
    set_writable_root(std::nullopt);
}

}  // namespace
}  // namespace moravel
