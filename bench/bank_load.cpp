// Time to fill a level's sound bank from a playlist of 100 sounds: reading the playlists
// only, then making every sound cold (each file decoded into a new buffer) and warm (the
// engine's buffer cache already holds them, as on a level restart).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "audio/engine.h"

namespace {

namespace fs = std::filesystem;
using moravel::AudioEngine;
using moravel::AudioEngineOptions;
using moravel::SoundBank;

constexpr int LEVEL_SOUNDS = 40;
constexpr int BANK_SOUNDS = 30;  // in each of two shared footstep banks

fs::path make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "moravel-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temporary folder");
    return buffer.data();
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string sound_form(const std::string& folder, const std::string& name, bool spatialized) {
    return "  (sound (spatialized " + std::string(spatialized ? "true" : "false") +
           ") (bundle (path \"" + folder + "\") (name \"" + name + "\")))\n";
}

// A game data tree whose level "mv1_1" declares 40 sounds and includes two footstep banks of
// 30 each: 100 sounds, every one its own copy of a short stereo AAC file, half of them
// spatialised (down-mixed to one channel when decoded).
struct BenchData {
    fs::path root = make_temp_dir();
    fs::path config = root / "config";

    BenchData() {
        const fs::path sample = fs::path(MORAVEL_FIXTURES) / "audio" / "bank" / "tick.m4a";
        auto bank = [&](const std::string& stem, const std::string& folder, int count,
                        const std::string& extra) {
            std::string text = "(playlist (name \"" + stem + "\")\n" + extra;
            for (int i = 0; i < count; ++i) {
                std::string name = folder.substr(folder.rfind('/') + 1) + "_" + std::to_string(i);
                fs::create_directories(root / folder);
                fs::copy_file(sample, root / folder / (name + ".m4a"));
                text += sound_form(folder, name, i % 2 == 0);
            }
            write_text(moravel::default_playlist_dir(root) / (stem + ".OrbPlayListModel#0.sexp"),
                       text + ")\n");
        };
        bank("_footsteps_stone", "shared/stone", BANK_SOUNDS, "");
        bank("_footsteps_grass", "shared/grass", BANK_SOUNDS, "");
        bank("mv1_1", "mv1/level", LEVEL_SOUNDS,
             "  (playlist (name \"_footsteps_stone.OrbPlayListModel#0\"))\n"
             "  (playlist (name \"_footsteps_grass.OrbPlayListModel#0\"))\n");
    }
    ~BenchData() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::unique_ptr<AudioEngine> open_engine() const {
        AudioEngineOptions options;
        options.hrtf_dir = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
        options.audio_config = config / "audio.json";
        auto engine = std::make_unique<AudioEngine>(options);
        engine->open(/*hrtf_required=*/true, /*loopback=*/true);
        return engine;
    }
};

BenchData& data() {
    static BenchData instance;
    return instance;
}

// Fills a fresh bank and makes all its sounds; returns how many.
std::size_t fill_bank(AudioEngine& engine) {
    SoundBank bank(engine, data().root);
    if (bank.load_playlist("mv1_1") != 100) throw std::runtime_error("the playlist lost sounds");
    return bank.preload_all();
}

void BM_PlaylistOnly(benchmark::State& state) {
    auto engine = data().open_engine();
    for (auto _ : state) {
        SoundBank bank(*engine, data().root);
        benchmark::DoNotOptimize(bank.load_playlist("mv1_1"));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// Every iteration opens a new engine (untimed), so every file is decoded and buffered anew.
void BM_LoadCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = data().open_engine();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fill_bank(*engine));
        state.PauseTiming();
        engine->close();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// One engine whose buffer cache was filled beforehand: only parsing and making sounds.
void BM_LoadWarm(benchmark::State& state) {
    auto engine = data().open_engine();
    fill_bank(*engine);
    for (auto _ : state) benchmark::DoNotOptimize(fill_bank(*engine));
    state.SetItemsProcessed(state.iterations() * 100);
}

BENCHMARK(BM_PlaylistOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
