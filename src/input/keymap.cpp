#include "input/keymap.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/config_file.h"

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

// --- Keyboard bindings -------------------------------------------------------------------------

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

std::string element_text(const nlohmann::json& value) {
    return lower(value.is_string() ? value.get<std::string>() : value.dump());
}

bool version_matches(const nlohmann::json& root) {
    auto found = root.find(VERSION_KEY);
    if (found == root.end() || !found->is_number()) return false;
    double version = found->get<double>();
    return std::isfinite(version) && std::trunc(version) == BINDINGS_VERSION;
}

}  // namespace

Bindings default_bindings() {
    Bindings bindings(ACTIONS.size());
    for (const ActionInfo& info : ACTIONS) {
        Binding& binding = bindings.at(static_cast<std::size_t>(info.binding_rank));
        binding.first = info.id;
        for (std::string_view key : info.default_keys) {
            if (!key.empty()) binding.second.emplace_back(key);
        }
    }
    return bindings;
}

std::set<std::string> gameplay_actions() {
    return {"foot_left", "foot_right", "turn_left", "turn_right", "hand_left", "hand_right",
            "clap",      "jump",       "swim",      "action",     "skip",      "cancel"};
}

KeyMap::KeyMap() : bindings(default_bindings()) {}

std::filesystem::path KeyMap::default_path() {
    return config_file_path("keys.json");
}

KeyMap KeyMap::load(std::optional<std::filesystem::path> file, bool write_default,
                    const ConfigNote& note) {
    KeyMap map;
    map.path = file ? *file : default_path();
    const ConfigRead read = read_config_file(*map.path, note);
    if (read.status == ConfigStatus::MISSING) {
        if (write_default) map.save_quietly(note);
        return map;
    }
    // The player's broken edit stays on disk.
    if (!read.object()) return map;
    if (!version_matches(read.value)) {
        map.was_reset = true;
        map.save_quietly(note);
        return map;
    }
    for (const auto& [key, value] : read.value.items()) {
        if (key == VERSION_KEY || !value.is_array()) continue;
        std::vector<std::string> keys;
        for (const auto& element : value) keys.push_back(element_text(element));
        map.bind(key, keys);
    }
    return map;
}

std::vector<std::string> KeyMap::actions_for(std::string_view key_name) const {
    std::string wanted = lower(key_name);
    std::vector<std::string> actions;
    for (const auto& [action, keys] : bindings) {
        for (const auto& key : keys) {
            if (lower(key) == wanted) {
                actions.push_back(action);
                break;
            }
        }
    }
    return actions;
}

std::vector<std::string> KeyMap::keys_for(std::string_view action) const {
    for (const auto& [id, keys] : bindings) {
        if (id == action) return keys;
    }
    return {};
}

void KeyMap::bind(std::string_view action, const std::vector<std::string>& keys) {
    std::vector<std::string> lowered;
    for (const auto& key : keys) lowered.push_back(lower(key));
    for (auto& [id, bound] : bindings) {
        if (id == action) {
            bound = std::move(lowered);
            return;
        }
    }
    bindings.emplace_back(std::string(action), std::move(lowered));
}

std::string KeyMap::describe(std::string_view action) const {
    auto keys = keys_for(action);
    if (keys.empty()) return "unbound";
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? " or " : "") + keys[i];
    return text;
}

std::vector<std::pair<std::string, std::vector<std::string>>> KeyMap::conflicts(
    const std::optional<std::set<std::string>>& among) const {
    const std::set<std::string> set = among ? *among : gameplay_actions();
    std::vector<std::pair<std::string, std::vector<std::string>>> by_key;
    for (const auto& [action, keys] : bindings) {
        if (!set.contains(action)) continue;
        for (const auto& key : keys) {
            std::string name = lower(key);
            auto found = std::find_if(by_key.begin(), by_key.end(),
                                      [&](const auto& entry) { return entry.first == name; });
            if (found == by_key.end()) {
                by_key.push_back({name, {action}});
            } else if (std::find(found->second.begin(), found->second.end(), action) ==
                       found->second.end()) {
                found->second.push_back(action);
            }
        }
    }
    std::erase_if(by_key, [](const auto& entry) { return entry.second.size() < 2; });
    return by_key;
}

std::string KeyMap::file_text() const {
    nlohmann::json root = nlohmann::json::object();
    root[std::string(VERSION_KEY)] = BINDINGS_VERSION;
    for (const auto& [action, keys] : bindings) root[action] = keys;
    return config_text(root);
}

std::filesystem::path KeyMap::save(std::optional<std::filesystem::path> file,
                                   const ConfigNote& note) const {
    std::filesystem::path target = file ? *file : path ? *path : default_path();
    if (!write_config_file(target, file_text(), note)) {
        throw std::runtime_error("input/output error writing the key bindings " + target.string());
    }
    return target;
}

bool KeyMap::save_quietly(const ConfigNote& note) const {
    try {
        save(std::nullopt, note);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace moravel
