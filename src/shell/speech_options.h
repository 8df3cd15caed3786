// The options rows of the game's own voice: the speech rate and the voice that SAPI and
// speech-dispatcher take from the settings (SPEECH_RATE_KEY, SPEECH_VOICE_KEY), and that a screen
// reader never takes, since it keeps the player's own. Rates are the game's steps, -10 to 10.
// The rows borrow the settings and the reporter, whose backend of the moment they set at each step
// (a search may replace it while the menu is open); both must outlive the menu.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.h"

namespace moravel {

class Reporter;
class Settings;
class SpeechBackend;

// The labels are in the player's language.
// "Speech rate, 3", with ", slowest" or ", fastest" at an end. For a backend `kind` without a
// voice of its own: "Speech rate, set by your screen reader", or "Speech rate, unavailable" when
// nothing speaks (the null backend).
std::string speech_rate_label(int rate, std::string_view kind);
// "Voice, system default" or "Voice, NAME"; "Voice, system default, NAME is not installed" when
// `installed` lacks the saved voice. Other kinds as for the rate.
std::string voice_label(std::string_view voice, const std::vector<std::string>& installed,
                        std::string_view kind);

// The settings' rate, a whole step.
int speech_rate(const Settings& settings);
// The settings' voice when `installed` holds it, else the empty name (the system's default).
std::string installed_voice(const Settings& settings, const std::vector<std::string>& installed);

// Gives `speech` the settings' rate and voice when its kind has a voice of its own
// (speech_kind_has_own_voice); any other kind is left alone. A saved voice that is not installed
// gives the system's default, and the setting keeps its name.
void apply_speech_settings(const Settings& settings, SpeechBackend& speech);

// The two rows. Each step is applied at once, so the row's new label is heard at the new rate or
// in the new voice; the voice row steps through the system's default and every installed voice,
// round past either end. Without a reporter, or without a voice of the game's own, a step changes
// nothing and the row says why.
MenuItem speech_rate_row(Settings& settings, Reporter* reporter);
MenuItem voice_row(Settings& settings, Reporter* reporter);

}  // namespace moravel
