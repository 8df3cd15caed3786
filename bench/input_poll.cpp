// The cost of one InputSource::poll on SDL's real queue (dummy video driver, no controller):
// with nothing pending, and with 64 key events pending (32 presses and releases of a bound key,
// each giving one action). The frame loop polls up to 120 times a second, so a poll must cost
// next to nothing against an 8.3 ms frame. Times are per poll.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "input/source.h"

namespace {

using namespace moravel;

struct Fixture {
    Fixture() { setenv("SDL_VIDEODRIVER", "dummy", 0); }
    SystemClock clock;
    KeyMap keymap;
    PadMap padmap;
    InputSource source{keymap, padmap, clock};
};

void push_keys(int count) {
    SDL_Event event{};
    event.key.keysym.sym = SDLK_a;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    for (int i = 0; i < count; ++i) {
        const bool down = i % 2 == 0;
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    }
}

void BM_PollEmpty(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        auto events = fixture.source.poll();
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_PollEmpty);

void BM_Poll64Keys(benchmark::State& state) {
    Fixture fixture;
    std::size_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        push_keys(64);
        state.ResumeTiming();
        auto events = fixture.source.poll();
        total += events.size();
        benchmark::DoNotOptimize(events);
    }
    if (total != 64 * static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a poll did not return the 64 events pushed");
    }
}
BENCHMARK(BM_Poll64Keys);

}  // namespace

BENCHMARK_MAIN();
