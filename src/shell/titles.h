// The spoken titles of the levels, one row per shipped level keyed by its stem, in campaign
// order: "level one: ..." (mv1_1b reads "level one, part two: ..."). The program's announcement
// and the level-end menus share this one table; a stem without a row is spoken as the stem.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravel {

// Every row, in campaign order: (stem, spoken title).
const std::vector<std::pair<std::string_view, std::string_view>>& level_titles();

// The spoken title of a level, or the stem itself when the table has no row for it.
std::string level_title(std::string_view stem);

}  // namespace moravel
