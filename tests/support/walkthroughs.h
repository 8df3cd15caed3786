// The campaign's walkthroughs (content/walkthroughs): the campaign list of attempts, and each
// walkthrough's timed actions put on the simulator's frame grid. Times are seconds; a walkthrough's
// times count from its level's start, 120 frames a second.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace moravel::test {

inline const std::filesystem::path WALKTHROUGHS =
    std::filesystem::path(MORAVEL_SOURCE_DIR) / "content" / "walkthroughs";
inline constexpr int WALKTHROUGH_FPS = 120;

// One line of the campaign list: an attempt at a level and how it must end.
struct Attempt {
    std::string level;
    std::string walkthrough;
    std::string outcome;
    std::string next;  // "-" for none
};

inline std::vector<Attempt> read_campaign() {
    std::ifstream in(WALKTHROUGHS / "campaign.txt");
    std::vector<Attempt> attempts;
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        Attempt a;
        if (fields >> a.level >> a.walkthrough >> a.outcome >> a.next) attempts.push_back(a);
    }
    return attempts;
}

// Script times in frames of the run: an event at time t fires in the first frame at or after it.
inline long long frame_of(double seconds) {
    return static_cast<long long>(std::ceil(seconds * WALKTHROUGH_FPS - 1e-6));
}

struct Event {
    long long frame;
    std::string rest;  // action and phase
};

inline std::vector<Event> read_walkthrough(const std::string& name) {
    std::ifstream in(WALKTHROUGHS / name);
    EXPECT_TRUE(in.good()) << "cannot read walkthrough " << name;
    std::vector<Event> events;
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        double time = 0;
        if (!(fields >> time)) continue;
        std::string rest, word;
        while (fields >> word) rest += " " + word;
        events.push_back({frame_of(time), rest});
    }
    return events;
}

// Writes events shifted by `offset` frames, each at the exact run time of its frame.
inline void write_events(std::ostream& out, const std::vector<Event>& events, long long offset) {
    char time[64];
    for (const Event& e : events) {
        std::snprintf(time, sizeof time, "%.17g",
                      static_cast<double>(e.frame + offset) / WALKTHROUGH_FPS);
        out << time << e.rest << '\n';
    }
}

}  // namespace moravel::test
