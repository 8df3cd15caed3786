/*
 * Measures the level difference between the ears for one sound at four positions around a listener
 * at the origin, by rendering through the engine. For each position it first renders a stretch
 * that is thrown away, then places and plays the sound, renders its length plus a tail, and stops
 * it.
 */
#include "audio/placement.h"

#include <cmath>

namespace moravel {

namespace {

// Left samples sit at even indices and right at odd; a trailing unpaired sample is ignored. FLOOR
// keeps silence from dividing by zero: both ears silent give 0 dB, and a left ear with four times
// the right's energy gives about +6.02 dB.
double ear_difference_db(const std::vector<float>& stereo) {
    double left = 0.0, right = 0.0;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        left += double(stereo[i]) * stereo[i];
        right += double(stereo[i + 1]) * stereo[i + 1];
    }
    constexpr double FLOOR = 1e-20;
    return 10.0 * std::log10((left + FLOOR) / (right + FLOOR));
}

int frames_for(const AudioEngine& engine, double seconds) {
    return static_cast<int>(std::lround(seconds * engine.sample_rate()));
}

}  // namespace

Placement measure_placement(AudioEngine& engine, const std::filesystem::path& file, double distance,
                            bool send_to_reverb) {
    SoundSpec spec;
    spec.name = "placement:" + file.filename().string();
    spec.path = file.string();
    spec.spatialized = true;
    std::unique_ptr<Sound> sound = engine.load(spec);
    sound->set_looping(false);
    sound->set_send_to_reverb(send_to_reverb);
    // The head faces world +x: its left is +y.
    engine.set_listener(0.0, 0.0, 0.0);
    auto render_at = [&](double x, double y) {
        engine.render(frames_for(engine, PLACEMENT_SETTLE_SECONDS));
        sound->set_planar(x, y, 0.0);
        sound->play();
        std::vector<float> mix =
            engine.render(frames_for(engine, sound->duration() + PLACEMENT_TAIL_SECONDS));
        sound->stop();
        return ear_difference_db(mix);
    };
    Placement placement;
    placement.left = render_at(0.0, distance);
    placement.right = render_at(0.0, -distance);
    placement.front = render_at(distance, 0.0);
    placement.back = render_at(-distance, 0.0);
    return placement;
}

}  // namespace moravel
