#include "input/input.h"

namespace moravel {

void add_events(const std::vector<std::string>& actions, bool down, double time,
                std::vector<InputEvent>& out) {
    for (const std::string& id : actions) {
        if (const auto action = parse_action(id)) out.push_back({*action, down, time});
    }
}

}  // namespace moravel
