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
    REVIEW_PREVIOUS,
    REVIEW_NEXT,
    REVIEW_NEWEST,
    KEYS_HELP,
    WHERE,
};

// One action's row: its identifier, its default keys (at most two, lower case, empty slots
// unused), the place of its row in the default bindings, whose order differs from the
// declaration order, and whether it is a gameplay action, among which a shared key is a clash
// (pause, confirm, the menu and volume actions may share keys with them).
struct ActionInfo {
    Action action;
    std::string_view id;
    std::array<std::string_view, 2> default_keys;
    int binding_rank;
    bool gameplay;
};

// Every action in declaration order: the one table of the vocabulary and its default keys.
// Columns: action, identifier, default keys, binding rank, gameplay.
inline constexpr std::array<ActionInfo, 25> ACTIONS = {{
    {Action::FOOT_LEFT, "foot_left", {"a"}, 0, true},
    {Action::FOOT_RIGHT, "foot_right", {"d"}, 1, true},
    {Action::TURN_LEFT, "turn_left", {"left"}, 6, true},
    {Action::TURN_RIGHT, "turn_right", {"right"}, 7, true},
    {Action::HAND_LEFT, "hand_left", {"q"}, 2, true},
    {Action::HAND_RIGHT, "hand_right", {"e"}, 3, true},
    {Action::CLAP, "clap", {"right shift"}, 8, true},
    {Action::JUMP, "jump", {"w", "up"}, 5, true},
    {Action::SWIM, "swim", {"s"}, 4, true},
    {Action::ACTION, "action", {}, 9, true},
    {Action::PAUSE, "pause", {"escape", "p"}, 12, false},
    {Action::CONFIRM, "confirm", {"return", "keypad enter"}, 10, false},
    {Action::CANCEL, "cancel", {"escape", "backspace"}, 13, true},
    {Action::MENU_UP, "menu_up", {"up"}, 14, false},
    {Action::MENU_DOWN, "menu_down", {"down"}, 15, false},
    {Action::MENU_LEFT, "menu_left", {"left"}, 16, false},
    {Action::MENU_RIGHT, "menu_right", {"right"}, 17, false},
    {Action::SKIP, "skip", {"return", "keypad enter"}, 11, true},
    {Action::VOLUME_UP, "volume_up", {"page up", "="}, 18, false},
    {Action::VOLUME_DOWN, "volume_down", {"page down", "-"}, 19, false},
    {Action::REVIEW_PREVIOUS, "review_previous", {","}, 20, false},
    {Action::REVIEW_NEXT, "review_next", {"."}, 21, false},
    {Action::REVIEW_NEWEST, "review_newest", {"/"}, 22, false},
    {Action::KEYS_HELP, "keys_help", {"f1"}, 23, false},
    {Action::WHERE, "where", {"tab"}, 24, false},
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

// The default keys of every action, in the order of their binding ranks. A fresh copy each call.
Bindings default_bindings();

// The identifiers of the twelve gameplay actions, among which a shared key counts as a clash.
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

    // The actions bound to the key, compared without regard to case, in bindings order;
    // identifiers the file holds outside the vocabulary bring nothing.
    std::vector<Action> actions_for(std::string_view key_name) const;
    std::vector<std::string> keys_for(std::string_view action) const;
    std::vector<std::string> keys_for(Action action) const { return keys_for(action_id(action)); }
    // Replaces the action's keys (lower-cased). Does not save.
    void bind(std::string_view action, const std::vector<std::string>& keys);
    void bind(Action action, const std::vector<std::string>& keys) {
        bind(action_id(action), keys);
    }
    // The keys as spoken joined by " or ", or "unbound", in the player's language.
    std::string describe(std::string_view action) const;
    std::string describe(Action action) const { return describe(action_id(action)); }
    // Keys shared by two or more actions of `among` (default: the gameplay actions), in order of
    // first occurrence, each with its actions in bindings order.
    std::vector<std::pair<std::string, std::vector<std::string>>> conflicts(
        const std::optional<std::set<std::string>>& among = std::nullopt) const;
    // Writes the file atomically; returns the path written. Raises std::runtime_error on failure.
    std::filesystem::path save(std::optional<std::filesystem::path> path = std::nullopt,
                               const ConfigNote& note = {}) const;
    // Writes the file; a failure is only told to `note`, and its reason returned (see
    // save_bindings_quietly).
    std::optional<std::string> save_quietly(const ConfigNote& note = {}) const;
    // The file's text: members sorted, the version among them.
    std::string file_text() const;
    // Back to a fresh copy of the defaults; does not save and leaves `was_reset`.
    void reset() { bindings = default_bindings(); }

    Bindings bindings;
    std::optional<std::filesystem::path> path;
    bool was_reset = false;
};

}  // namespace moravel
