// Fuzz target: the player's controller bindings file, config/controller.json, loaded as the
// program loads it at start-up. Whatever the file holds, loading gives bindings and never throws.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "input/padmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = moravel::fuzz::write_input("controller.json", data, size);
    moravel::PadMap map = moravel::PadMap::load(file, false);
    // What the frame loop and the options menu ask of the bindings.
    for (const auto& info : moravel::ACTIONS) (void)map.describe(info.action);
    (void)map.actions_for("a");
    (void)map.text();
    return 0;
}
