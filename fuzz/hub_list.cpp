// Fuzz target: the level hub list, Exports/Moravel_hubList.plist (XML or binary property list),
// read as the level menu reads it, and every entry spoken. Whatever the file holds, reading
// gives a list (empty when the file does not read) and never throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "assets/hublist.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool made =
        std::filesystem::create_directories(moravel::fuzz::scratch_dir() / "Exports");
    (void)made;
    moravel::fuzz::write_input("Exports/Moravel_hubList.plist", data, size);
    for (const moravel::LevelEntry& entry : moravel::load_hub_list(moravel::fuzz::scratch_dir()))
        (void)entry.spoken(nullptr);
    return 0;
}
