// One playable sound: a shared OpenAL buffer plus the settings it plays with, and the
// geometry that turns a world position into what OpenAL hears.
// World positions are level units (map pixels, z up); the head and OpenAL frames are in
// OpenAL units (level units x the distance scale). Bearings are degrees, 0 facing world +x,
// counter-clockwise. Gains are linear factors. The engine owns buffers and sources; a
// sound borrows a source from the engine's pool between `play` and `stop`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

class AudioEngine;

// Three reals: a world position (level units) or a point of the head or OpenAL frame.
struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Point3&) const = default;
};

// What a sound is to the player's volumes: a level's ambience, any other sound of a level (an
// effect, narration included), or neither (the splash), which only the master volume scales.
enum class SoundKind { OTHER, AMBIENCE, EFFECT };

// What to load for one sound (filled from a playlist declaration, or built directly).
struct SoundSpec {
    std::string name;
    std::string path;
    bool spatialized = false;  // positioned through the HRTF; forces a one-channel buffer
    bool preload = false;
    bool unload_on_stop = false;  // carried from the playlist, kept on purpose; nothing acts on it
    std::optional<double> gain;   // initial linear gain; absent means 1.0
};

// Distance under which a source counts as sitting on the head (the single-precision 0.01).
inline constexpr double COINCIDENT_EPSILON = 0.00999999977;
// Where such a source is put instead: this many level units toward world +y, pre-rotation.
inline constexpr double COINCIDENT_OFFSET = 0.05;
inline constexpr double DISTANCE_SCALE = 0.008;

// World to head frame: +x forward, +y to the listener's left, +z up, scaled to OpenAL units.
Point3 normalize_to_head(const Point3& source, const Point3& head, double bearing_degrees,
                         double scale = DISTANCE_SCALE);
// Head frame to OpenAL's frame (+x right, +y up, -z forward): (x, y, z) -> (-y, z, -x).
Point3 head_to_openal(const Point3& head_point);

class Sound {
  public:
    // Made only by AudioEngine::load. `buffer` stays owned by the engine's buffer cache.
    Sound(AudioEngine& engine, SoundSpec spec, std::uint32_t buffer, double duration);
    // Stops a held source and gives it back to the pool.
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Starts from the beginning as a voice (audio/voices.h): through a source when one is free or
    // a less audible voice gives its own up, else virtually until a later update finds it one.
    // A paused sound continues from where it was paused, as OpenAL's play does.
    void play();
    // Stops the voice and gives any source back; does nothing to a sound that is not a voice.
    void stop();
    void pause();
    // Plays a voice again: continues a paused one, restarts a finished or playing one.
    void resume();
    // Whether the voice is playing, heard or virtual: a one-shot stops at its end either way.
    bool playing() const;
    bool paused() const;
    // Seconds into the buffer, heard or virtual; 0.0 for a sound that is not playing or paused.
    double offset() const;

    double gain() const { return gain_; }
    void set_gain(double gain);
    // The gain the source is given: the sound's own times its kind's volume (AudioEngine).
    double heard_gain() const;
    SoundKind kind() const { return kind_; }
    void set_kind(SoundKind kind);
    bool looping() const { return looping_; }
    void set_looping(bool looping);
    bool spatialized() const { return spatialized_; }
    void set_spatialized(bool spatialized);
    const Point3& planar() const { return planar_; }
    void set_planar(double x, double y, double z = 0.0);
    void set_planar(const Point3& position) { set_planar(position.x, position.y, position.z); }
    bool send_to_reverb() const { return send_to_reverb_; }
    void set_send_to_reverb(bool send);
    // Kept on purpose, stored and readable, though nothing acts on it yet: the send itself is
    // always at full level.
    double wet_gain() const { return wet_gain_; }
    void set_wet_gain(double wet_gain);

    // Re-places the source against the engine's current head; used by the per-frame update.
    void apply_position();
    // The engine's buffer for this sound's file after the device was replaced.
    void rebind_buffer(std::uint32_t buffer) { buffer_ = buffer; }

    AudioEngine& engine() const { return engine_; }
    const SoundSpec& spec() const { return spec_; }
    const std::string& name() const { return name_; }
    std::uint32_t buffer() const { return buffer_; }
    // The source while the sound holds one; a source the engine took back at its close is gone.
    // A virtual voice holds none.
    std::optional<std::uint32_t> source() const;
    // Between play and stop (playing, paused, or finished and not yet stopped).
    bool is_voice() const { return voice_ != VoiceState::IDLE; }
    double duration() const { return duration_; }
    // For logs: <Sound 'name' 1.25s 3D> or <Sound 'name' 1.25s flat>.
    std::string text() const;

  private:
    friend class VoicePool;
    enum class VoiceState { IDLE, PLAYING, PAUSED, ENDED };

    void configure_source(std::uint32_t source);
    // The voice's place in its buffer on the voices' clock.
    double voice_offset(double now) const;
    // A playing one-shot past its end, heard or not, becomes ENDED.
    void settle(double now);
    // Given a source by the pool: configured and, if playing, started where the voice stands.
    void attach_source(std::uint32_t source, double now);
    // Taken off its source by the pool; returns the source, stopped.
    std::uint32_t detach_source();
    void apply_gain();
    void begin(double now);
    void notify(std::string_view event) const;
    int state() const;  // the source's AL_SOURCE_STATE
    void apply_direct_channels();
    void apply_send();

    AudioEngine& engine_;
    SoundSpec spec_;
    std::string name_;
    std::uint32_t buffer_;
    std::optional<std::uint32_t> source_;
    std::uint64_t source_session_ = 0;  // the engine's open session the source belongs to
    double gain_;
    SoundKind kind_ = SoundKind::OTHER;
    bool looping_ = false;
    bool spatialized_;
    Point3 planar_;
    double duration_;
    // What the voice pool reads of every voice at each update, kept beside the settings above
    // so that ranking thousands of voices touches little memory.
    VoiceState voice_ = VoiceState::IDLE;
    double origin_ = 0.0;      // the voices' clock at offset 0, while PLAYING
    std::uint64_t order_ = 0;  // start order, for ties
    // The position last given to the held source. OpenAL Soft recomputes a source's HRTF
    // filters at every position it is given, changed or not, so an unchanged one is not sent.
    std::optional<std::array<float, 3>> sent_position_;
    bool send_to_reverb_ = false;
    double wet_gain_ = 0.0;

    // The rest of the voice state, kept by the voice pool.
    double held_offset_ = 0.0;  // where a PAUSED voice stands, in seconds
    std::uint64_t wanted_round_ = 0;
    std::size_t voice_slot_ = 0;
    std::size_t real_slot_ = 0;
    std::optional<double> fade_from_;  // the clock when a fade-in began
    bool virtual_ = false;             // reported as virtual, not yet heard again
};

}  // namespace moravel
