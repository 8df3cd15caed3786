#include "shell/keys_help.h"

#include "input/padmap.h"

namespace moravel {

namespace {

std::string fill(std::string_view words, const std::string& keys) {
    std::string text(words);
    const auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, keys);
    return text;
}

// A group's sentence from `describe` (an action's keys, empty when none); empty when no entry
// has keys and `skip_unbound` is set.
template <typename Describe>
std::string sentence(const KeyHelpGroup& group, Describe describe, bool skip_unbound) {
    std::string parts;
    for (const KeyHelpEntry& entry : group.entries) {
        std::string keys = describe(entry.action);
        if (keys.empty() && skip_unbound) continue;
        if (!parts.empty()) parts += ", ";
        parts += fill(entry.words, keys.empty() ? "no key" : keys);
    }
    return parts.empty() ? std::string() : std::string(group.name) + ": " + parts + ".";
}

std::string bound(const std::string& described) {
    return described == "unbound" ? std::string() : described;
}

}  // namespace

const std::vector<KeyHelpGroup>& key_help_groups() {
    static const std::vector<KeyHelpGroup> groups = {
        {"Walking",
         {{Action::FOOT_LEFT, "{} is your left foot", "left foot"},
          {Action::FOOT_RIGHT, "{} is your right", "right foot"}}},
        {"Turning",
         {{Action::TURN_LEFT, "{} turns left", "turn left"},
          {Action::TURN_RIGHT, "{} turns right", "turn right"}}},
        {"In play",
         {{Action::SKIP, "{} skips narration", "skip narration"},
          {Action::PAUSE, "{} pauses", "pause menu"},
          {Action::WHERE, "{} says where to go", "where to go"}}},
        {"Menus",
         {{Action::MENU_UP, "{} moves up", "previous row"},
          {Action::MENU_DOWN, "{} moves down", "next row"},
          {Action::MENU_LEFT, "{} turns a setting down", "slider down"},
          {Action::MENU_RIGHT, "{} turns it up", "slider up"},
          {Action::CONFIRM, "{} selects", "select"},
          {Action::CANCEL, "{} goes back", "back"}}},
        {"Volume",
         {{Action::VOLUME_UP, "{} is louder", "volume up"},
          {Action::VOLUME_DOWN, "{} is softer", "volume down"}}},
        {"Review",
         {{Action::REVIEW_PREVIOUS, "{} says the previous line", "the line before"},
          {Action::REVIEW_NEXT, "{} the next line", "the line after"},
          {Action::REVIEW_NEWEST, "{} the newest line", "the newest line"}}},
        {"Help", {{Action::KEYS_HELP, "{} says these keys", "say every key"}}},
    };
    return groups;
}

std::string keys_help(const KeyMap& keys, const PadMap* pad) {
    std::string text;
    for (const KeyHelpGroup& group : key_help_groups()) {
        if (!text.empty()) text += " ";
        text += sentence(
            group, [&keys](Action action) { return bound(keys.describe(action)); }, false);
    }
    if (pad == nullptr) return text;
    std::string buttons;
    for (const KeyHelpGroup& group : key_help_groups()) {
        std::string said = sentence(
            group, [pad](Action action) { return bound(pad->describe(action)); }, true);
        if (said.empty()) continue;
        buttons += (buttons.empty() ? "" : " ") + said;
    }
    return buttons.empty() ? text : text + " On the controller: " + buttons;
}

std::vector<std::string> keys_table(const KeyMap& keys, const PadMap& pad) {
    std::vector<std::string> lines = {"| group | keys | controller | does |", "|---|---|---|---|"};
    for (const KeyHelpGroup& group : key_help_groups()) {
        for (const KeyHelpEntry& entry : group.entries) {
            const bool turn =
                entry.action == Action::TURN_LEFT || entry.action == Action::TURN_RIGHT;
            std::string buttons = turn ? "right stick" : pad.describe(entry.action);
            lines.push_back("| " + std::string(group.name) + " | `" + keys.describe(entry.action) +
                            "` | " + buttons + " | " + std::string(entry.does) + " |");
        }
    }
    return lines;
}

}  // namespace moravel
