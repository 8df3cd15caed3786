// Lists said to the player ("walk, turn and jump", "w or up"), joined in the player's language:
// a translation decides the separators and where each item goes. Pure functions on strings.
#pragma once

#include <string>
#include <vector>

namespace moravel {

// "a", "a and b", "a, b and c": every item is there together.
std::string and_list(const std::vector<std::string>& items);
// "a", "a or b", "a or b or c": any one of the items will do.
std::string or_list(const std::vector<std::string>& items);

}  // namespace moravel
