// How many times faster than real time the simulator plays the fixture level "crowd" (fifty
// looping beacons placed around the player), audio rendered through the HRTF included, while
// the player turns and walks. The counter x_realtime is simulated seconds per wall-clock second.
#include "sim/sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
constexpr double SECONDS = 60.0;

void BM_SimulateCrowd(benchmark::State& state) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    std::filesystem::path script =
        std::filesystem::temp_directory_path() / "moravel-bench-sim-script.txt";
    {
        std::ofstream out(script);
        out << "0.5 turn_left\n2.0 turn_left up\n";
        for (int i = 0; i < 12; ++i) {
            out << 2.5 + 0.5 * i << (i % 2 ? " foot_right\n" : " foot_left\n");
        }
    }
    moravel::SimOptions options;
    options.level = "crowd";
    options.data = DATA;
    options.hrtf_dir = std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";
    options.until = SECONDS;
    options.script = script;
    options.fps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::ostringstream trace, err;
        int code = moravel::run_simulation(options, trace, err);
        if (code != 0) {
            state.SkipWithError(("simulation failed: " + err.str()).c_str());
            break;
        }
        benchmark::DoNotOptimize(trace.str().size());
    }
    state.counters["x_realtime"] = benchmark::Counter(
        SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(script);
}
BENCHMARK(BM_SimulateCrowd)->Arg(120)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
