// Fuzz target: the player's settings file, config/settings.json, loaded as the program loads it.
// Whatever the file holds, the settings come out in range and loading never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "util/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = moravel::fuzz::write_input("settings.json", data, size);
    moravel::Settings settings(file);
    for (const moravel::SettingSpec& spec : moravel::SETTING_SPECS) {
        if (spec.kind == moravel::SettingKind::TEXT) {
            if (settings.get_text(spec.key).size() > moravel::MAX_SETTING_TEXT) std::abort();
            continue;
        }
        const double value = settings.get(spec.key);
        if (!(value >= spec.minimum && value <= spec.maximum)) std::abort();
    }
    (void)settings.text();
    return 0;
}
