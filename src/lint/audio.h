// The checker's audio checks and what they share with the content's tests and tools: the
// measurements of one decoded file, the campaign's loudness range, and the list of a data tree's
// placed sounds with the floor each must reach when rendered through the head.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/analysis.h"

namespace moravel {

struct LevelFacts;
class Linter;

// The campaign's loudness range (gated level, dBFS): its quietest category, the atmospheres at
// -36, and its loudest, the splash at -22, each with the 3 dB the content build allows.
inline constexpr double CAMPAIGN_MIN_LEVEL_DB = -39.0;
inline constexpr double CAMPAIGN_MAX_LEVEL_DB = -19.0;
// Over this, the file leaves no room for the encoder's overshoot or the mix.
inline constexpr double PEAK_CEILING_DBFS = -1.0;
// Where the head's level and spectral cues begin.
inline constexpr double PLACEMENT_CUE_HZ = 2000.0;
// A placed sound with less of its energy above PLACEMENT_CUE_HZ than this is hard to place.
// Rendered through our HRTF at 100 units to the side, every sound measured under it (the old
// door knock at 0.4 %, the old growls at 0.5 to 1.3 %, low tones and low-passed noise) stayed
// under 6.1 dB between the ears, while the least bright sound that reached 7 dB held 3.9 % (the
// clockwork, whose ticks lie above 5 kHz). More is no promise: a sound to find wants 25 % and
// more, much of it above 5 kHz, where the head's difference reaches 15 to 30 dB.
inline constexpr double HARD_TO_PLACE_SHARE = 0.02;

struct AudioLimits {
    double min_level_db = CAMPAIGN_MIN_LEVEL_DB;
    double max_level_db = CAMPAIGN_MAX_LEVEL_DB;
};

// What the checker measures of one decoded file (one channel).
struct AudioFacts {
    double peak_db = 0.0;
    double level_db = 0.0;
    double high_share = 0.0;  // of the energy above PLACEMENT_CUE_HZ
    Seam seam;
};

AudioFacts measure_audio(const std::filesystem::path& file);

// The level's audio findings: loops that click at the seam, footsteps declared spatialised,
// looping sound agents when the level has no atmosphere for its closing menu.
void check_audio(Linter& linter, LevelFacts& facts);
// A playlist entry's own findings (peak, loudness, and for a placed sound, its high share), as
// reasons; none when the file does not decode.
std::vector<std::string> audio_entry_problems(Linter& linter, const std::filesystem::path& file,
                                              bool spatialized);

// --- The placed sounds of a data tree ------------------------------------------------------

// How far apart the ears must hear a sound at the side, rendered through the head (dB).
inline constexpr double FIND_ILD_FLOOR_DB = 9.0;   // sounds the player walks towards or away from
inline constexpr double OTHER_ILD_FLOOR_DB = 7.0;  // every other placed sound

struct PlacedSound {
    std::string name;
    std::filesystem::path file;
    // A collectible's beacon, a monster's voice, a dilemma character's voice, or a door the
    // engine gives: a sound the player must find or avoid.
    bool to_find = false;
    double floor_db() const { return to_find ? FIND_ILD_FLOOR_DB : OTHER_ILD_FLOOR_DB; }
};

// Every sound the levels' playlists declare spatialised (and those the engine gives its levels),
// once each, in the order of the levels and their playlists; only files that exist.
std::vector<PlacedSound> placed_sounds(const std::filesystem::path& data);

}  // namespace moravel
