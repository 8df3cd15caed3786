/*
 * Decides which playing sounds hold one of the engine's limited OpenAL sources and keeps the rest
 * running virtually on a clock. Sound calls start, claim and remove; each update settles every
 * voice, ranks the playing ones against one Hearing snapshot, makes unwanted heard voices virtual,
 * frees idle sources, and gives sources to the best unheard voices before applying fades. Three
 * lists share Sound pointers: voices_ holds every voice, real_ those holding a source, and fading_
 * those fading in. Each Sound stores its index in voices_ and real_, so removing it takes constant
 * time. Device loss and engine close empty the lists through drop_sources and clear.
 */
#include "audio/voices.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/engine.h"
#include "audio/sound.h"

namespace moravel {

namespace {

double steady_seconds() {
    using namespace std::chrono;
    // The steady clock's epoch is arbitrary; only differences from steady_origin_ are ever used.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int configured_voices(const std::filesystem::path& file, const ConfigNote& note) {
    const ConfigRead read = read_config_file(file, note);
    if (!read.object()) return DEFAULT_VOICES;
    const auto found = read.value.find("voices");
    if (found == read.value.end() || !found->is_number()) return DEFAULT_VOICES;
    const double voices = found->get<double>();
    if (!std::isfinite(voices)) return DEFAULT_VOICES;
    // Rounds, then clamps: 70.6 gives 71, 0 or a negative value gives 1, and 1000 gives 255; NaN
    // and infinities were already turned away above.
    return static_cast<int>(std::clamp(std::round(voices), 1.0, static_cast<double>(MAX_VOICES)));
}

// A strict order: group decides first, so a spatialised loop at audibility 0.9 still ranks after a
// one-shot at 0.1. Equal audibility falls to the earlier start, so two equal voices never trade
// places between updates.
bool VoiceRank::before(const VoiceRank& other) const {
    if (group != other.group) return group < other.group;
    if (audibility != other.audibility) return audibility > other.audibility;
    return order < other.order;
}

VoicePool::VoicePool(AudioEngine& engine) : engine_(engine), steady_origin_(steady_seconds()) {}

void VoicePool::set_limit(int voices) {
    limit_ = std::clamp(voices, 1, MAX_VOICES);
}

double VoicePool::now() const {
    // A loopback mix advances only as it is rendered: its clock is the frames rendered.
    if (engine_.loopback()) {
        // Frames over rate: 48000 rendered frames at 48000 Hz read as 1.0 s.
        return static_cast<double>(rendered_frames_) / engine_.sample_rate();
    }
    return steady_seconds() - steady_origin_;
}

// Both origins are reset, so the clock reads zero after open in either mode.
void VoicePool::restart_clock() {
    rendered_frames_ = 0;
    steady_origin_ = steady_seconds();
}

VoicePool::Hearing VoicePool::hearing() const {
    const Point3& head = engine_.head_position();
    return {head.x,
            head.y,
            head.z,
            engine_.distance_scale(),
            engine_.reference_distance(),
            engine_.max_distance(),
            engine_.rolloff_factor(),
            engine_.master_gain() * engine_.master_volume()};
}

VoiceRank VoicePool::rank(const Sound& sound) const {
    return rank(sound, hearing());
}

// Static so that update can rank every voice against one Hearing read once per frame.
VoiceRank VoicePool::rank(const Sound& sound, const Hearing& h) {
    VoiceRank rank;
    // One-shots carry narration and the script's cues; un-spatialised sounds sit in the head.
    rank.group = (!sound.spatialized_ || !sound.looping_) ? 0 : 1;
    rank.order = sound.order_;
    double attenuation = 1.0;
    if (sound.spatialized_) {
        // OpenAL's clamped inverse-distance model, as the mixer applies it.
        const double dx = sound.planar_.x - h.head_x;
        const double dy = sound.planar_.y - h.head_y;
        const double dz = sound.planar_.z - h.head_z;
        const double distance = std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz) * h.scale,
                                           h.reference, h.max_distance);
        // With reference 1 and rolloff 1, a sound 500 level units away is 500 x 0.008 = 4 OpenAL
        // units, so attenuation is 1 / (1 + 3) = 0.25. Clamping to reference keeps closer sounds
        // at 1.0, and max_distance stops any further drop.
        attenuation = h.reference / (h.reference + h.rolloff * (distance - h.reference));
    }
    rank.audibility = sound.heard_gain() * h.level * attenuation;
    return rank;
}

void VoicePool::place(std::span<Sound* const> sounds) {
    // Only a voice holds a source, and the pool keeps no stale one: reading the field is enough.
    for (Sound* sound : sounds) {
        if (sound != nullptr && sound->source_ && sound->spatialized_) sound->apply_position();
    }
}

