#include "input/keymap.h"

namespace moravel {

std::string_view action_id(Action action) {
    for (const auto& info : ACTIONS) {
        if (info.action == action) return info.id;
    }
    return {};
}

std::optional<Action> parse_action(std::string_view id) {
    for (const auto& info : ACTIONS) {
        if (info.id == id) return info.action;
    }
    return std::nullopt;
}

}  // namespace moravel
