/*
 * Places sounds relative to a turning head and drives each Sound's voice, which either holds an
 * OpenAL source or runs as a virtual voice timed by the pool's clock. voice_, origin_ and
 * held_offset_ keep the play position without a source, so attach_source can start a source
 * part-way through with a fade-in, and detach_source hands the source back. A source id counts
 * only in the engine session it was configured in. Setters store their value and push it to the
 * source only when one is live, so values carry over to the next source.
 */
#include "audio/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/engine.h"
#include "audio/voices.h"

namespace moravel {

// Returns the source in the head's frame, +x ahead and +y to the left, times scale. Example:
// bearing 90 and a source one unit along +y from the head give a = -π/2, so x = 0·0 − 1·(−1) = 1
// and y = 0, straight ahead.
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

// Head frame (+x ahead, +y left, +z up) to OpenAL's (−z ahead, +x right, +y up): a source on the
// left, (0, 1, 0), becomes (−1, 0, 0).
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
    // Paired with forget() in the destructor, which stops the voice first.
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

// source_ and the session are recorded first because the apply_ helpers below read source() and do
// nothing without it; clearing sent_position_ makes apply_position send the position to the new
// source even when it matches the last one sent.
void Sound::configure_source(std::uint32_t source) {
    source_ = source;
    source_session_ = engine_.session();
    sent_position_.reset();
    OpenAL& al = engine_.al();
    al.alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer_));
    // The listener never moves: every source is placed relative to it by our own transform.
    al.alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    al.alSourcef(source, AL_REFERENCE_DISTANCE, static_cast<ALfloat>(engine_.reference_distance()));
    // A rolloff of 0 keeps flat sounds at one level at any distance.
    al.alSourcef(source, AL_ROLLOFF_FACTOR,
                 static_cast<ALfloat>(spatialized_ ? engine_.rolloff_factor() : 0.0));
    al.alSourcef(source, AL_MAX_DISTANCE, static_cast<ALfloat>(engine_.max_distance()));
    apply_direct_channels();
    apply_gain();
    apply_position();
    al.alSourcei(source, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
}

// The voice's place in the buffer in seconds, by the clock alone. Example: duration 2, origin 3,
// now 8 gives fmod(5, 2) = 1 when looping, and 0 when not, since the end is past.
double Sound::voice_offset(double now) const {
    switch (voice_) {
        case VoiceState::PAUSED:
            return held_offset_;
        case VoiceState::PLAYING: {
            const double elapsed = std::max(0.0, now - origin_);
            if (duration_ <= 0.0) return 0.0;
            if (looping_) return std::fmod(elapsed, duration_);
            return elapsed < duration_ ? elapsed : 0.0;
        }
        default:
            return 0.0;
    }
}

void Sound::settle(double now) {
    if (voice_ != VoiceState::PLAYING) return;
    // With a source, AL decides the end; a virtual voice that does not loop ends once its whole
    // duration has passed on the clock.
    if (source()) {
        if (state() == AL_STOPPED) voice_ = VoiceState::ENDED;
    } else if (!looping_ && now - origin_ >= duration_) {
        voice_ = VoiceState::ENDED;
    }
}

void Sound::begin(double now) {
    voice_ = VoiceState::PLAYING;
    origin_ = now;
    held_offset_ = 0.0;
}

void Sound::attach_source(std::uint32_t source, double now) {
    configure_source(source);
    OpenAL& al = engine_.al();
    const double offset = voice_offset(now);
    // Example: offset 0.5 s at 44100 Hz in a 2 s buffer gives at = 22050; the min keeps it at most
    // 88199, the last frame.
    if (offset > 0.0) {
        // Part-way through: start where the voice stands, from silence.
        ALint rate = 0;
        al.alGetBufferi(buffer_, AL_FREQUENCY, &rate);
        const auto frames = static_cast<long long>(std::llround(duration_ * rate));
        const long long at = std::min(static_cast<long long>(offset * rate), frames - 1);
        if (at > 0) {
            al.alSourcei(source, AL_SAMPLE_OFFSET, static_cast<ALint>(at));
            // apply_gain then scales the gain by the fraction of VOICE_FADE_SECONDS since now,
            // starting from 0.
            fade_from_ = now;
            apply_gain();
        }
    }
    apply_send();
    // A paused voice gets its source and offset here but stays silent until resume().
    if (voice_ == VoiceState::PLAYING) al.alSourcePlay(source);
}

// Requires a live source_; the id is stopped and returned rather than deleted, and any fade is
// dropped.
std::uint32_t Sound::detach_source() {
    const std::uint32_t source = *source_;
    source_.reset();
    fade_from_.reset();
    engine_.al().alSourceStop(source);
    return source;
}

void Sound::play() {
    VoicePool& voices = engine_.voices();
    voices.start(*this);
    // A voice that already holds a source plays at once at full gain, cancelling a fade-in;
    // otherwise the pool is asked for a source.
    if (source()) {
        fade_from_.reset();
        voices.forget_fade(*this);
        apply_gain();
        apply_send();
        engine_.al().alSourcePlay(*source_);
        notify("play");
        return;
    }
    notify("play");
    voices.claim(*this);
}

