#include "shell/titles.h"

#include "util/language.h"

namespace moravel {

const std::vector<std::pair<std::string_view, std::string_view>>& level_titles() {
    // The campaign's rows; they come with its content (gamedata/), in campaign order.
    static const std::vector<std::pair<std::string_view, std::string_view>> rows = {
        {"mv1_1", L_("level one: The Lantern Room")},
        {"mv1_1b", L_("level one, part two: The Cellar Stair")},
        {"mv1_2", L_("level two: The Reed Shore")},
        {"mv1_3", L_("level three: The Kennel")},
        {"mv1_4", L_("level four: The Frozen Well")},
        {"mv1_5", L_("level five: The Bell Tower")},
        {"mv1_6", L_("level six: The Long Bridge")},
        {"mv1_17", L_("level seventeen: The Third Note")},
    };
    return rows;
}

std::string level_title(std::string_view stem, const std::vector<LevelEntry>& hub_list) {
    for (const auto& [row_stem, title] : level_titles()) {
        if (row_stem == stem) return tr_level(title);
    }
    for (const LevelEntry& entry : hub_list) {
        if (entry.file_name != stem) continue;
        // A position that did not read as a number (0) is no level number to speak.
        const std::string name = tr_level(entry.alt_name);
        if (entry.position <= 0) return name;
        return fill(tr("level {number}: {name}"),
                    {{"number", std::to_string(entry.position)}, {"name", name}});
    }
    return std::string(stem);
}

std::string level_title_in(std::string_view stem, const std::filesystem::path& game_data) {
    return level_title(stem, load_hub_list(game_data));
}

}  // namespace moravel
