// The audio library's floor under the simulator: the fifty looping beacons of the fixture level
// "crowd", with the game's HRTF data set and its shared reverb, rendered straight through
// OpenAL Soft's loopback device, with no engine, level or driver around them, for the same
// simulated minute in the same blocks (120 renders a second) as bench_sim. The counter
// x_realtime is simulated seconds per wall-clock second: divide bench_sim's by this one's for
// the share of the floor the simulator reaches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/loader.h"
#include "audio/openal.h"
#include "audio/sound.h"

namespace {

namespace fs = std::filesystem;

const fs::path DATA = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
constexpr double SECONDS = 60.0;
constexpr int RATE = 44100;
// The engine's source settings and the listener's level (master gain times the default volume).
constexpr float REFERENCE_DISTANCE = 0.5f;
constexpr float ROLLOFF_FACTOR = 1.0f;
constexpr float MAX_DISTANCE = 1000.0f;

struct Beacon {
    std::string sound;
    moravel::Point3 world;  // level units, the player's frame
};

// The beacons of "crowd" in world units (the Room's centre is the origin, y up), and the
// player's start, read from the level's export.
std::vector<Beacon> crowd_beacons(moravel::Point3& player) {
    std::ifstream in(DATA / "Exports" / "Moravel" / "crowd.json");
    const nlohmann::json level = nlohmann::json::parse(in);
    const nlohmann::json* room = nullptr;
    for (const auto& o : level["layers"][0]["objects"])
        if (o["type"] == "Room") room = &o;
    if (room == nullptr) throw std::runtime_error("crowd.json has no Room");
    const double mid_x = (*room)["x"].get<double>() + (*room)["width"].get<double>() / 2;
    const double mid_y = (*room)["y"].get<double>() + (*room)["height"].get<double>() / 2;
    std::vector<Beacon> beacons;
    for (const auto& o : level["layers"][0]["objects"]) {
        const moravel::Point3 at{o["x"].get<double>() - mid_x, -(o["y"].get<double>() - mid_y),
                                 0.0};
        if (o["type"] == "Player") player = at;
        if (o["type"] == "Sound") beacons.push_back({o["properties"]["soundList"], at});
    }
    return beacons;
}

void BM_OpenALFloor(benchmark::State& state) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    const int fps = static_cast<int>(state.range(0));
    const fs::path conf = fs::temp_directory_path() / "moravel-bench-floor" / "alsoft.ini";
    moravel::write_alsoft_config(fs::absolute(HRTF), conf, std::nullopt, 512, 3);
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    moravel::OpenAL al;

    ALCdevice* device = moravel::loopback_device(al);
    const std::vector<std::string> hrtfs = moravel::list_hrtfs(al, device);
    ALCint hrtf_index = -1;
    for (std::size_t i = 0; i < hrtfs.size(); ++i)
        if (hrtfs[i] == "moravel_ircam_1050") hrtf_index = static_cast<ALCint>(i);
    if (hrtf_index < 0) {
        state.SkipWithError("the HRTF data set is not in build/hrtf");
        return;
    }
    const ALCint attributes[] = {ALC_FREQUENCY,
                                 RATE,
                                 ALC_HRTF_SOFT,
                                 AL_TRUE,
                                 ALC_MONO_SOURCES,
                                 128,
                                 ALC_STEREO_SOURCES,
                                 32,
                                 ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_HRTF_ID_SOFT,
                                 hrtf_index,
                                 0};
    ALCcontext* context = al.alcCreateContext(device, attributes);
    al.alcMakeContextCurrent(context);
    al.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    al.alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    al.alListenerfv(AL_ORIENTATION, orientation);
    al.alListenerf(AL_GAIN,
                   static_cast<ALfloat>(moravel::MASTER_GAIN * moravel::DEFAULT_MASTER_VOLUME));

    // The shared reverb, as the level's ground chooses it ("indoor" for the crowd's room).
    const ALuint effect = al.gen_effects(1).at(0);
    al.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    const moravel::ReverbProfile& profile = *moravel::find_reverb_profile("indoor");
    for (int i = 0; i < moravel::REVERB_PARAMETER_COUNT; ++i) {
        const auto& parameter = moravel::REVERB_PARAMETERS[static_cast<std::size_t>(i)];
        const double value = profile.values[static_cast<std::size_t>(i)];
        if (parameter.integer)
            al.effecti(effect, parameter.param, static_cast<ALint>(value));
        else
            al.effectf(effect, parameter.param, static_cast<ALfloat>(value));
    }
    const ALuint slot = al.gen_aux_slots(1).at(0);
    al.aux_sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    al.aux_slotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);

    moravel::Point3 player;
    const std::vector<Beacon> beacons = crowd_beacons(player);
    std::vector<ALuint> buffers(beacons.size()), sources(beacons.size());
    al.alGenBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    al.alGenSources(static_cast<ALsizei>(sources.size()), sources.data());
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        const moravel::Pcm pcm = moravel::decode(DATA / "sfx" / (beacons[i].sound + ".wav"), true);
        const auto bytes = pcm.tobytes();
        al.alBufferData(buffers[i], AL_FORMAT_MONO16, bytes.data(),
                        static_cast<ALsizei>(bytes.size()), pcm.sample_rate);
        const ALuint s = sources[i];
        al.alSourcei(s, AL_BUFFER, static_cast<ALint>(buffers[i]));
        al.alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        al.alSourcef(s, AL_REFERENCE_DISTANCE, REFERENCE_DISTANCE);
        al.alSourcef(s, AL_ROLLOFF_FACTOR, ROLLOFF_FACTOR);
        al.alSourcef(s, AL_MAX_DISTANCE, MAX_DISTANCE);
        al.alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
        al.alSourcef(s, AL_GAIN, 1.0f);
        const moravel::Point3 at = moravel::head_to_openal(
            moravel::normalize_to_head(beacons[i].world, player, 90.0, moravel::DISTANCE_SCALE));
        al.alSource3f(s, AL_POSITION, static_cast<ALfloat>(at.x), static_cast<ALfloat>(at.y),
                      static_cast<ALfloat>(at.z));
        al.alSourcei(s, AL_LOOPING, AL_TRUE);
        al.alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
    }
    al.check("setting up the floor's sources");
    auto render = al.alc_extension<LPALCRENDERSAMPLESSOFT>(device, "alcRenderSamplesSOFT");

    const long long frames = static_cast<long long>(SECONDS * fps);
    std::vector<float> block;
    for (auto _ : state) {
        for (ALuint s : sources) al.alSourcePlay(s);
        long long rendered = 0;
        // Frame k renders up to sample round(k * rate / fps), as the simulator does.
        for (long long k = 0; k <= frames; ++k) {
            const long long target = (k * RATE + fps / 2) / fps;
            const int count = static_cast<int>(target - rendered);
            rendered = target;
            if (count <= 0) continue;
            block.resize(static_cast<std::size_t>(count) * 2);
            render(device, block.data(), count);
        }
        benchmark::DoNotOptimize(block.data());
        for (ALuint s : sources) al.alSourceStop(s);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    al.alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    al.alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    al.delete_aux_slots({slot});
    al.delete_effects({effect});
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);
}
BENCHMARK(BM_OpenALFloor)->Arg(120)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
