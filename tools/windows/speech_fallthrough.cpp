// How long the reporter's search for a screen reader takes with none running: what a said line
// costs the frame thread, at most every five seconds, while nothing speaks. Times each kind's
// creation alone too, and the whole order as create_speech goes through it at start-up.
// Run under Wine (or on Windows): build-windows/wine_run.sh build-windows/speech_fallthrough.exe
// Prints the first time, then the median and the slowest of the runs after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "accessibility/speech.h"
#include "shell/console.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const std::string& what, std::vector<double> times) {
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("%-22s first %8.3f ms   then median %8.3f ms, slowest %8.3f ms\n", what.c_str(),
                first, times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
    using moravel::SpeechStart;
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 21;
    const std::vector<std::string> kinds = moravel::speech_order();

    std::map<std::string, std::vector<double>> per_kind;
    std::vector<double> start_up;
    std::vector<double> search;
    std::string chosen;
    for (int run = 0; run < runs; ++run) {
        for (const std::string& kind : kinds) {
            per_kind[kind].push_back(milliseconds([&kind] {
                try {
                    moravel::create_speech_kind(kind, SpeechStart::NEVER_START);
                } catch (const std::exception&) {
                }
            }));
        }
        start_up.push_back(milliseconds([&chosen] { chosen = moravel::create_speech()->name(); }));
    }

    // The game's own search, on a clock that moves five seconds between lines.
    double now = 0.0;
    moravel::Reporter reporter(std::make_unique<moravel::NullSpeech>());
    reporter.out = nullptr;
    moravel::SpeechSearch game_search = moravel::platform_speech_search();
    game_search.now = [&now] { return now; };
    reporter.search_speech_with(game_search);
    for (int run = 0; run < runs; ++run) {
        now += moravel::SPEECH_SEARCH_INTERVAL;
        search.push_back(milliseconds([&reporter] { reporter.say("Main menu"); }));
    }

    for (const std::string& kind : kinds) report("create " + kind, per_kind[kind]);
    report("create_speech (start)", start_up);
    report("search during play", search);
    std::printf("chosen at start-up: %s; speaking after the searches: %s (%d runs)\n",
                chosen.c_str(), reporter.backend().c_str(), runs);
    return 0;
}
