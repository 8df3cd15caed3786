// Fuzz target: the audio configuration file, config/audio.json, read for both things it holds:
// the master volume (by the audio engine) and the reverb for open-air levels. Whatever the
// file holds, both readers give a valid value and never throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = moravel::fuzz::write_input("audio.json", data, size);
    const double volume = moravel::load_master_volume(file);
    if (!(volume >= moravel::MIN_MASTER_VOLUME && volume <= moravel::MAX_MASTER_VOLUME))
        std::abort();
    const std::string profile = moravel::configured_outdoor_profile(file);
    if (moravel::find_reverb_profile(profile) == nullptr) std::abort();
    return 0;
}
