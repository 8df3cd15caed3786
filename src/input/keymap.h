// The action vocabulary: everything the player can ask for, each action with the lower-case
// identifier that files store and input events carry; and the keyboard bindings, a rebindable
// map from actions to SDL key names (lower case), kept in config/keys.json. Gameplay, the frame
// loop and the menus deal only in actions, never in keys. A KeyMap owns its bindings; its file
// belongs to the player.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/config_file.h"

namespace moravel {

enum class Action {
    FOOT_LEFT,
    FOOT_RIGHT,
    TURN_LEFT,
    TURN_RIGHT,
    HAND_LEFT,
    HAND_RIGHT,
    CLAP,
    JUMP,
    SWIM,
    ACTION,
    PAUSE,
    CONFIRM,
    CANCEL,
    MENU_UP,
    MENU_DOWN,
    MENU_LEFT,
    MENU_RIGHT,
    SKIP,
    VOLUME_UP,
    VOLUME_DOWN,
};

struct ActionInfo {
    Action action;
    std::string_view id;
};

// Every action with its identifier, in declaration order: the one table of the vocabulary.
inline constexpr std::array<ActionInfo, 20> ACTIONS = {{
    {Action::FOOT_LEFT, "foot_left"},
    {Action::FOOT_RIGHT, "foot_right"},
    {Action::TURN_LEFT, "turn_left"},
    {Action::TURN_RIGHT, "turn_right"},
    {Action::HAND_LEFT, "hand_left"},
    {Action::HAND_RIGHT, "hand_right"},
    {Action::CLAP, "clap"},
    {Action::JUMP, "jump"},
    {Action::SWIM, "swim"},
    {Action::ACTION, "action"},
    {Action::PAUSE, "pause"},
    {Action::CONFIRM, "confirm"},
    {Action::CANCEL, "cancel"},
    {Action::MENU_UP, "menu_up"},
    {Action::MENU_DOWN, "menu_down"},
    {Action::MENU_LEFT, "menu_left"},
    {Action::MENU_RIGHT, "menu_right"},
    {Action::SKIP, "skip"},
    {Action::VOLUME_UP, "volume_up"},
    {Action::VOLUME_DOWN, "volume_down"},
}};

// The identifier of an action ("foot_left").
std::string_view action_id(Action action);
// The action of an identifier, compared exactly; nothing for text outside the vocabulary.
std::optional<Action> parse_action(std::string_view id);

// --- Keyboard bindings -----------------------------------------------------------------------

inline constexpr int BINDINGS_VERSION = 3;
inline constexpr std::string_view VERSION_KEY = "_version";

// An action identifier with its keys, in order.
using Binding = std::pair<std::string, std::vector<std::string>>;
using Bindings = std::vector<Binding>;

// The default keys of every action, in table order. A fresh copy each call.
Bindings default_bindings();

// The twelve gameplay actions among which a shared key counts as a clash.
std::set<std::string> gameplay_actions();

class KeyMap {
  public:
    // The defaults, with no file.
    KeyMap();

    // Reads the file (default: config/keys.json). A missing file gives the defaults, written
    // out when `write_default`; an unreadable or malformed one gives the defaults and is left
    // alone; one of another version is replaced by the defaults and `was_reset` is set. Reads
    // and writes that fail are told to `note`.
    static KeyMap load(std::optional<std::filesystem::path> path = std::nullopt,
                       bool write_default = true, const ConfigNote& note = {});
    // config/keys.json under the writable root; creates the config folder when it can.
    static std::filesystem::path default_path();

    // Identifiers of the actions bound to the key, compared without regard to case, in
    // bindings order.
    std::vector<std::string> actions_for(std::string_view key_name) const;
    std::vector<std::string> keys_for(std::string_view action) const;
    std::vector<std::string> keys_for(Action action) const { return keys_for(action_id(action)); }
    // Replaces the action's keys (lower-cased). Does not save.
    void bind(std::string_view action, const std::vector<std::string>& keys);
    void bind(Action action, const std::vector<std::string>& keys) {
        bind(action_id(action), keys);
    }
    // The keys joined by " or ", or "unbound".
    std::string describe(std::string_view action) const;
    std::string describe(Action action) const { return describe(action_id(action)); }
    // Keys shared by two or more actions of `among` (default: the gameplay actions), in order of
    // first occurrence, each with its actions in bindings order.
    std::vector<std::pair<std::string, std::vector<std::string>>> conflicts(
        const std::optional<std::set<std::string>>& among = std::nullopt) const;
    // Writes the file atomically; returns the path written. Raises std::runtime_error on failure.
    std::filesystem::path save(std::optional<std::filesystem::path> path = std::nullopt,
                               const ConfigNote& note = {}) const;
    // Writes the file; a failure is only told to `note` and returned.
    bool save_quietly(const ConfigNote& note = {}) const;
    // The file's text: members sorted, the version among them.
    std::string file_text() const;
    // Back to a fresh copy of the defaults; does not save and leaves `was_reset`.
    void reset() { bindings = default_bindings(); }

    Bindings bindings;
    std::optional<std::filesystem::path> path;
    bool was_reset = false;
};

}  // namespace moravel
