#include "audio/sound.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/engine.h"

namespace moravel {

Point3 normalize_to_head(const Point3& source, const Point3& head, double bearing_degrees,
                         double scale) {
    const double dx = source.x - head.x;
    const double dy = source.y - head.y;
    const double dz = source.z - head.z;
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Turning the world by minus the bearing brings the facing direction onto +x.
    const double a = -bearing_degrees * std::numbers::pi / 180.0;
    // A source on the head has no direction; give it a fixed one rather than OpenAL's origin.
    const double y = dist < COINCIDENT_EPSILON ? COINCIDENT_OFFSET : dy;
    return {(dx * std::cos(a) - y * std::sin(a)) * scale,
            (dx * std::sin(a) + y * std::cos(a)) * scale, dz * scale};
}

Point3 head_to_openal(const Point3& p) {
    return {-p.y, p.z, -p.x};
}

Sound::Sound(AudioEngine& engine, SoundSpec spec, std::uint32_t buffer, double duration)
    : engine_(engine),
      spec_(std::move(spec)),
      name_(spec_.name),
      buffer_(buffer),
      gain_(spec_.gain.value_or(1.0)),
      spatialized_(spec_.spatialized),
      duration_(duration) {
    engine_.adopt(*this);
}

Sound::~Sound() {
    stop();
    engine_.forget(*this);
}

std::optional<std::uint32_t> Sound::source() const {
    // A source from an earlier open session was deleted when the engine closed.
    if (source_ && engine_.is_open() && source_session_ == engine_.session()) return source_;
    return std::nullopt;
}

void Sound::configure_source() {
    const ALuint source = engine_.acquire_source();
    source_ = source;
    source_session_ = engine_.session();
    sent_position_.reset();
    OpenAL& al = engine_.al();
    al.alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer_));
    // The listener never moves: every source is placed relative to it by our own transform.
    al.alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    al.alSourcef(source, AL_REFERENCE_DISTANCE, static_cast<ALfloat>(engine_.reference_distance()));
    al.alSourcef(source, AL_ROLLOFF_FACTOR,
                 static_cast<ALfloat>(spatialized_ ? engine_.rolloff_factor() : 0.0));
    al.alSourcef(source, AL_MAX_DISTANCE, static_cast<ALfloat>(engine_.max_distance()));
    apply_direct_channels();
    al.alSourcef(source, AL_GAIN, static_cast<ALfloat>(gain_));
    apply_position();
    al.alSourcei(source, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
}

void Sound::play() {
    if (!source()) configure_source();
    apply_send();
    engine_.al().alSourcePlay(*source_);
    notify("play");
}

void Sound::stop() {
    const auto source = this->source();
    source_.reset();
    if (!source) return;
    engine_.al().alSourceStop(*source);
    engine_.release_source(*source);
    notify("stop");
}

void Sound::pause() {
    if (const auto source = this->source()) {
        engine_.al().alSourcePause(*source);
        notify("pause");
    }
}

void Sound::resume() {
    if (const auto source = this->source()) {
        // A paused source continues; a finished one starts over, which is a new play.
        const bool was_paused = state() == AL_PAUSED;
        engine_.al().alSourcePlay(*source);
        notify(was_paused ? "resume" : "play");
    }
}

void Sound::notify(std::string_view event) const {
    if (engine_.sound_observer) engine_.sound_observer(*this, event);
}

int Sound::state() const {
    ALint state = AL_INITIAL;
    if (const auto source = this->source()) {
        engine_.al().alGetSourcei(*source, AL_SOURCE_STATE, &state);
    }
    // A lost device stops every source; what was live has not ended.
    if (state == AL_STOPPED) return engine_.state_before_loss(*this).value_or(state);
    return state;
}

bool Sound::playing() const {
    return source() && state() == AL_PLAYING;
}

bool Sound::paused() const {
    return source() && state() == AL_PAUSED;
}

double Sound::offset() const {
    const auto source = this->source();
    if (!source) return 0.0;
    ALfloat seconds = 0.0f;
    engine_.al().alGetSourcef(*source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void Sound::set_gain(double gain) {
    gain_ = gain;
    if (const auto source = this->source()) {
        engine_.al().alSourcef(*source, AL_GAIN, static_cast<ALfloat>(gain_));
    }
}

void Sound::set_looping(bool looping) {
    looping_ = looping;
    if (const auto source = this->source()) {
        engine_.al().alSourcei(*source, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
    }
}

void Sound::set_spatialized(bool spatialized) {
    spatialized_ = spatialized;
    const auto source = this->source();
    if (!source) return;
    engine_.al().alSourcef(*source, AL_ROLLOFF_FACTOR,
                           static_cast<ALfloat>(spatialized_ ? engine_.rolloff_factor() : 0.0));
    apply_direct_channels();
    apply_position();
}

void Sound::set_planar(double x, double y, double z) {
    planar_ = {x, y, z};
    apply_position();
}

void Sound::set_send_to_reverb(bool send) {
    send_to_reverb_ = send;
    apply_send();
}

void Sound::set_wet_gain(double wet_gain) {
    wet_gain_ = wet_gain;
    apply_send();
}

void Sound::apply_direct_channels() {
    const auto source = this->source();
    if (!source) return;
    const ALint mode = engine_.direct_channels_mode();
    // A library without direct channels does not know the property at all.
    if (mode == AL_FALSE) return;
    engine_.al().alSourcei(*source, AL_DIRECT_CHANNELS_SOFT, spatialized_ ? AL_FALSE : mode);
}

void Sound::apply_position() {
    const auto source = this->source();
    if (!source) return;
    Point3 at;  // un-spatialised sounds sit on the listener
    if (spatialized_) {
        at =
            head_to_openal(normalize_to_head(planar_, engine_.head_position(),
                                             engine_.head_orientation(), engine_.distance_scale()));
    }
    const std::array<float, 3> position = {static_cast<ALfloat>(at.x), static_cast<ALfloat>(at.y),
                                           static_cast<ALfloat>(at.z)};
    if (sent_position_ == position) return;
    engine_.al().alSource3f(*source, AL_POSITION, position[0], position[1], position[2]);
    sent_position_ = position;
}

void Sound::apply_send() {
    const auto source = this->source();
    const auto slot = engine_.reverb_slot();
    if (!source || !slot) return;
    // The send is always at full level and unfiltered; the wet gain does not scale it.
    engine_.al().alSource3i(*source, AL_AUXILIARY_SEND_FILTER,
                            send_to_reverb_ ? static_cast<ALint>(*slot) : 0, 0, AL_FILTER_NULL);
}

std::string Sound::text() const {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f", duration_);
    return "<Sound '" + name_ + "' " + duration + "s " + (spatialized_ ? "3D" : "flat") + ">";
}

}  // namespace moravel
