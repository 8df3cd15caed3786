// Voices at scale, on the loopback engine with the game's HRTF data set: generated levels of 100,
// 1,000 and 10,000 placed looping sounds with distinct names around a walking player, one
// simulated second per iteration (120 frames, each the game's frame update and then the render
// of its 1/120 s), against the floor: 64 looping sounds, all heard, rendered in the same blocks.
// Counters (CPU time on this thread):
//   render_x_floor  the render's cost per simulated second over the floor's;
//   frame_budget    the whole frame update (agents, player, listener, voices) over 8.33 ms;
//   voices_budget   the engine's part alone (re-placing and ranking every voice) over 8.33 ms.
// BM_ColdLoad times a level's first load (the game driver's load into a fresh engine, decoding
// every sound its playlists declare) on one thread and on one worker per core, for the largest
// campaign level and a fixture of 200 sounds; `x_serial` is the time over the serial time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "audio/engine.h"
#include "game/game.h"
#include "play/frame.h"
#include "save/progress.h"
#include "support/campaign_levels.h"
#include "support/crowd_level.h"
#include "util/paths.h"
#include "util/settings.h"
#include "world/level.h"

namespace {

namespace fs = std::filesystem;

constexpr int FPS = 120;
constexpr double FRAME_BUDGET = 1.0 / FPS;
constexpr int RATE = 44100;
const fs::path SAMPLE = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata" / "sfx" / "crowd0.wav";
const fs::path CAMPAIGN = fs::path(MORAVEL_SOURCE_DIR) / "gamedata";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A folder of its own for one benchmark, removed at the end.
struct Scratch {
    fs::path root;
    explicit Scratch(const std::string& tag) {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        root = fs::temp_directory_path() /
               ("moravel-bench-voices-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        moravel::set_writable_root(root / "home");
    }
    ~Scratch() {
        moravel::set_writable_root(std::nullopt);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::unique_ptr<moravel::AudioEngine> engine(unsigned decode_threads = 0) const {
        moravel::AudioEngineOptions options;
        options.hrtf_dir = HRTF;
        options.audio_config = root / "home" / "audio.json";
        options.decode_threads = decode_threads;
        auto made = std::make_unique<moravel::AudioEngine>(options);
        made->open(/*hrtf_required=*/true, /*loopback=*/true);
        return made;
    }
};

// Renders one simulated second in the frame blocks the simulator uses; returns the CPU time.
double render_second(moravel::AudioEngine& engine, const std::function<void(int)>& each_frame) {
    long long rendered = 0;
    double cpu = 0.0;
    for (int k = 1; k <= FPS; ++k) {
        if (each_frame) each_frame(k);
        const long long target = (k * static_cast<long long>(RATE) + FPS / 2) / FPS;
        const double started = thread_seconds();
        benchmark::DoNotOptimize(engine.render(static_cast<int>(target - rendered)));
        cpu += thread_seconds() - started;
        rendered = target;
    }
    return cpu;
}

// The floor: 64 looping spatialised sounds, all heard, around the listener: CPU seconds of
// rendering per simulated second, measured once over ten seconds.
double floor_cost() {
    static const double cost = [] {
        Scratch scratch("floor");
        auto engine = scratch.engine();
        engine->set_listener(0, 0, 90);
        std::vector<std::unique_ptr<moravel::Sound>> sounds;
        for (int i = 0; i < moravel::DEFAULT_VOICES; ++i) {
            const fs::path file = scratch.root / ("floor" + std::to_string(i) + ".wav");
            fs::copy_file(SAMPLE, file);
            sounds.push_back(engine->load(
                {"floor" + std::to_string(i), file.string(), true, false, false, std::nullopt}));
            sounds.back()->set_looping(true);
            sounds.back()->set_planar(40.0 * (i % 8 - 4), 40.0 * (i / 8 - 4));
            sounds.back()->play();
        }
        double cpu = 0.0;
        for (int second = 0; second < 10; ++second) cpu += render_second(*engine, nullptr);
        for (auto& sound : sounds) sound->stop();
        engine->close();
        return cpu / 10.0;
    }();
    return cost;
}

// The input of frame k: a foot every half second, alternating; a quarter turn every eight.
// `held` follows it as an input's held actions would.
std::vector<moravel::InputEvent> frame_events(long long k, moravel::HeldActions& held) {
    std::vector<moravel::InputEvent> events;
    const double now = static_cast<double>(k) / FPS;
    if (k % (FPS / 2) == 0) {
        const moravel::Action foot =
            (k / (FPS / 2)) % 2 == 0 ? moravel::Action::FOOT_LEFT : moravel::Action::FOOT_RIGHT;
        moravel::add_events({foot}, true, now, held, events);
        moravel::add_events({foot}, false, now, held, events);
    }
    if (k % (8 * FPS) == 3)
        moravel::add_events({moravel::Action::TURN_LEFT}, true, now, held, events);
    if (k % (8 * FPS) == 3 + FPS / 2)
        moravel::add_events({moravel::Action::TURN_LEFT}, false, now, held, events);
    return events;
}

void BM_CrowdSecond(benchmark::State& state) {
    const int sounds = static_cast<int>(state.range(0));
    const double floor = floor_cost();
    Scratch scratch("crowd");
    moravel::test::write_crowd_level(scratch.root / "data", "crowd", sounds, SAMPLE);
    auto engine = scratch.engine();
    moravel::Settings settings(scratch.root / "home" / "settings.json");
    moravel::GameProgress progress(scratch.root / "home");
    moravel::RandomSource random(7);
    auto game = std::make_unique<moravel::Game>(*engine, scratch.root / "data", &progress, &random);
    moravel::PlayFrame frame(*game, settings);
    moravel::HeldActions held;
    game->load("crowd", 0.0);

    long long k = 0;
    double render_cpu = 0.0, frame_cpu = 0.0, voices_cpu = 0.0;
    long long seconds = 0;
    for (auto _ : state) {
        render_cpu += render_second(*engine, [&](int) {
            const double started = thread_seconds();
            const auto events = frame_events(k, held);
            frame.run(events, k == 0 ? 0.0 : FRAME_BUDGET, static_cast<double>(k) / FPS, {},
                      moravel::turn_controls(held));
            const double updated = thread_seconds();
            // The engine's own share, timed again on its own with nothing changed since.
            const auto& live = game->bank()->live_sounds();
            engine->update_positions(std::span<moravel::Sound* const>(live.data(), live.size()));
            voices_cpu += thread_seconds() - updated;
            frame_cpu += updated - started;
            ++k;
        });
        ++seconds;
    }
    state.counters["sounds"] = sounds;
    state.counters["heard"] = static_cast<double>(engine->voices().real_count());
    state.counters["render_x_floor"] = render_cpu / static_cast<double>(seconds) / floor;
    state.counters["frame_budget"] = frame_cpu / static_cast<double>(k) / FRAME_BUDGET;
    state.counters["voices_budget"] = voices_cpu / static_cast<double>(k) / FRAME_BUDGET;
    game.reset();
    engine->close();
}
BENCHMARK(BM_CrowdSecond)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

// Times the first load of `stem` from `data` into a fresh engine with `threads` decoders.
void time_cold_loads(benchmark::State& state, const fs::path& data, const std::string& stem,
                     unsigned threads) {
    Scratch scratch("load");
    moravel::GameProgress progress(scratch.root / "home");
    moravel::RandomSource random(7);
    double wall = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = scratch.engine(threads);
        auto game = std::make_unique<moravel::Game>(*engine, data, &progress, &random);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        game->load(stem, 0.0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        state.counters["sounds"] = static_cast<double>(game->bank()->count());
        state.counters["buffers"] = static_cast<double>(engine->cached_buffer_count());
        game.reset();
        engine->close();
        state.ResumeTiming();
    }
    static std::map<std::string, double> serial;
    const double mean = wall / static_cast<double>(state.iterations());
    if (threads == 1) serial[stem] = mean;
    if (serial.count(stem) > 0) state.counters["x_serial"] = mean / serial[stem];
    state.counters["workers"] = threads;
}

void BM_ColdLoadCampaign(benchmark::State& state) {
    if (!fs::is_directory(CAMPAIGN / "mv1" / "ambience")) {
        state.SkipWithError("the campaign's sounds are not built (target content)");
        return;
    }
    time_cold_loads(state, CAMPAIGN, moravel::test::largest_level(CAMPAIGN),
                    static_cast<unsigned>(state.range(0)));
}
// 1: one thread; 0: one worker per core.
BENCHMARK(BM_ColdLoadCampaign)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 sounds of distinct names, each its own copy of one of the campaign's atmospheres (AAC).
void BM_ColdLoadFixture(benchmark::State& state) {
    static Scratch fixture("fixture");
    static const bool written = [] {
        fs::path sample;
        for (const auto& entry : fs::directory_iterator(CAMPAIGN / "mv1" / "ambience"))
            if (sample.empty() || entry.path() < sample) sample = entry.path();
        if (sample.empty()) return false;
        moravel::test::write_crowd_level(fixture.root / "data", "fixture200", 200, sample);
        return true;
    }();
    if (!written) {
        state.SkipWithError("the campaign's sounds are not built (target content)");
        return;
    }
    time_cold_loads(state, fixture.root / "data", "fixture200",
                    static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_ColdLoadFixture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
