/*
 * Sorts footstep prefixes into ground families by the longest family name they begin with, and
 * chooses the level's reverb from them: the outdoor profile only when every named ground is an
 * outdoor one, else "indoor".
 */
#include "world/ambience.h"

#include <algorithm>

#include "util/text.h"

namespace moravel {

namespace {

// Every family, longest name first, so that "foot_stonepath" wins over "foot_stone".
const std::vector<std::string_view>& families_longest_first() {
    // Built once, on the first call; stable_sort keeps the table order among families of equal
    // length.
    static const std::vector<std::string_view> families = [] {
        std::vector<std::string_view> all(OUTDOOR_GROUNDS.begin(), OUTDOOR_GROUNDS.end());
        all.insert(all.end(), INDOOR_GROUNDS.begin(), INDOOR_GROUNDS.end());
        std::stable_sort(all.begin(), all.end(), [](std::string_view a, std::string_view b) {
            return a.size() > b.size();
        });
        return all;
    }();
    return families;
}

bool is_outdoor_family(std::string_view family) {
    return std::find(OUTDOOR_GROUNDS.begin(), OUTDOOR_GROUNDS.end(), family) !=
           OUTDOOR_GROUNDS.end();
}

}  // namespace

std::string ground_family(std::string_view prefix) {
    std::string trimmed = trim(prefix);
    if (trimmed.empty()) return "";
    for (std::string_view family : families_longest_first()) {
        // A prefix match: "foot_stonepath_02" reads as foot_stonepath, which is tried before the
        // shorter foot_stone.
        if (std::string_view(trimmed).substr(0, family.size()) == family) {
            return std::string(family);
        }
    }
    return trimmed;
}

bool is_outdoor(const std::vector<std::string>& prefixes) {
    bool any = false;
    for (const auto& prefix : prefixes) {
        std::string family = ground_family(prefix);
        // Empty prefixes name no ground and neither count as outdoor nor veto it, so a list of
        // only empty prefixes gives false.
        if (family.empty()) continue;
        any = true;
        if (!is_outdoor_family(family)) return false;
    }
    return any;
}

std::string reverb_profile_for(const std::vector<std::string>& prefixes,
                               std::string_view outdoor_profile) {
    return is_outdoor(prefixes) ? std::string(outdoor_profile) : "indoor";
}

}  // namespace moravel
