/*
 * Turns a level stem into its spoken title by searching a static table of stem and title pairs.
 */
#include "play/titles.h"

namespace moravel {

const std::vector<std::pair<std::string_view, std::string_view>>& level_titles() {
    // The campaign's rows come with its content.
    static const std::vector<std::pair<std::string_view, std::string_view>> rows = {};
    return rows;
}

std::string level_title(std::string_view stem) {
    for (const auto& [row_stem, title] : level_titles()) {
        if (row_stem == stem) return std::string(title);
    }
    // An unlisted stem is its own title.
    return std::string(stem);
}

}  // namespace moravel
