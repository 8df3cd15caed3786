// How well a sound can be placed by ear: the sound is rendered through the engine (its HRTF, with
// the shared reverb in place, as a placed sound of a level is heard) at a fixed distance to the
// left, right, front and back of the listener, and the level difference between the two ears is
// measured over the whole signal. The head's level and spectral cues live above about 2 kHz, so
// a sound without energy there comes out with a small difference at the side: heard, but hard
// to place. Levels in dB; distances in level units. Needs an open loopback engine.
#pragma once

#include <filesystem>
#include <string>

#include "audio/engine.h"

namespace moravel {

inline constexpr double PLACEMENT_DISTANCE = 100.0;
// Rendered after the sound has ended, so its reverb tail counts; the same again, thrown away,
// lets the reverb die out before the next position.
inline constexpr double PLACEMENT_TAIL_SECONDS = 1.0;
inline constexpr double PLACEMENT_SETTLE_SECONDS = 3.0;

// 10 log10 of the left ear's energy over the right ear's, per position of the source.
struct Placement {
    double left = 0.0;
    double right = 0.0;
    double front = 0.0;
    double back = 0.0;
    // The interaural level difference at the side: the near ear over the far one, averaged
    // over the two sides.
    double side() const { return (left - right) / 2.0; }
};

// Renders the file (down-mixed to one channel, once through, not looping) at each position.
// Placed sounds, monsters and characters do not send to the reverb; a collectible's beacon
// does (`send_to_reverb`), which lowers every sound's difference by the same room's worth.
// Raises what loading raises (DecodeError, OpenALError).
Placement measure_placement(AudioEngine& engine, const std::filesystem::path& file,
                            double distance = PLACEMENT_DISTANCE, bool send_to_reverb = false);

}  // namespace moravel
