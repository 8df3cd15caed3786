// The player's volumes by kind of sound: the level's ambiences and its other sounds, each in dB
// on top of the sound's own gain and under the master volume.
#include <algorithm>
#include <cmath>

#include "audio/engine.h"

namespace moravel {

void AudioEngine::set_kind_volume_db(SoundKind kind, double db) {
    if (kind == SoundKind::OTHER) return;
    (kind == SoundKind::AMBIENCE ? ambience_db_ : effects_db_) = std::min(db, 0.0);
    for (Sound* sound : sounds_) {
        if (sound->kind() != kind) continue;
        sound->set_gain(sound->gain());
        if (sound->is_voice() && sound_observer) sound_observer(*sound, "gain");
    }
}

double AudioEngine::kind_volume_db(SoundKind kind) const {
    if (kind == SoundKind::AMBIENCE) return ambience_db_;
    if (kind == SoundKind::EFFECT) return effects_db_;
    return 0.0;
}

double AudioEngine::kind_gain(SoundKind kind) const {
    const double db = kind_volume_db(kind);
    if (db <= KIND_VOLUME_OFF_DB) return 0.0;
    return std::pow(10.0, db / 20.0);
}

}  // namespace moravel