// Swap-and-pop: the last entry moves into the freed slot and its stored index is updated. If the
// sound is itself last, it overwrites its own slot and is then popped. The sound must be in the
// list at the slot it records.
void VoicePool::erase_from(std::vector<Sound*>& list, Sound& sound, std::size_t Sound::*slot) {
    const std::size_t index = sound.*slot;
    Sound* last = list.back();
    list[index] = last;
    last->*slot = index;
    list.pop_back();
}

void VoicePool::start(Sound& sound) {
    if (sound.voice_ == Sound::VoiceState::IDLE) {
        sound.voice_slot_ = voices_.size();
        voices_.push_back(&sound);
    }
    // Refreshed on every start, so a restarted voice ranks as the newest among equals.
    sound.order_ = ++next_order_;
    if (sound.voice_ == Sound::VoiceState::PAUSED) {
        // Playing a paused sound continues it, as OpenAL's play does with a paused source: the
        // clock must agree with what a held source plays, and a virtual voice does the same.
        sound.voice_ = Sound::VoiceState::PLAYING;
        // Places the origin so the offset reads back as the held one: now 10 s with 2.5 s held
        // gives an origin of 7.5 s.
        sound.origin_ = now() - sound.held_offset_;
        return;
    }
    sound.begin(now());
}

void VoicePool::remove(Sound& sound) {
    if (sound.voice_ == Sound::VoiceState::IDLE) return;
    // The fade entry and the real_ slot are dropped before the source goes back, so neither list
    // keeps a sound without a source.
    if (sound.source()) {
        forget_fade(sound);
        erase_from(real_, sound, &Sound::real_slot_);
        engine_.release_source(sound.detach_source());
    }
    sound.source_.reset();
    erase_from(voices_, sound, &Sound::voice_slot_);
    sound.voice_ = Sound::VoiceState::IDLE;
    sound.virtual_ = false;
}

// Fails with no side effects when the engine is closed, the device is lost, or the limit is
// reached.
bool VoicePool::acquire(Sound& sound) {
    // A lost device's sources play into nothing and stop at once: wait for the new one.
    if (!engine_.is_open() || engine_.device_lost() || static_cast<int>(real_.size()) >= limit_) {
        return false;
    }
    ALuint source = 0;
    try {
        source = engine_.acquire_source();
    } catch (const OpenALError& error) {
        // The library grants fewer sources than asked for: the voices make do with those.
        limit_ = std::max(1, static_cast<int>(real_.size()));
        engine_.note("OpenAL Soft gives no more sources (" + std::string(error.what()) + "); " +
                     std::to_string(limit_) + " sounds are heard at a time");
        return false;
    }
    sound.real_slot_ = real_.size();
    real_.push_back(&sound);
    sound.attach_source(source, now());
    // A fade begun by attaching the source is enlisted here, so apply_fades raises its gain.
    if (sound.fade_from_) fading_.push_back(&sound);
    if (sound.virtual_) {
        sound.virtual_ = false;
        if (observer) observer(sound, "real");
    }
    return true;
}

// The sound must hold a source. Settling first records an ended one-shot while its source can
// still report that.
void VoicePool::make_virtual(Sound& sound) {
    sound.settle(now());  // a heard one-shot that has just ended stays ended
    forget_fade(sound);
    erase_from(real_, sound, &Sound::real_slot_);
    engine_.release_source(sound.detach_source());
    sound.virtual_ = true;
    if (observer) observer(sound, "virtual");
}

bool VoicePool::claim(Sound& sound) {
    if (sound.source() || acquire(sound)) return true;
    if (engine_.is_open() && !real_.empty() && static_cast<int>(real_.size()) >= limit_) {
        // The pool is full: the least audible heard voice gives its source up to a better one.
        const double t = now();
        Sound* worst = nullptr;
        VoiceRank worst_rank;
        for (Sound* heard : real_) {
            heard->settle(t);
            if (heard->voice_ != Sound::VoiceState::PLAYING) {
                worst = heard;  // silent anyway
                break;
            }
            const VoiceRank heard_rank = rank(*heard);
            // worst_rank.before(heard_rank) means the heard voice ranks later, so it becomes the
            // new worst.
            if (worst == nullptr || worst_rank.before(heard_rank)) {
                worst = heard;
                worst_rank = heard_rank;
            }
        }
        const bool silent = worst->voice_ != Sound::VoiceState::PLAYING;
        // A source is taken only from a silent voice or one that ranks after the newcomer. If
        // acquiring still fails, the newcomer falls through and is marked virtual.
        if (silent || rank(sound).before(worst_rank)) {
            make_virtual(*worst);
            if (acquire(sound)) return true;
        }
    }
    if (!sound.virtual_) {
        sound.virtual_ = true;
        if (observer) observer(sound, "virtual");
    }
    return false;
}

