// The level hub list: the property list (XML or binary) that ships in the game data's Exports
// folder and orders the level menu. Positions are the levels' numbers as the menu speaks them.
// The list is read whole into plain LevelEntry values the caller owns; nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

class GameProgress;

// "Moravel" + "_hubList.plist", in the Exports folder of the game data.
inline constexpr std::string_view HUB_LIST_FILE = "Moravel_hubList.plist";

// Stems never listed, even when the hub list has them.
inline constexpr std::array<std::string_view, 1> HIDDEN = {"mv1_1b"};

struct LevelEntry {
    std::string file_name;  // the level's stem, trimmed
    std::string alt_name;   // the short title the menu speaks
    std::string title;      // the long title; kept, not spoken
    std::int64_t position = 0;
    bool unlocked_by_default = false;

    // Playable now: unlocked from the start, or (with a progress store) unlocked by play.
    bool is_unlocked(const GameProgress* progress) const;
    // "Play Level 3: Name" when unlocked, "Level 3: Name; locked" when not, in the player's
    // language (the name from the game data's catalogue).
    std::string spoken(const GameProgress* progress) const;
};

// The entries of `bundle_dir`/Exports/Moravel_hubList.plist, sorted by position and then by
// stem. Any failure to read the file, or a root that is not a dictionary, gives an empty list.
std::vector<LevelEntry> load_hub_list(const std::filesystem::path& bundle_dir);
// The same, from the file itself.
std::vector<LevelEntry> load_hub_list_file(const std::filesystem::path& file);

}  // namespace moravel
