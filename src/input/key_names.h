// How keys are said to the player: the names keys.json and the bindings keep are SDL's, in lower
// case with their words apart ("page up", "right shift"); the player hears them in their own
// language. Pure functions on strings.
#pragma once

#include <string>
#include <string_view>

namespace moravel {

// The key as the player hears it: a known name (compared in lower case) in the player's language,
// "key <code>" for a key SDL has no name for with its words translated, and any other name (a
// letter, a digit, a sign) as it is.
std::string spoken_key_name(std::string_view name);

}  // namespace moravel
