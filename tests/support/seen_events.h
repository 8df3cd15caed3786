// Input events with their time stamps dropped, for tests that check which actions came and in
// what order: `strip` keeps each event's action and phase ("down" or "up").
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "input/input.h"

namespace moravel::test {

struct Seen {
    std::string action;
    std::string phase;
    bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << seen.action << ' ' << seen.phase;
}

inline std::vector<Seen> strip(const std::vector<InputEvent>& events) {
    std::vector<Seen> out;
    for (const auto& event : events)
        out.push_back({std::string(action_id(event.action)), event.down ? "down" : "up"});
    return out;
}

}  // namespace moravel::test
