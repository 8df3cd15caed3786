// Every key on request: the bindings of every action the player uses, grouped (walking, turning,
// play, menus, volume, review, help) and said in the greeting's words ("a is your left foot").
// One table is the source of what the keys action says and of the README's key table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "input/keymap.h"

namespace moravel {

class PadMap;

// What an action does, said after its keys: "{keys} is your left foot", the keys in place of
// "{keys}" (English, said through `tr`); and in the README's table, `does`.
struct KeyHelpEntry {
    Action action;
    std::string_view words;
    std::string_view does;
};

struct KeyHelpGroup {
    std::string_view name;
    std::vector<KeyHelpEntry> entries;
};

// The groups in the order they are said.
const std::vector<KeyHelpGroup>& key_help_groups();

// One sentence a group: "Walking: a is your left foot, d is your right." An action without keys
// is said as "no key". With a controller's bindings, a last sentence says its buttons the same
// way ("On the controller: ..."), leaving out the actions without buttons.
std::string keys_help(const KeyMap& keys, const PadMap* pad = nullptr);

// The README's key table: a Markdown table, one row an action, with the keys and buttons.
std::vector<std::string> keys_table(const KeyMap& keys, const PadMap& pad);

}  // namespace moravel
