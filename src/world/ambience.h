// Reverb by ground: which of the engine's reverb profiles a level gets, decided once per
// load from the footstep prefixes of its floors and Room, and the player's choice for
// open-air levels, which the level receives from the engine (it keeps config/audio.json).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

inline constexpr std::array<std::string_view, 13> OUTDOOR_GROUNDS = {
    "foot_sand-water", "foot_reeds-water", "foot_sand",      "foot_snow",      "foot_field",
    "foot_reeds",      "foot_icefoot",     "foot_icethin",   "foot_cornfield", "foot_hillclimb",
    "foot_quicksand",  "foot_stonepath",   "foot_waterswim",
};

inline constexpr std::array<std::string_view, 17> INDOOR_GROUNDS = {
    "foot_stone-kennel",   "foot_bone",        "foot_guts",        "foot_wood",
    "foot_stone",          "foot_kennel",      "foot_ladder",      "foot_marble",
    "foot_hotwater",       "foot_racetrack",   "foot_melodicbum",  "foot_metalsolid",
    "foot_brokenglass",    "foot_metalbridge", "foot_metalhollow", "foot_metalmelodic",
    "foot_metalspacewalk",
};

// What open-air levels get when nobody says otherwise; the engine's audio.json default.
inline constexpr std::string_view DEFAULT_OUTDOOR_PROFILE = "outdoor";

// The ground family a footstep prefix belongs to (longest family first), the trimmed
// prefix itself when none matches, or empty text for an empty prefix.
std::string ground_family(std::string_view prefix);
// True only when at least one prefix names a ground and every ground is an outdoor one.
bool is_outdoor(const std::vector<std::string>& prefixes);
std::string reverb_profile_for(const std::vector<std::string>& prefixes,
                               std::string_view outdoor_profile = DEFAULT_OUTDOOR_PROFILE);

}  // namespace moravel