void Sound::stop() {
    // An idle voice has nothing in the pool; only a leftover source id is dropped.
    if (voice_ == VoiceState::IDLE) {
        source_.reset();
        return;
    }
    engine_.voices().remove(*this);
    notify("stop");
}

void Sound::pause() {
    if (voice_ == VoiceState::IDLE) return;
    VoicePool& voices = engine_.voices();
    // Settling first keeps a voice whose sound has already ended from being marked paused.
    settle(voices.now());
    if (voice_ == VoiceState::PLAYING) {
        held_offset_ = voice_offset(voices.now());
        voice_ = VoiceState::PAUSED;
    }
    if (const auto source = this->source()) {
        ALfloat seconds = 0.0f;
        // AL's offset is read before pausing and replaces the clock's estimate.
        engine_.al().alGetSourcef(*source, AL_SEC_OFFSET, &seconds);
        engine_.al().alSourcePause(*source);
        if (voice_ == VoiceState::PAUSED) held_offset_ = seconds;
    }
    notify("pause");
}

void Sound::resume() {
    if (voice_ == VoiceState::IDLE) return;
    VoicePool& voices = engine_.voices();
    const double now = voices.now();
    settle(now);
    const bool was_paused = voice_ == VoiceState::PAUSED;
    if (was_paused) {
        voice_ = VoiceState::PLAYING;
        // Moving the origin back by the held offset makes voice_offset continue from it: held 1.5
        // s at now 10 gives origin 8.5.
        origin_ = now - held_offset_;
    } else {
        // A finished or playing voice starts over, which is a new play.
        voices.start(*this);
    }
    if (const auto source = this->source()) {
        engine_.al().alSourcePlay(*source);
    } else {
        // Without a source the pool is asked for one.
        voices.claim(*this);
    }
    notify(was_paused ? "resume" : "play");
}

void Sound::notify(std::string_view event) const {
    if (engine_.sound_observer) engine_.sound_observer(*this, event);
}

int Sound::state() const {
    // AL_INITIAL is reported when no source is live.
    ALint state = AL_INITIAL;
    if (const auto source = this->source()) {
        engine_.al().alGetSourcei(*source, AL_SOURCE_STATE, &state);
    }
    // A lost device stops every source; what was live has not ended.
    if (state == AL_STOPPED) return engine_.state_before_loss(*this).value_or(state);
    return state;
}

bool Sound::playing() const {
    if (voice_ != VoiceState::PLAYING) return false;
    if (source()) return state() == AL_PLAYING;
    // A virtual voice plays while it loops or while its duration has not passed on the clock.
    return looping_ || engine_.voices().now() - origin_ < duration_;
}

bool Sound::paused() const {
    return voice_ == VoiceState::PAUSED;
}

double Sound::offset() const {
    if (const auto source = this->source()) {
        ALfloat seconds = 0.0f;
        engine_.al().alGetSourcef(*source, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    return voice_offset(engine_.voices().now());
}

void Sound::apply_gain() {
    const auto source = this->source();
    if (!source) return;
    double gain = heard_gain();
    if (fade_from_) {
        // Example: a fade begun half of VOICE_FADE_SECONDS ago halves the gain; the clamp gives 0
        // before the start and 1 after the end.
        const double faded = (engine_.voices().now() - *fade_from_) / VOICE_FADE_SECONDS;
        gain *= std::clamp(faded, 0.0, 1.0);
    }
    engine_.al().alSourcef(*source, AL_GAIN, static_cast<ALfloat>(gain));
}

void Sound::set_gain(double gain) {
    gain_ = gain;
    apply_gain();
}

// The sound's own gain times the engine's gain for its kind.
double Sound::heard_gain() const {
    return gain_ * engine_.kind_gain(kind_);
}

void Sound::set_kind(SoundKind kind) {
    kind_ = kind;
    apply_gain();
}

void Sound::set_looping(bool looping) {
    // Example: looping with duration 2 and 5 s elapsed stands at 1 s; turning looping off without
    // moving origin_ would end it at once, since 5 ≥ 2, so origin_ moves to now − 1. Settling
    // first leaves an already ended voice ended.
    if (voice_ == VoiceState::PLAYING && !source() && looping != looping_) {
        // A virtual voice keeps its place in the buffer across the change.
        const double now = engine_.voices().now();
        settle(now);
        if (voice_ == VoiceState::PLAYING) origin_ = now - voice_offset(now);
    }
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
    // Spatialised sources keep direct channels off so they go through OpenAL's 3D processing; flat
    // ones use the engine's mode.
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
    // Skips the AL call when the position is unchanged since the last send to this source.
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

// For example <Sound 'door' 1.25s 3D>.
std::string Sound::text() const {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f", duration_);
    return "<Sound '" + name_ + "' " + duration + "s " + (spatialized_ ? "3D" : "flat") + ">";
}

}  // namespace moravel
