// How long the whole Windows order takes to fall through with no reader running: what the
// reporter's search costs the frame thread, at most every five seconds, while nothing speaks.
// Run under Wine (or on Windows): build-windows/wine_run.sh build-windows/speech_fallthrough.exe
// Prints each kind's time and the whole search's, first run and then the median and the slowest
// of the runs after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "accessibility/speech.h"

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    using moravel::SpeechStart;
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 21;
    const std::vector<std::string> kinds = moravel::speech_order();
    std::map<std::string, std::vector<double>> per_kind;
    std::vector<double> whole;
    std::string found = "null";
    for (int run = 0; run < runs; ++run) {
        const auto search = std::chrono::steady_clock::now();
        for (const std::string& kind : kinds) {
            if (kind == "null") continue;
            const auto start = std::chrono::steady_clock::now();
            bool created = false;
            try {
                created = moravel::create_speech_kind(kind, SpeechStart::NEVER_START) != nullptr;
            } catch (const std::exception&) {
            }
            per_kind[kind].push_back(milliseconds_since(start));
            if (created) {
                found = kind;
                break;
            }
        }
        whole.push_back(milliseconds_since(search));
    }
    auto report = [](const std::string& what, std::vector<double> times) {
        const double first = times.front();
        times.erase(times.begin());
        std::sort(times.begin(), times.end());
        std::printf("%-10s first %8.3f ms   then median %8.3f ms, slowest %8.3f ms\n", what.c_str(),
                    first, times[times.size() / 2], times.back());
    };
    for (const std::string& kind : kinds) {
        if (per_kind.count(kind) != 0) report(kind, per_kind[kind]);
    }
    report("whole", whole);
    std::printf("speaking at the end: %s (%d runs)\n", found.c_str(), runs);
    return 0;
}
