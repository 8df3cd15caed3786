// The options menu's "3D sound" row: steps through the HRTF data sets OpenAL Soft offers (the
// game's own first) and "off", applying each at once and keeping it in the settings. The row
// borrows the settings and the engine, which must outlive its menu.
#pragma once

#include <string>

#include "shell/menu.h"

namespace moravel {

// "3D sound, Moravel's own" for the empty choice, "3D sound, off", else "3D sound, " + the
// data set's name; "3D sound, unavailable" without an engine.
std::string hrtf_label(const AudioEngine* engine);
std::string hrtf_choice_label(const std::string& choice);

// The slider: left and right step to the previous or next choice, wrapping round.
MenuItem hrtf_row(Settings& settings, AudioEngine* engine);

// The line said once at start when the chosen set was not found.
std::string hrtf_missing_said(const std::string& name);

}  // namespace moravel
