// What speech costs the frame loop when the screen reader is not there: one search for a
// speech-dispatcher daemon that is not running (the reporter's search every 5 s while it has only
// the null backend), and one spoken line once the daemon has died, both the first line after the
// death (a send on the dead connection, then one refused reconnection) and every later one (one
// refused reconnection). Wall-clock times; the daemon is one of the benchmark's own.
#include "accessibility/speech.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "support/scoped_env.h"
#include "support/speech_daemon.h"
#include "support/temp_dir.h"

namespace {

using namespace moravel;

void BM_SearchWithNoDaemon(benchmark::State& state) {
    test::TempDir dir;
    // The user's default socket, in a runtime folder where no daemon runs.
    test::ScopedEnv address("SPEECHD_ADDRESS", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(create_speech_kind("speechd", SpeechStart::NEVER_START));
        } catch (const SpeechUnavailable&) {
        }
    }
}

// A backend connected to a daemon that is then stopped.
struct DeadDaemon {
    test::TempDir dir;
    test::SpeechDaemon daemon{dir.path()};
    std::unique_ptr<test::ScopedEnv> address;
    std::unique_ptr<SpeechBackend> speech;

    bool start(benchmark::State& state) {
        if (!daemon.ready()) {
            state.SkipWithError("speech-dispatcher did not start");
            return false;
        }
        address = std::make_unique<test::ScopedEnv>("SPEECHD_ADDRESS", daemon.address());
        speech = create_speech_kind("speechd");
        speech->speak("Heard");
        daemon.stop();
        return true;
    }
};

// Each line needs a daemon started and stopped first: only the line itself is timed.
void BM_FirstLineAfterTheDaemonDied(benchmark::State& state) {
    for (auto _ : state) {
        DeadDaemon dead;
        if (!dead.start(state)) return;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(dead.speech->speak("Nobody hears this", true));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_LineWithADeadDaemon(benchmark::State& state) {
    DeadDaemon dead;
    if (!dead.start(state)) return;
    dead.speech->speak("The first line finds it gone");
    for (auto _ : state) benchmark::DoNotOptimize(dead.speech->speak("Nobody hears this", true));
}

}  // namespace

BENCHMARK(BM_SearchWithNoDaemon)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstLineAfterTheDaemonDied)
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_LineWithADeadDaemon)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
