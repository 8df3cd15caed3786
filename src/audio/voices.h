// Voices: which playing sounds are heard through one of the engine's few real OpenAL sources and
// which play on virtually, their playback time running on a clock until they are heard again.
// A sound is a voice from `play` to `stop`. After each frame's position update the `limit` most
// audible playing voices hold real sources; one-shots and un-spatialised sounds rank first, then
// audibility (gain x master volume x the clamped inverse-distance attenuation), then start order.
// The clock is in seconds: the frames rendered since open for a loopback engine, else a steady
// clock. The engine owns the pool and its sources; the pool borrows the voices, which leave it
// when they stop or are destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "util/config_file.h"

namespace moravel {

class AudioEngine;
class Sound;

inline constexpr int DEFAULT_VOICES = 64;
inline constexpr int MAX_VOICES = 255;
// A voice heard again part-way through fades in over this many seconds, so it does not click.
inline constexpr double VOICE_FADE_SECONDS = 0.005;

// The "voices" key of audio.json: the number of real sources, 1 to 255; 64 when the file or the
// key is missing or the value is not a number. Never writes.
int configured_voices(const std::filesystem::path& file, const ConfigNote& note = {});

// What decides a voice's place: lower `group` first, then louder, then started earlier.
struct VoiceRank {
    int group = 0;  // 0: one-shots and un-spatialised sounds; 1: spatialised loops
    double audibility = 0.0;
    std::uint64_t order = 0;
    bool before(const VoiceRank& other) const;
};

class VoicePool {
  public:
    explicit VoicePool(AudioEngine& engine);
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    int limit() const { return limit_; }
    void set_limit(int voices);

    // Seconds on the voices' clock.
    double now() const;
    // A loopback engine rendered this many frames.
    void advance(long long frames) { rendered_frames_ += frames; }
    // The engine opened: the clock starts again.
    void restart_clock();

    // Told of each change between real and virtual ("real" / "virtual"), in a stable order.
    std::function<void(const Sound& sound, std::string_view change)> observer;

    // For Sound: it became a voice, or starts again from its beginning; a paused one continues.
    void start(Sound& sound);
    // For Sound: it stops being a voice; a held source goes back to the engine.
    void remove(Sound& sound);
    // For Sound: a source for a voice that wants to be heard now, free or taken from a less
    // audible voice. False leaves it virtual until a later update finds it a place.
    bool claim(Sound& sound);

    // Ranks every voice and moves sources to the most audible ones.
    void update();
    // Applies the fade-in gains of voices that came back; true while any is still fading.
    bool fading() const { return !fading_.empty(); }
    void apply_fades();
    void forget_fade(Sound& sound);
    // The engine closes: every voice becomes idle; the sources go with the engine.
    void clear();
    // The device went away with the sources: every heard voice plays on virtually from where its
    // clock says it is, until an update gives it a source on the new device.
    void drop_sources();

    VoiceRank rank(const Sound& sound) const;
    // Re-places the given sounds that hold a source and are spatialised.
    void place(std::span<Sound* const> sounds);
    std::size_t voice_count() const { return voices_.size(); }
    std::size_t real_count() const { return real_.size(); }

  private:
    // What ranking needs of the engine, read once per update.
    struct Hearing {
        double head_x, head_y, head_z, scale, reference, max_distance, rolloff, level;
    };
    Hearing hearing() const;
    static VoiceRank rank(const Sound& sound, const Hearing& hearing);
    struct Ranked {
        VoiceRank rank;
        Sound* sound;
    };
    bool acquire(Sound& sound);
    void make_virtual(Sound& sound);
    void release_for(std::size_t needed, std::vector<Sound*>& idle_real);
    static void erase_from(std::vector<Sound*>& list, Sound& sound, std::size_t Sound::*slot);

    AudioEngine& engine_;
    int limit_ = DEFAULT_VOICES;
    long long rendered_frames_ = 0;
    double steady_origin_ = 0.0;
    std::uint64_t next_order_ = 0;
    std::uint64_t round_ = 0;
    std::vector<Sound*> voices_;
    std::vector<Sound*> real_;
    std::vector<Sound*> fading_;
    std::vector<Ranked> ranked_;  // reused between updates
};

}  // namespace moravel
