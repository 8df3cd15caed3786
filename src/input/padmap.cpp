#include "input/padmap.h"

#include "input/binding_file.h"
#include "util/config_file.h"
#include "util/text.h"

namespace moravel {

std::string button_label(std::string_view name) {
    const std::string wanted = lower_text(name);
    for (const auto& button : BUTTONS) {
        if (button.name == wanted) return std::string(button.label);
    }
    return std::string(name);
}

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

PadMap::PadMap(Bindings initial) : bindings(std::move(initial)) {}

std::filesystem::path PadMap::default_path() {
    return config_file_path("controller.json");
}

PadMap PadMap::load(std::optional<std::filesystem::path> file, bool write_default,
                    const ConfigNote& note) {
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
    const auto buttons = buttons_for(action);
    if (buttons.empty()) return "unbound";
    std::string text;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) text += " or ";
        text += button_label(buttons[i]);
    }
    return text;
}

std::filesystem::path PadMap::save(std::optional<std::filesystem::path> file,
                                   const ConfigNote& note) const {
    const std::filesystem::path target = file ? *file : path ? *path : default_path();
    write_binding_file(target, bindings, PAD_BINDINGS_VERSION, "controller bindings", note);
    return target;
}

std::optional<std::string> PadMap::save_quietly(const ConfigNote& note) const {
    return save_bindings_quietly([&] { save(std::nullopt, note); });
}

std::string PadMap::text() const {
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
