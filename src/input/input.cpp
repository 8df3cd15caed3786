/*
 * Appends one event per action; the tracking overload updates the held set before appending, so
 * the set agrees with every down and up handed out.
 */
#include "input/input.h"

namespace moravel {

void add_events(const std::vector<Action>& actions, bool down, double time,
                std::vector<InputEvent>& out) {
    for (const Action action : actions) out.push_back({action, down, time});
}

void add_events(const std::vector<Action>& actions, bool down, double time, HeldActions& held,
                std::vector<InputEvent>& out) {
    for (const Action action : actions) {
        if (down) {
            held.insert(action);
        } else {
            held.erase(action);
        }
    }
    add_events(actions, down, time, out);
}

void release_held(HeldActions& held, double time, std::vector<InputEvent>& out) {
    // The held set is copied into a vector first, because the tracking overload erases from `held`
    // while it walks the list.
    add_events({held.begin(), held.end()}, false, time, held, out);
}

}  // namespace moravel
