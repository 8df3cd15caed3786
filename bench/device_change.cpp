// The frames around a change of output device, with the campaign's largest level playing: a
// PulseAudio server of the benchmark's own, its sink taken away (headphones unplugged) and
// another given, and the game's frame (the level's update, then keeping the audio) run every
// 8.33 ms throughout, as the program does. Every sound the level declares has its buffer, so all
// of them are decoded again. Counters:
//   longest_frame_ms  the longest frame from the new sink's arrival until the sounds are heard
//                     again (the frame that opens the new device, and the one that makes the
//                     buffers, among them);
//   to_heard_s        seconds from the new sink's arrival until then;
//   buffers           the buffers made again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "audio/bank.h"
#include "audio/engine.h"
#include "game/game.h"
#include "save/progress.h"
#include "support/campaign_levels.h"
#include "support/sound_server.h"
#include "util/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path CAMPAIGN = fs::path(MORAVEL_SOURCE_DIR) / "gamedata";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Frames {
    moravel::Game& game;
    moravel::AudioEngine& engine;
    double level_start = seconds_now();
    // One frame; its length in seconds and whether the device was replaced in it.
    std::pair<double, bool> run() {
        const double started = seconds_now();
        game.update(started - level_start);
        const bool replaced = engine.keep_audio(started);
        const double took = seconds_now() - started;
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::max(0.0, 1.0 / 120.0 - took)));
        return {took, replaced};
    }
};

void BM_DeviceChange(benchmark::State& state) {
    if (!fs::is_directory(CAMPAIGN / "mv1" / "ambience")) {
        state.SkipWithError("the campaign's sounds are not built (target content)");
        return;
    }
    const fs::path root =
        fs::temp_directory_path() / ("moravel-bench-device-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    moravel::test::PrivateSoundServer server(root);
    // pactl and OpenAL Soft's pulse backend find the private server through these.
    ::setenv("XDG_RUNTIME_DIR", server.runtime().string().c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + server.socket()).c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "pulse", 1);
    if (!server.ready()) {
        state.SkipWithError("the private PulseAudio server did not start");
        return;
    }
    moravel::set_writable_root(root / "home");
    moravel::AudioEngineOptions options;
    options.hrtf_dir = HRTF;
    options.audio_config = root / "home" / "audio.json";
    auto engine = std::make_unique<moravel::AudioEngine>(options);
    engine->open();
    moravel::GameProgress progress(root / "home");
    moravel::RandomSource random(7);
    auto game = std::make_unique<moravel::Game>(*engine, CAMPAIGN, &progress, &random);
    game->load(moravel::test::largest_level(CAMPAIGN), 0.0);
    game->bank()->preload_all();
    Frames frames{*game, *engine};

    double longest = 0.0, to_heard = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) frames.run();
        server.pactl({"unload-module", "module-null-sink"});
        while (!engine->device_lost()) frames.run();
        for (int i = 0; i < 30; ++i) frames.run();
        server.pactl({"load-module", "module-null-sink", "sink_name=second"});
        const double arrived = seconds_now();
        for (bool replaced = false; !replaced && seconds_now() - arrived < 10.0;) {
            const auto [took, done] = frames.run();
            longest = std::max(longest, took);
            replaced = done;
        }
        to_heard = seconds_now() - arrived;
        state.SetIterationTime(to_heard);
    }
    state.counters["longest_frame_ms"] = longest * 1000.0;
    state.counters["to_heard_s"] = to_heard;
    state.counters["buffers"] = static_cast<double>(engine->cached_buffer_count());
    state.counters["lost"] = engine->device_lost() ? 1 : 0;
    game.reset();
    engine->close();
    moravel::set_writable_root(std::nullopt);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_DeviceChange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
