// A generated level of many placed, looping, spatialised sounds with distinct names, written at
// test time (rather than committed) into a game data tree: the Room, a square grid of Sound
// agents 40 map pixels apart around the centre, and the player at the centre facing up. Every
// sound is its own file (hard links to one short fixture sound where the file system allows).
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace moravel::test {

inline constexpr double CROWD_SPACING = 40.0;  // map pixels between neighbouring sounds

// The side of the crowd's square room in map pixels.
inline double crowd_room_side(int count) {
    return CROWD_SPACING * (std::ceil(std::sqrt(count)) + 2);
}

// Writes level `stem` of `count` sounds under `root` (Exports, meta and sfx folders), using
// `sample` (a WAV or M4A file) for every sound.
inline void write_crowd_level(const std::filesystem::path& root, const std::string& stem, int count,
                              const std::filesystem::path& sample) {
    namespace fs = std::filesystem;
    using Json = nlohmann::ordered_json;
    const fs::path sfx = root / "sfx" / stem;
    fs::create_directories(sfx);
    fs::create_directories(root / "Exports" / "Moravel");
    fs::create_directories(root / "meta" / "OrbPlayListModel");
    const std::string extension = sample.extension().string().substr(1);
    const fs::path master = sfx / ("master." + extension);
    fs::copy_file(sample, master, fs::copy_options::overwrite_existing);

    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    const double room = crowd_room_side(count);
    Json objects = Json::array();
    objects.push_back({{"id", 1},
                       {"name", stem},
                       {"type", "Room"},
                       {"x", 0},
                       {"y", 0},
                       {"width", room},
                       {"height", room},
                       {"properties", {{"OnEnter", "EnableWalk|EnableRotation"}}}});
    std::string playlist = "(playlist\n  (name \"" + stem + "\")\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = stem + "_" + std::to_string(i);
        std::error_code linked;
        const fs::path file = sfx / (name + "." + extension);
        fs::create_hard_link(master, file, linked);
        if (linked) fs::copy_file(master, file);
        playlist += "  (sound (spatialized true) (bundle (path \"sfx/" + stem + "\") (name \"" +
                    name + "\") (extension \"" + extension + "\")))\n";
        objects.push_back({{"id", i + 2},
                           {"name", "emitter" + std::to_string(i)},
                           {"type", "Sound"},
                           {"x", CROWD_SPACING * (1.5 + i % side)},
                           {"y", CROWD_SPACING * (1.5 + i / side)},
                           {"width", 0},
                           {"height", 0},
                           {"properties",
                            {{"soundList", name},
                             {"spatialized", "yes"},
                             {"looping", "yes"},
                             {"active", "yes"}}}});
    }
    objects.push_back({{"id", count + 2},
                       {"name", "player"},
                       {"type", "Player"},
                       {"x", room / 2},
                       {"y", room / 2},
                       {"width", 0},
                       {"height", 0},
                       {"properties", {{"startAngle", "90"}, {"pixelsPerStep", "20"}}}});
    const Json map = {
        {"type", "map"},
        {"width", room},
        {"height", room},
        {"tilewidth", 1},
        {"tileheight", 1},
        {"layers",
         Json::array({{{"type", "objectgroup"}, {"name", "Objects"}, {"objects", objects}}})}};
    std::ofstream(root / "Exports" / "Moravel" / (stem + ".json")) << map.dump(1);
    std::ofstream(root / "meta" / "OrbPlayListModel" / (stem + ".OrbPlayListModel#0.sexp"))
        << playlist << ")\n";
}

}  // namespace moravel::test
