#include "shell/keys_help.h"

#include "input/padmap.h"
#include "util/language.h"

namespace moravel {

namespace {

// A group's sentence from `describe` (an action's keys, empty when none); empty when no entry
// has keys and `skip_unbound` is set. In the player's language.
template <typename Describe>
std::string sentence(const KeyHelpGroup& group, Describe describe, bool skip_unbound) {
    std::string parts;
    for (const KeyHelpEntry& entry : group.entries) {
        std::string keys = describe(entry.action);
        if (keys.empty() && skip_unbound) continue;
        if (!parts.empty()) parts += ", ";
        parts += fill(tr(entry.words), {{"keys", keys.empty() ? tr("no key") : keys}});
    }
    if (parts.empty()) return {};
    // TRANSLATORS: the keys help's sentence for a group; {group}: its name (Walking); {actions}:
    // what each key does, separated by commas (a is your left foot, d is your right).
    return fill(tr("{group}: {actions}."), {{"group", tr(group.name)}, {"actions", parts}});
}

}  // namespace

const std::vector<KeyHelpGroup>& key_help_groups() {
    // The group names and the words are marked for the catalogue, said through `tr`; the table
    // itself stays English, as the README's key table is.
    static const std::vector<KeyHelpGroup> groups = {
        {N_("Walking"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::FOOT_LEFT, N_("{keys} is your left foot"), "left foot"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::FOOT_RIGHT, N_("{keys} is your right"), "right foot"}}},
        {N_("Turning"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::TURN_LEFT, N_("{keys} turns left"), "turn left"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::TURN_RIGHT, N_("{keys} turns right"), "turn right"}}},
        {N_("In play"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::SKIP, N_("{keys} skips narration"), "skip narration"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::PAUSE, N_("{keys} pauses"), "pause menu"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::WHERE, N_("{keys} says where to go"), "where to go"}}},
        {N_("Menus"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::MENU_UP, N_("{keys} moves up"), "previous row"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::MENU_DOWN, N_("{keys} moves down"), "next row"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::MENU_LEFT, N_("{keys} turns a setting down"), "slider down"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::MENU_RIGHT, N_("{keys} turns it up"), "slider up"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::CONFIRM, N_("{keys} selects"), "select"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::CANCEL, N_("{keys} goes back"), "back"}}},
        {N_("Volume"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::VOLUME_UP, N_("{keys} is louder"), "volume up"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::VOLUME_DOWN, N_("{keys} is softer"), "volume down"}}},
        {N_("Review"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::REVIEW_PREVIOUS, N_("{keys} says the previous line"), "the line before"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::REVIEW_NEXT, N_("{keys} the next line"), "the line after"},
          // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
          {Action::REVIEW_NEWEST, N_("{keys} the newest line"), "the newest line"}}},
        {N_("Help"),
         // TRANSLATORS: the keys help; {keys}: the keys bound (a, page up or =).
         {{Action::KEYS_HELP, N_("{keys} says these keys"), "say every key"}}},
    };
    return groups;
}

std::string keys_help(const KeyMap& keys, const PadMap* pad) {
    std::string text;
    for (const KeyHelpGroup& group : key_help_groups()) {
        if (!text.empty()) text += " ";
        text += sentence(
            group,
            [&keys](Action action) {
                return keys.keys_for(action).empty() ? std::string() : keys.describe(action);
            },
            false);
    }
    if (pad == nullptr) return text;
    std::string buttons;
    for (const KeyHelpGroup& group : key_help_groups()) {
        std::string said = sentence(
            group,
            [pad](Action action) {
                return pad->buttons_for(action).empty() ? std::string() : pad->describe(action);
            },
            true);
        if (said.empty()) continue;
        buttons += (buttons.empty() ? "" : " ") + said;
    }
    if (buttons.empty()) return text;
    // TRANSLATORS: {buttons}: the controller's sentences, one a group, as for the keys.
    return text + " " + fill(tr("On the controller: {buttons}"), {{"buttons", buttons}});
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