void VoicePool::release_for(std::size_t needed, std::vector<Sound*>& idle_real) {
    for (Sound* sound : idle_real) {
        // Frees idle heard voices in start order until the held sources plus those still needed
        // fit: with a limit of 4, 4 held and 2 needed, two are freed.
        if (real_.size() + needed <= static_cast<std::size_t>(limit_)) return;
        make_virtual(*sound);
    }
}

void VoicePool::update() {
    if (!engine_.is_open()) return;
    const double t = now();
    ++round_;
    ranked_.clear();
    std::vector<Sound*> idle_real;
    const Hearing h = hearing();
    for (Sound* sound : voices_) {
        if (sound->source_) {
            sound->settle(t);
        } else if (sound->voice_ == Sound::VoiceState::PLAYING && !sound->looping_ &&
                   t - sound->origin_ >= sound->duration_) {
            sound->voice_ = Sound::VoiceState::ENDED;  // a virtual one-shot past its end
        }
        if (sound->voice_ == Sound::VoiceState::PLAYING) {
            ranked_.push_back({rank(*sound, h), sound});
        } else if (sound->source_) {
            idle_real.push_back(sound);
        }
    }
    const std::size_t keep = std::min(static_cast<std::size_t>(limit_), ranked_.size());
    const auto better = [](const Ranked& a, const Ranked& b) { return a.rank.before(b.rank); };
    const auto kept = ranked_.begin() + static_cast<std::ptrdiff_t>(keep);
    // nth_element moves the best `keep` voices to the front without sorting the rest; only that
    // front is sorted, for a stable order of acquisition.
    if (keep < ranked_.size()) std::nth_element(ranked_.begin(), kept, ranked_.end(), better);
    std::sort(ranked_.begin(), kept, better);
    std::size_t needed = 0;
    for (auto it = ranked_.begin(); it != kept; ++it) {
        it->sound->wanted_round_ = round_;
        if (!it->sound->source()) ++needed;
    }
    // Every change below happens in start order or rank order, so a trace is the same each run.
    const auto by_order = [](const Sound* a, const Sound* b) { return a->order_ < b->order_; };
    std::vector<Sound*> losers;
    for (Sound* heard : real_) {
        if (heard->voice_ == Sound::VoiceState::PLAYING && heard->wanted_round_ != round_) {
            losers.push_back(heard);
        }
    }
    std::sort(losers.begin(), losers.end(), by_order);
    // Losers are made virtual before idle sources are released and before anything is acquired, so
    // acquire finds room under the limit.
    for (Sound* sound : losers) make_virtual(*sound);
    std::sort(idle_real.begin(), idle_real.end(), by_order);
    release_for(needed, idle_real);
    for (auto it = ranked_.begin(); it != kept; ++it) {
        if (!it->sound->source()) acquire(*it->sound);
    }
    apply_fades();
}

void VoicePool::apply_fades() {
    const double t = now();
    for (std::size_t i = 0; i < fading_.size();) {
        Sound* sound = fading_[i];
        // A finished or cleared fade gets one last apply_gain at full level. The slot is then
        // filled from the back and examined again without advancing i.
        if (!sound->fade_from_ || t - *sound->fade_from_ >= VOICE_FADE_SECONDS) {
            sound->fade_from_.reset();
            sound->apply_gain();
            fading_[i] = fading_.back();
            fading_.pop_back();
        } else {
            sound->apply_gain();
            ++i;
        }
    }
}

void VoicePool::forget_fade(Sound& sound) {
    sound.fade_from_.reset();
    std::erase(fading_, &sound);
}

// Sources are not handed back: they went away with the device. Voices stay in voices_, so their
// clocks carry on.
void VoicePool::drop_sources() {
    for (Sound* sound : real_) {
        // No settling: a dead device reports every source stopped, which says nothing of the sound.
        sound->source_.reset();
        sound->fade_from_.reset();
        sound->virtual_ = true;
        if (observer) observer(*sound, "virtual");
    }
    real_.clear();
    fading_.clear();
}

// Nothing is reported to the observer here: the voices become idle, not virtual.
void VoicePool::clear() {
    for (Sound* sound : voices_) {
        sound->voice_ = Sound::VoiceState::IDLE;
        sound->source_.reset();
        sound->fade_from_.reset();
        sound->virtual_ = false;
    }
    voices_.clear();
    real_.clear();
    fading_.clear();
}

}  // namespace moravel
