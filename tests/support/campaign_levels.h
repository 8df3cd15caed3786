// The campaign's levels as the benchmarks choose them, from the game data tree.
#pragma once

#include <filesystem>
#include <string>

#include "audio/bank.h"

namespace moravel::test {

// The level of `data` whose playlists declare the most sounds (the first by name of a tie).
inline std::string largest_level(const std::filesystem::path& data) {
    std::string best;
    std::size_t most = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / "Exports" / "Moravel")) {
        const std::string stem = entry.path().stem().string();
        SoundCatalog catalog(data, default_playlist_dir(data));
        catalog.load_playlist(stem);
        if (catalog.count() > most || (catalog.count() == most && stem < best)) {
            most = catalog.count();
            best = stem;
        }
    }
    return best;
}

}  // namespace moravel::test
