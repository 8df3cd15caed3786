// The language of the program's texts and narration: chosen at start (the player's choice kept in
// the settings, else the system's), and the options menu's "Language" row, which steps through
// the languages whose catalogues are installed and applies each at once. The row borrows the
// settings, which must outlive its menu.
#pragma once

#include <filesystem>
#include <string>

#include "shell/menu.h"
#include "util/language.h"

namespace moravel {

class Reporter;
class Settings;

// Where this run's catalogues are: the program's beside the HRTF data, the game data's own in
// the folder `locale` of the game data tree `game_data`.
CatalogueFolders catalogue_folders(const std::filesystem::path& game_data);

// The language a run starts in: the settings' choice when its catalogue is installed, else the
// system's best match (English when nothing matches).
std::string start_language(const Settings& settings, const CatalogueFolders& folders);
// Chooses start_language and uses it with the game data tree `game_data`; returns it.
std::string use_start_language(const Settings& settings, const std::filesystem::path& game_data);

// "Language, Deutsch": the language in use, named in itself.
std::string language_label();

// The slider: left and right step to the previous or next installed language, wrapping round;
// each step is used at once, kept in the settings, and given to the reporter's own voice (when
// there is a reporter, which must outlive the menu).
MenuItem language_row(Settings& settings, Reporter* reporter = nullptr);

}  // namespace moravel
