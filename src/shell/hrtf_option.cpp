#include "shell/hrtf_option.h"

#include "audio/engine.h"
#include "util/language.h"
#include "util/settings.h"

namespace moravel {

std::string hrtf_choice_label(const std::string& choice) {
    if (choice.empty()) return tr("3D sound, Moravel's own");
    if (choice == HRTF_OFF) return tr("3D sound, off");
    // TRANSLATORS: the options menu's 3D sound row; {name}: the HRTF data set's name.
    return fill(tr("3D sound, {name}"), {{"name", choice}});
}

std::string hrtf_label(const AudioEngine* engine) {
    if (engine == nullptr) return tr("3D sound, unavailable");
    return hrtf_choice_label(engine->hrtf_choice());
}

MenuItem hrtf_row(Settings& settings, AudioEngine* engine) {
    MenuItem item;
    item.label = hrtf_label(engine);
    item.action = MenuAction::adjust;
    item.adjust = [&settings, engine](int step) {
        if (engine == nullptr) return hrtf_label(nullptr);
        settings.set_text(HRTF_KEY, engine->step_hrtf(step));
        return hrtf_label(engine);
    };
    return item;
}

std::string hrtf_missing_said(const std::string& name) {
    // TRANSLATORS: {name}: the HRTF data set's name the settings asked for.
    return fill(tr("The 3D sound {name} was not found; Moravel's own is used."), {{"name", name}});
}

}  // namespace moravel
