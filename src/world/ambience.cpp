#include "world/ambience.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/messages.h"
#include "util/paths.h"

namespace moravel {

namespace {

// Every family, longest name first, so that "foot_stonepath" wins over "foot_stone".
const std::vector<std::string_view>& families_longest_first() {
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

std::filesystem::path audio_config_path() {
    try {
        return config_dir() / "audio.json";
    } catch (const std::filesystem::filesystem_error&) {
        // A folder that cannot be made only means the file cannot be written this run.
        return writable_root() / "config" / "audio.json";
    }
}

std::string default_audio_config_text() {
    nlohmann::ordered_json content;
    content["_comment"] = "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.";
    content["_note"] =
        "The game otherwise uses one reverb everywhere and has no notion of being outdoors; "
        "set outdoorReverb to \"indoor\" to give every level the indoor reverb.";
    content["_choices"] = nlohmann::ordered_json::array({"outdoor", "dry", "indoor"});
    content["outdoorReverb"] = "outdoor";
    return content.dump(2);
}

std::string configured_outdoor_profile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) {
        std::ofstream out(path, std::ios::binary);
        if (out) out << default_audio_config_text();
        return std::string(DEFAULT_OUTDOOR_PROFILE);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(DEFAULT_OUTDOOR_PROFILE);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json root = nlohmann::json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::string(DEFAULT_OUTDOOR_PROFILE);
    auto value = root.find("outdoorReverb");
    if (value == root.end() || !value->is_string()) return std::string(DEFAULT_OUTDOOR_PROFILE);
    std::string profile = value->get<std::string>();
    if (std::find(VALID_PROFILES.begin(), VALID_PROFILES.end(), profile) == VALID_PROFILES.end()) {
        return std::string(DEFAULT_OUTDOOR_PROFILE);
    }
    return profile;
}

std::string configured_outdoor_profile() {
    return configured_outdoor_profile(audio_config_path());
}

std::string ground_family(std::string_view prefix) {
    std::string trimmed = trim(prefix);
    if (trimmed.empty()) return "";
    for (std::string_view family : families_longest_first()) {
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
