/*
 * Speaks controller button names in the player's language, holds the default controller bindings,
 * and gives PadMap its behaviour. PadMap works like KeyMap: one Bindings vector, with lookups,
 * rebinding, reading and writing handed to the shared binding-file helpers, here with
 * PAD_BINDINGS_VERSION and controller.json. describe joins the labels button_label gives, and text
 * and operator<< summarise the map for logs.
 */
#include "input/padmap.h"

#include <iterator>
#include <utility>

#include "input/binding_file.h"
#include "util/config_file.h"
#include "util/language.h"
#include "util/spoken_list.h"
#include "util/text.h"

namespace moravel {

std::string button_label(std::string_view name) {
    // Lowered so "DPUP" finds the label of "dpup".
    const std::string wanted = lower_text(name);
    // Only the label found is looked up in the catalogue.
    static constexpr std::pair<std::string_view, const char*> labels[] = {
        // TRANSLATORS: the buttons of a game controller, said in menus and the keys help: the
        // name the Xbox pad prints on it, then the symbol or name other pads use ("A, or cross").
        {"a", NC_("button name", "A, or cross")},
        {"b", NC_("button name", "B, or circle")},
        {"x", NC_("button name", "X, or square")},
        {"y", NC_("button name", "Y, or triangle")},
        {"back", NC_("button name", "Back, or share")},
        {"start", NC_("button name", "Start, or options")},
        {"guide", NC_("button name", "Guide")},
        {"leftshoulder", NC_("button name", "Left shoulder, L1")},
        {"rightshoulder", NC_("button name", "Right shoulder, R1")},
        {"lefttrigger", NC_("button name", "Left trigger, L2")},
        {"righttrigger", NC_("button name", "Right trigger, R2")},
        {"leftstick", NC_("button name", "Left stick click, L3")},
        {"rightstick", NC_("button name", "Right stick click, R3")},
        {"dpup", NC_("button name", "D-pad up")},
        {"dpdown", NC_("button name", "D-pad down")},
        {"dpleft", NC_("button name", "D-pad left")},
        {"dpright", NC_("button name", "D-pad right")},
    };
    // Checks only that the table has as many rows as BUTTONS, not that the names match.
    static_assert(std::size(labels) == BUTTONS.size());
    for (const auto& [button, label] : labels) {
        // Looked up with the same "button name" context the labels were marked with.
        if (button == wanted) return trc("button name", label);
    }
    // An unknown name comes back in its own case, not lowered: "Paddle1" stays "Paddle1".
    return std::string(name);
}

// All 25 identifiers appear, eight with no button, so describe calls those unbound. The order is
// this table's, not the keyboard ranks. Some buttons serve two actions: dpleft is foot_left and
// menu_left, so actions_for("dpleft") gives foot left then menu left, and "a" gives confirm then
// skip.
Bindings default_pad_bindings() {
    // The feet are on the d-pad because walking is two alternating presses, never an axis.
    return {
        {"foot_left", {"dpleft"}},
        {"foot_right", {"dpright"}},
        {"confirm", {"a"}},
        {"skip", {"a", "x"}},
        {"cancel", {"b", "back"}},
        {"pause", {"start"}},
        {"menu_up", {"dpup"}},
        {"menu_down", {"dpdown"}},
        {"menu_left", {"dpleft"}},
        {"menu_right", {"dpright"}},
        {"volume_up", {"rightshoulder"}},
        {"volume_down", {"leftshoulder"}},
        {"hand_left", {}},
        {"hand_right", {}},
        {"clap", {}},
        {"jump", {}},
        {"swim", {}},
        {"action", {}},
        {"turn_left", {}},
        {"turn_right", {}},
        {"review_previous", {"leftstick"}},
        {"review_next", {"rightstick"}},
        {"review_newest", {"guide"}},
        {"keys_help", {"y"}},
        {"where", {"lefttrigger"}},
    };
}

PadMap::PadMap() : bindings(default_pad_bindings()) {}

// Takes the bindings as given, with no check against the vocabulary or BUTTONS.
PadMap::PadMap(Bindings initial) : bindings(std::move(initial)) {}

std::filesystem::path PadMap::default_path() {
    return config_file_path("controller.json");
}

PadMap PadMap::load(std::optional<std::filesystem::path> file, bool write_default,
                    const ConfigNote& note) {
    // The constructor's defaults are what read_binding_file falls back on; the path is kept even
    // when reading fails, so a later save goes to the same file.
    PadMap map;
    map.path = file ? *file : default_path();
    BindingFileRead read =
        read_binding_file(*map.path, PAD_BINDINGS_VERSION, map.bindings, write_default, note);
    map.bindings = std::move(read.bindings);
    map.was_reset = read.was_reset;
    return map;
}

std::vector<Action> PadMap::actions_for(std::string_view button) const {
    return actions_bound_to(bindings, button);
}

std::vector<std::string> PadMap::buttons_for(std::string_view action) const {
    return names_bound_to(bindings, action);
}

void PadMap::bind(std::string_view action, const std::vector<std::string>& buttons) {
    bind_names(bindings, action, buttons);
}

std::string PadMap::describe(std::string_view action) const {
    std::vector<std::string> buttons = buttons_for(action);
    // TRANSLATORS: said for an action no key or button does.
    if (buttons.empty()) return tr("unbound");
    // Labels replace the names before joining, so cancel's defaults give the labels of b and back.
    for (std::string& button : buttons) button = button_label(button);
    return or_list(buttons);
}

std::filesystem::path PadMap::save(std::optional<std::filesystem::path> file,
                                   const ConfigNote& note) const {
    // An explicit path wins, then the one load recorded, then the default; path itself is not
    // changed.
    const std::filesystem::path target = file ? *file : path ? *path : default_path();
    write_binding_file(target, bindings, PAD_BINDINGS_VERSION, "controller bindings", note);
    return target;
}

std::optional<std::string> PadMap::save_quietly(const ConfigNote& note) const {
    // Writes to the recorded or default path; save_bindings_quietly turns a failure into the
    // returned reason.
    return save_bindings_quietly([&] { save(std::nullopt, note); });
}

std::string PadMap::text() const {
    // Counts actions, not buttons, and skips empty ones: the defaults have 25 actions, eight of
    // them empty, giving "<PadMap 17 actions bound>".
    std::size_t bound = 0;
    for (const auto& [action, buttons] : bindings) {
        if (!buttons.empty()) ++bound;
    }
    return "<PadMap " + std::to_string(bound) + " actions bound>";
}

std::ostream& operator<<(std::ostream& out, const PadMap& map) {
    return out << map.text();
}

}  // namespace moravel
