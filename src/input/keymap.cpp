/*
 * Turns actions into identifiers and back through the ACTIONS table, builds the default keyboard
 * bindings from it, and gives KeyMap its behaviour. Lookups, rebinding, reading and writing are
 * handed to the shared binding-file helpers with BINDINGS_VERSION. load starts from the defaults
 * and lets the file replace them; save goes back to the path load recorded unless given another.
 */
#include "input/keymap.h"

#include <algorithm>

#include "input/binding_file.h"
#include "input/key_names.h"
#include "util/config_file.h"
#include "util/language.h"
#include "util/spoken_list.h"
#include "util/text.h"

namespace moravel {

// A linear scan; the table covers every enumerator, so only a value outside them gives the empty
// view.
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

// --- Keyboard bindings -------------------------------------------------------------------------

Bindings default_bindings() {
    // Each row lands in the slot of its rank, not its place in the table; the ranks run 0 to 24
    // with none repeated, so every slot is filled once. For example turn_left, third in the table
    // with rank 6, comes seventh, after swim and jump.
    Bindings bindings(ACTIONS.size());
    for (const ActionInfo& info : ACTIONS) {
        Binding& binding = bindings.at(static_cast<std::size_t>(info.binding_rank));
        binding.first = info.id;
        for (std::string_view key : info.default_keys) {
            // Empty slots are skipped, so action gets no keys and clap only one.
            if (!key.empty()) binding.second.emplace_back(key);
        }
    }
    return bindings;
}

std::set<std::string> gameplay_actions() {
    std::set<std::string> ids;
    for (const ActionInfo& info : ACTIONS) {
        if (info.gameplay) ids.emplace(info.id);
    }
    return ids;
}

KeyMap::KeyMap() : bindings(default_bindings()) {}

std::filesystem::path KeyMap::default_path() {
    return config_file_path("keys.json");
}

KeyMap KeyMap::load(std::optional<std::filesystem::path> file, bool write_default,
                    const ConfigNote& note) {
    // The constructor's defaults go to read_binding_file as what it falls back on; the path is
    // kept even when reading fails, so a later save writes to the same file.
    KeyMap map;
    map.path = file ? *file : default_path();
    BindingFileRead read =
        read_binding_file(*map.path, BINDINGS_VERSION, map.bindings, write_default, note);
    map.bindings = std::move(read.bindings);
    map.was_reset = read.was_reset;
    return map;
}

std::vector<Action> KeyMap::actions_for(std::string_view key_name) const {
    return actions_bound_to(bindings, key_name);
}

std::vector<std::string> KeyMap::keys_for(std::string_view action) const {
    return names_bound_to(bindings, action);
}

void KeyMap::bind(std::string_view action, const std::vector<std::string>& keys) {
    bind_names(bindings, action, keys);
}

std::string KeyMap::describe(std::string_view action) const {
    std::vector<std::string> keys = keys_for(action);
    // TRANSLATORS: said for an action no key or button does.
    if (keys.empty()) return tr("unbound");
    for (std::string& key : keys) key = spoken_key_name(key);
    return or_list(keys);
}

std::vector<std::pair<std::string, std::vector<std::string>>> KeyMap::conflicts(
    const std::optional<std::set<std::string>>& among) const {
    // Only a missing set means the gameplay actions; an empty set given outright finds no
    // conflicts.
    const std::set<std::string> set = among ? *among : gameplay_actions();
    std::vector<std::pair<std::string, std::vector<std::string>>> by_key;
    for (const auto& [action, keys] : bindings) {
        if (!set.contains(action)) continue;
        for (const auto& key : keys) {
            // Lowered so "A" and "a" count as one key.
            std::string name = lower_text(key);
            auto found = std::find_if(by_key.begin(), by_key.end(),
                                      [&](const auto& entry) { return entry.first == name; });
            // An action listing the same key twice is counted once, so it cannot clash with
            // itself.
            if (found == by_key.end()) {
                by_key.push_back({name, {action}});
            } else if (std::find(found->second.begin(), found->second.end(), action) ==
                       found->second.end()) {
                found->second.push_back(action);
            }
        }
    }
    // Keys held by one action are no conflict. Among pause and cancel the defaults leave one
    // entry, escape with pause then cancel, as pause's rank comes first.
    std::erase_if(by_key, [](const auto& entry) { return entry.second.size() < 2; });
    return by_key;
}

std::string KeyMap::file_text() const {
    return binding_file_text(bindings, BINDINGS_VERSION);
}

std::filesystem::path KeyMap::save(std::optional<std::filesystem::path> file,
                                   const ConfigNote& note) const {
    // An explicit path wins, then the one load recorded, then the default; path itself is not
    // changed.
    const std::filesystem::path target = file ? *file : path ? *path : default_path();
    write_binding_file(target, bindings, BINDINGS_VERSION, "key bindings", note);
    return target;
}

std::optional<std::string> KeyMap::save_quietly(const ConfigNote& note) const {
    return save_bindings_quietly([&] { save(std::nullopt, note); });
}

}  // namespace moravel
