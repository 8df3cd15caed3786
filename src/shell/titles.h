// The spoken titles of the levels. The shipped levels have rows of their own, keyed by stem, in
// campaign order: "level one: ..." (mv1_1b reads "level one, part two: ..."). A level without a
// row takes its title from the game data, so a designer adds a level and its title without
// touching the program: its hub-list entry gives "level " + its position + ": " + its short title
// (altName). A stem with neither is spoken as the stem. The program's announcement and the
// level-end menus share these rules.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/hublist.h"

namespace moravel {

// Every row, in campaign order: (stem, spoken title).
const std::vector<std::pair<std::string_view, std::string_view>>& level_titles();

// The spoken title of a level: its row, else its entry in `hub_list`, else the stem.
std::string level_title(std::string_view stem, const std::vector<LevelEntry>& hub_list = {});

// The same, with the hub list of the game data tree `game_data`.
std::string level_title_in(std::string_view stem, const std::filesystem::path& game_data);

}  // namespace moravel
