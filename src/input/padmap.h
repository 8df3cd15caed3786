// The controller bindings: a rebindable map from actions to game-controller button names, named
// by position as SDL's controller database names them ("a" is always the bottom face button),
// the two analogue triggers included ("lefttrigger", "righttrigger"); kept in
// config/controller.json. A PadMap owns its bindings; its file belongs to the player.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "input/keymap.h"
#include "util/config_file.h"

namespace moravel {

// Every bindable button, in the order the rebinding screens offer them.
inline constexpr std::array<std::string_view, 17> BUTTONS = {"a",
                                                             "b",
                                                             "x",
                                                             "y",
                                                             "back",
                                                             "start",
                                                             "guide",
                                                             "leftshoulder",
                                                             "rightshoulder",
                                                             "lefttrigger",
                                                             "righttrigger",
                                                             "leftstick",
                                                             "rightstick",
                                                             "dpup",
                                                             "dpdown",
                                                             "dpleft",
                                                             "dpright"};

inline constexpr int PAD_BINDINGS_VERSION = 1;

// The spoken label of a button name (looked up in lower case) in the player's language; a name
// outside BUTTONS is spoken as it is.
std::string button_label(std::string_view name);

// The default buttons of every action, in table order. A fresh copy each call.
Bindings default_pad_bindings();

class PadMap {
  public:
    // The defaults, with no file.
    PadMap();
    // A copy of `bindings`, with no file.
    explicit PadMap(Bindings initial);

    // Reads the file (default: config/controller.json) by the rules of the binding files: a
    // missing file gives the defaults, written out when `write_default`; a broken one gives the
    // defaults and is left alone; one of another version is replaced by the defaults and
    // `was_reset` is set. Reads and writes that fail are told to `note`.
    static PadMap load(std::optional<std::filesystem::path> path = std::nullopt,
                       bool write_default = true, const ConfigNote& note = {});
    // config/controller.json under the writable root; creates the config folder.
    static std::filesystem::path default_path();

    // The actions bound to the button, compared without regard to case, in bindings order;
    // identifiers the file holds outside the vocabulary bring nothing.
    std::vector<Action> actions_for(std::string_view button) const;
    std::vector<std::string> buttons_for(std::string_view action) const;
    std::vector<std::string> buttons_for(Action action) const {
        return buttons_for(action_id(action));
    }
    // Replaces the action's buttons (lower-cased). Does not save.
    void bind(std::string_view action, const std::vector<std::string>& buttons);
    void bind(Action action, const std::vector<std::string>& buttons) {
        bind(action_id(action), buttons);
    }
    // The spoken labels of the action's buttons joined by " or ", or "unbound", in the player's
    // language.
    std::string describe(std::string_view action) const;
    std::string describe(Action action) const { return describe(action_id(action)); }
    // Writes the file atomically; returns the path written. Raises std::runtime_error on failure.
    std::filesystem::path save(std::optional<std::filesystem::path> path = std::nullopt,
                               const ConfigNote& note = {}) const;
    // Writes the file; a failure is only told to `note`, and its reason returned (see
    // save_bindings_quietly).
    std::optional<std::string> save_quietly(const ConfigNote& note = {}) const;
    // Back to a fresh copy of the defaults; does not save and leaves `was_reset`.
    void reset() { bindings = default_pad_bindings(); }
    // For logs: "<PadMap N actions bound>", N counting actions with at least one button.
    std::string text() const;

    Bindings bindings;
    std::optional<std::filesystem::path> path;
    bool was_reset = false;
};

std::ostream& operator<<(std::ostream& out, const PadMap& map);

}  // namespace moravel
