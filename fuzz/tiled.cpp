// Fuzz target: a level's map export (Tiled JSON with trigger statements), read as the game
// driver reads it. The reader may refuse a file only with its own errors (missing, not JSON,
// no Room); anything else it must degrade quietly.
#include "assets/tiled.h"

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = moravel::fuzz::write_input("level.json", data, size);
    try {
        moravel::LevelData level = moravel::load_level(file);
        // What the level and the driver ask of the record once it is read.
        for (const moravel::LevelObject& object : level.objects) {
            (void)object.settable();
            (void)object.contains(object.x, object.y);
            (void)level.by_name(object.name);
        }
        (void)level.of_type({"Surface", "ActionSurface", "Monster", "Path"});
        (void)level.contains(0.0, 0.0);
    } catch (const moravel::LevelLoadError&) {
    }
    return 0;
}
