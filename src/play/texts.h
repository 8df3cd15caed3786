// The program's own console and spoken lines: the start-up banner and table, the greeting, the
// controls table, the level announcement, the status line and the volume answer. One place for
// every fixed text the entry prints or says, so the wording is defined once. Volumes are in dB,
// times in seconds, positions in level units, bearings in degrees, tempos in steps a minute.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/host.h"
#include "util/language.h"

namespace moravel {

class KeyMap;

// The sentences the program says (and the lines it shows) in English, marked for the catalogue:
// each is translated with `tr` where it is said. A shown line's indentation is added there.
inline constexpr std::string_view KEYS_RESET_SHOWN = N_("key bindings were reset for this version");
inline constexpr std::string_view KEYS_RESET_SAID =
    N_("Your key bindings were reset, because the default keys changed in this version.");
inline constexpr std::string_view THROWAWAY_SAID =
    N_("You are running the game from inside the zip file, or from a folder it cannot write to. "
       "Your progress is being saved in your app data folder instead. To keep everything "
       "together, close the game and extract it to a folder of its own.");
inline constexpr std::string_view NARRATION_SKIPPED = N_("(narration skipped)");
inline constexpr std::string_view GOODBYE = N_("Goodbye.");
inline constexpr std::string_view STOPPED = N_("Stopped.");
inline constexpr std::string_view AUDIO_DEVICE_CHANGED = N_("Audio device changed.");

// "There is no level called mv1_9.", in the player's language.
std::string no_such_level(std::string_view stem);

// The start-up table below (banner, device, HRTF, volume, turn speed, speech, save location,
// controller) and the last "levels played" line stay English: scripts and the README read them.
// "Moravel - Linux port".
std::string banner(Platform platform = HOST_PLATFORM);
// 46 "=".
std::string banner_rule();

std::string device_line(std::string_view device_name);
// "HRTF          : enabled ['a', 'b']".
std::string hrtf_line(std::string_view status, const std::vector<std::string>& names);
// "volume        : +2.9 dB".
std::string volume_line(double db);
std::string turn_speed_line(double degrees_per_second);
// "speech        : nvda": the speech backend that speaks (its kind).
std::string speech_line(std::string_view backend);
std::string save_location_line(std::string_view config_folder);
std::string controller_line(std::string_view pad_name);

// "Warning: keys bound twice: space is foot_left and clap; ..." in the player's language (the
// actions keep their identifiers); empty when there is no clash.
std::string clash_warning(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& clashes);

// The controls table: the heading, one line per row, framed by empty lines.
std::vector<std::string> controls_lines(const KeyMap& keys, std::string_view keys_file);
std::string greeting(const KeyMap& keys);

// "Volume +4 decibels.": the volume rounded to whole decibels, the sign always shown.
std::string volume_said(double db);

// The announcement's lines. `description` is the level's one-line description.
std::string level_heading(std::string_view stem, std::string_view description);
std::string room_line(double width, double height, std::string_view footsteps_prefix);
// Empty when nothing is missing.
std::string missing_content_shown(const std::map<std::string, int>& missing);
std::string missing_content_said(const std::map<std::string, int>& missing);
std::string level_said(std::string_view title);

// "  t=  10.0s  mv1_1  (   12.0,  -40.0)  facing  90.0  bpm  120.0".
std::string status_line(double now, std::string_view stem, double x, double y, double bearing,
                        double bpm);

// "levels played: a -> b".
std::string levels_played(const std::vector<std::string>& history);

}  // namespace moravel
