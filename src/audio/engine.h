// The audio engine: the OpenAL device and context, the HRTF choice, the one shared reverb and its
// profiles, the source pool, the decoded-buffer cache, the head the spatialised sounds are placed
// against, and the player's audio file config/audio.json (the master volume and the reverb
// chosen for open-air levels), which the engine alone reads and writes.
// Units: head positions in level units, bearings in degrees (0 faces world +x, counter-clockwise),
// gains linear, the master volume a linear factor shown in dB (20 log10). One engine per run; it
// owns every source, buffer, effect and slot, and outlives every Sound it makes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/decode_pool.h"
#include "audio/loader.h"
#include "audio/openal.h"
#include "audio/sound.h"
#include "audio/voices.h"
#include "util/config_file.h"

namespace moravel {

inline constexpr double MASTER_GAIN = 1.0;
inline constexpr double REVERB_ROOM_SIZE = 2.2;
inline constexpr double REVERB_VOLUME = 1.0;
inline constexpr double REVERB_DAMPENING = 5.0;
inline constexpr double DEFAULT_MASTER_VOLUME = 1.4;
inline constexpr double MIN_MASTER_VOLUME = 0.25;
inline constexpr double MAX_MASTER_VOLUME = 8.0;
// A kind's volume at or below this many dB is off.
inline constexpr double KIND_VOLUME_OFF_DB = -40.0;

// --- Reverb profiles ---------------------------------------------------------------------------

// The thirteen EFX standard-reverb parameters a profile sets, in the order they are written.
inline constexpr int REVERB_PARAMETER_COUNT = 13;

struct ReverbParameter {
    std::string_view name;  // the part after AL_REVERB_
    ALenum param;
    bool integer;  // written with alEffecti (DECAY_HFLIMIT), else alEffectf
};

extern const std::array<ReverbParameter, REVERB_PARAMETER_COUNT> REVERB_PARAMETERS;

struct ReverbProfile {
    std::string_view name;
    std::array<double, REVERB_PARAMETER_COUNT> values;  // in REVERB_PARAMETERS order
};

// "indoor", "outdoor", "dry".
extern const std::array<ReverbProfile, 3> REVERB_PROFILES;

// The profile of that exact name, or null.
const ReverbProfile* find_reverb_profile(std::string_view name);

// --- Master volume and audio.json --------------------------------------------------------------

// config/audio.json under the writable root (the config folder is created when it can be).
std::filesystem::path audio_json_path();

// The stored master volume, clamped to [0.25, 8.0]; 1.4 when the file or the key is missing, the
// file is unreadable or not a JSON object, or the value does not read as a number. Never writes.
double load_master_volume(const std::filesystem::path& file, const ConfigNote& note = {});

// Sets master_volume (rounded to 4 decimals) in the file's object, keeping its other keys, and
// writes it back with sorted keys. A file that cannot be written is ignored.
void save_master_volume(double value, const std::filesystem::path& file,
                        const ConfigNote& note = {});

// The reverb profile open-air levels get unless the player chose another in audio.json.
inline constexpr std::string_view DEFAULT_OUTDOOR_REVERB = "outdoor";
// The player's profile for open-air levels, read by every level as it is made, so that a change
// to the file counts from the next level. A missing file is created with the default content; an
// unreadable or malformed one is left alone. Anything but the exact name of a reverb profile
// gives "outdoor".
std::string configured_outdoor_profile(const std::filesystem::path& file,
                                       const ConfigNote& note = {});
// The default content of a new audio.json: commentary first, in this order.
std::string default_audio_config_text();

double clamp_master_volume(double value);
// 20 log10 of the volume, floored at 1e-6 so silence stays finite.
double volume_to_db(double volume);

// --- The 3D sound -----------------------------------------------------------------------------

// The player's choice of 3D sound that turns HRTF off: plain stereo panning, for speakers or one
// ear. The empty choice is the game's own data set; any other is a data set's name.
inline constexpr std::string_view HRTF_OFF = "off";

// --- The engine --------------------------------------------------------------------------------

// What an engine is built with; every field has the game's default.
struct AudioEngineOptions {
    std::optional<std::filesystem::path> hrtf_dir;  // absent: the platform's HRTF folder
    // The player's own data sets, searched after hrtf_dir; absent: player_hrtf_dir().
    std::optional<std::filesystem::path> player_hrtf_dir;
    // The 3D sound to open with: empty (the game's own set), HRTF_OFF, or a data set's name.
    std::string hrtf_choice;
    std::optional<std::filesystem::path> library_path;  // absent: the platform's OpenAL Soft
    int sample_rate = 44100;                            // Hz
    std::string hrtf_name = "moravel_ircam_1050";       // the data set's file name minus .mhr
    int period_size = 512;                              // frames per OpenAL Soft period
    bool want_reverb = true;
    std::optional<std::filesystem::path> audio_config;  // absent: audio.json in the config folder
    ConfigNote note_observer;   // becomes the engine's, in time for the first read of audio.json
    std::optional<int> voices;  // real sources, 1 to 255; absent: audio.json's "voices", or 64
    // Workers decoding a level's sounds ahead of its load; 0 is one per core, 1 decodes on the
    // calling thread.
    unsigned decode_threads = 0;
};

class AudioEngine {
  public:
    // Writes OpenAL Soft's configuration (pointing it at the HRTF folder), sets ALSOFT_CONF and
    // loads the library; reads audio.json (creating it when missing). Not yet open.
    explicit AudioEngine(AudioEngineOptions options = {});

    // Diagnostics: told of every sound that starts ("play"), and of every stop, pause and
    // resume of a sound that holds a source, as it happens.
    std::function<void(const Sound& sound, std::string_view event)> sound_observer;
    // Diagnostics: told, in a line of text, of what passes quietly for the player (a file that
    // could not be read or written, a sound or an agent that level data names but the level
    // lacks). For the designer's console or trace, never spoken.
    ConfigNote note_observer;
    void note(const std::string& text) const {
        if (note_observer) note_observer(text);
    }
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Opens the default output device (or a loopback device rendering into memory) with HRTF.
    // With `hrtf_required`, a device that does not offer the data set `hrtf_name` is refused.
    AudioEngine& open(bool hrtf_required = true, bool loopback = false);
    void close();
    bool is_open() const { return context_ != nullptr; }

    // A new sound on the cached buffer of the spec's file and mode. On a miss the buffer is made
    // from `decoded` (the file's audio, decoded ahead by the sound bank) or by decoding here.
    std::unique_ptr<Sound> load(const SoundSpec& spec, std::optional<Pcm> decoded = std::nullopt);
    // Whether the buffer of the spec's file and mode is made already.
    bool has_buffer(const SoundSpec& spec) const;

    // Stores the head; sounds pick it up the next time their position is applied.
    void set_listener(double x, double y, double bearing_degrees);
    void set_listener(const Point3& position, double bearing_degrees);
    // Re-places every given sound that holds a source and is spatialised, then gives the real
    // sources to the most audible voices.
    void update_positions(std::span<Sound* const> sounds);
    // Once at the end of every frame, whatever the frame showed (play, a menu, a pause, a level
    // without a player): keeps the device (keep_device) and, when nothing updated the voices in
    // this frame, still steps their fade-ins and gives the sources to the most audible ones.
    // True when the device was replaced, for the caller to tell the player.
    bool keep_audio(double now);
    VoicePool& voices() { return voices_; }
    const VoicePool& voices() const { return voices_; }

    // Workers for decoding many files at once: a bank's prepare, and a device change.
    unsigned decode_threads() const { return decode_threads_; }
    void set_decode_threads(unsigned threads) { decode_threads_ = threads; }

    // --- The 3D sound the player chooses, engine_hrtf.cpp ---

    // The choices in the order the options menu steps through them: "" (the game's own set),
    // every other data set the device offered and did not refuse, HRTF_OFF.
    std::vector<std::string> hrtf_choices() const;
    // Applies a choice at once on the open device (alcResetDeviceSOFT: sounds play on, nothing
    // is reopened) and keeps it for a device opened later. True when the device now plays it; a
    // set it lists but cannot use (OpenAL Soft 1.19 uses a set only at the device's rate) is
    // refused, left out of the choices from then on, and the previous choice stays.
    bool set_hrtf(const std::string& choice);
    // The choice `step` places away in hrtf_choices (wrapping round), skipping sets the device
    // refuses; returns the choice now in force.
    std::string step_hrtf(int step);
    const std::string& hrtf_choice() const { return hrtf_choice_; }
    // The data set the device plays through now; empty with HRTF off or no device.
    std::string hrtf_in_use() const;
    // The set chosen for the start that the device did not offer (the game's own plays
    // instead), for the program to tell once; empty after the first call.
    std::optional<std::string> take_missing_hrtf();
    // Diagnostics: told of every change of the 3D sound applied, with hrtf_in_use() or "off".
    std::function<void(const std::string& heard)> hrtf_observer;

    // True when the profile was applied to the reverb.
    bool set_reverb_profile(const std::string& name);

    // Clamps, stores, applies to the listener and (with `save`) writes audio.json.
    double set_master_volume(double value, bool save = true);
    // Scales the volume by `db` decibels; returns the new (clamped, saved) volume.
    double adjust_master_volume(double db);
    double master_volume_db() const;

    // The volume of a kind of sound in dB, 0 or below, applied at once to every sound of the
    // kind (each live one told to sound_observer as "gain"); at KIND_VOLUME_OFF_DB or below
    // the kind is silent. OTHER stays at 0 dB.
    void set_kind_volume_db(SoundKind kind, double db);
    double kind_volume_db(SoundKind kind) const;
    // The linear factor of a kind's volume: 10^(dB/20), or 0 when off.
    double kind_gain(SoundKind kind) const;

    // Renders `frame_count` stereo float frames, interleaved; loopback engines only.
    std::vector<float> render(int frame_count);

    // --- Losing the output device (headphones unplugged), engine_device.cpp ---

    // Whether the output device is still there, as ALC_EXT_disconnect reports it. A device
    // without the extension, and a loopback device, always are. The only place that asks.
    bool device_connected();
    // Between frames, with the monotonic time in seconds. While the device is there it notes
    // which sounds are live (playing or paused, and where in their buffer). Once it has gone,
    // it opens the default device again (one attempt every DEVICE_RETRY_INTERVAL, the old
    // device staying in use until a new one opens; a device that opens but cannot be set up is
    // closed again, and said once), rebuilds the context and the reverb, and decodes every
    // buffer again on the decode workers while frames go on, the sounds playing on virtually.
    // The frame that finds the audio decoded makes the buffers and gives the most audible voices
    // their sources where their clocks stand, looping sounds looping, paused ones paused. True in
    // that frame, for the caller to tell the player.
    bool keep_device(double now);
    // True from the moment keep_device finds the device gone until its sounds can be heard again.
    bool device_lost() const { return device_lost_ || rebuild_.has_value(); }
    // For Sound: while the device is gone every source reads as stopped, so a sound that was
    // live reads as it was (AL_PLAYING or AL_PAUSED) rather than as ended.
    std::optional<ALint> state_before_loss(const Sound& sound);
    // For Sound: every sound alive registers here, so that it can be given its new buffer.
    void adopt(Sound& sound);
    void forget(Sound& sound);

    // The source pool, for Sound: a source id ready to configure / a source given back.
    ALuint acquire_source();
    void release_source(ALuint source);
    // Counts the times the engine was opened; a source belongs to the session it came from.
    std::uint64_t session() const { return session_; }

    OpenAL& al() { return *al_; }
    const std::filesystem::path& hrtf_dir() const { return hrtf_dir_; }
    const std::filesystem::path& player_hrtf_dir() const { return player_hrtf_dir_; }
    const std::filesystem::path& audio_config() const { return audio_config_; }
    const std::string& hrtf_name() const { return hrtf_name_; }
    int sample_rate() const { return sample_rate_; }
    int period_size() const { return period_size_; }
    bool want_reverb() const { return want_reverb_; }
    bool loopback() const { return loopback_; }
    const std::string& hrtf_status() const { return hrtf_status_; }
    const std::vector<std::string>& available_hrtfs() const { return available_hrtfs_; }
    const std::string& device_name() const { return device_name_; }
    std::optional<ALuint> reverb_slot() const { return reverb_slot_; }
    std::optional<ALuint> reverb_effect() const { return effect_; }
    const std::string& reverb_profile() const { return reverb_profile_; }
    const Point3& head_position() const { return head_position_; }
    double head_orientation() const { return head_orientation_; }
    double distance_scale() const { return distance_scale_; }
    double master_gain() const { return master_gain_; }
    double master_volume() const { return master_volume_; }
    double reference_distance() const { return reference_distance_; }
    double rolloff_factor() const { return rolloff_factor_; }
    double max_distance() const { return max_distance_; }
    const std::string& mono_policy() const { return mono_policy_; }
    ALint direct_channels_mode() const { return direct_channels_mode_; }
    std::size_t cached_buffer_count() const { return buffers_.size(); }
    std::size_t source_count() const { return all_sources_.size(); }
    std::size_t free_source_count() const { return free_sources_.size(); }

  private:
    struct CachedBuffer {
        ALuint buffer;
        double duration;
        int channels;
    };

    // What the device is asked for: HRTF on or off, and which data set by its listed index
    // (none: OpenAL Soft's own pick).
    struct HrtfRequest {
        bool on = true;
        std::optional<int> index;
    };
    ALCdevice* open_device(bool loopback);
    HrtfRequest choose_hrtf(bool hrtf_required);
    std::optional<int> hrtf_index(const std::string& name) const;
    HrtfRequest request_for(const std::string& choice) const;
    std::vector<ALCint> context_attributes(const HrtfRequest& request) const;
    void create_context(const HrtfRequest& request);
    bool reset_device(const HrtfRequest& request);
    bool plays(const std::string& choice) const;
    void confirm_hrtf_at_open();
    void tell_hrtf() const;
    void choose_direct_channels_mode();
    void setup_reverb();
    void write_profile(const ReverbProfile& profile);
    void apply_master_volume();
    void finish_open();
    const CachedBuffer& cached_buffer(const SoundSpec& spec, std::optional<Pcm> decoded);
    ALuint upload(const Pcm& pcm, const std::string& name);

    // A sound that was playing or paused while the device was last seen.
    struct LiveSound {
        Sound* sound;
        bool paused;
    };
    void note_live_sounds();
    bool reopen_device();
    // The device changed: every buffer's audio decoded again off the frame thread.
    struct Rebuild {
        std::vector<std::pair<std::string, bool>> keys;
        std::future<std::vector<Decoded>> audio;
    };
    void start_rebuild();
    bool finish_rebuild();

    std::filesystem::path hrtf_dir_;
    std::filesystem::path player_hrtf_dir_;
    std::filesystem::path audio_config_;
    std::string hrtf_name_;
    int sample_rate_;
    int period_size_;
    bool want_reverb_;
    // This process's own OpenAL Soft configuration, removed with the engine.
    std::filesystem::path alsoft_conf_;
    std::unique_ptr<OpenAL> al_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    bool loopback_ = false;
    std::string hrtf_status_ = "not opened";
    std::string hrtf_choice_;
    std::optional<std::string> missing_hrtf_;
    std::vector<std::string> refused_hrtfs_;
    std::vector<std::string> available_hrtfs_;
    std::string device_name_;
    std::optional<ALuint> reverb_slot_;
    std::optional<ALuint> effect_;
    std::string reverb_profile_ = "indoor";
    Point3 head_position_;
    double head_orientation_ = 0.0;
    double distance_scale_ = DISTANCE_SCALE;
    double master_gain_ = MASTER_GAIN;
    double master_volume_;
    double reference_distance_ = 0.5;
    double rolloff_factor_ = 1.0;
    double max_distance_ = 1000.0;
    std::string mono_policy_ = "average";
    ALint direct_channels_mode_ = AL_TRUE;
    std::map<std::pair<std::string, bool>, CachedBuffer> buffers_;
    unsigned decode_threads_ = 0;
    VoicePool voices_{*this};
    std::vector<ALuint> free_sources_;
    std::vector<ALuint> all_sources_;
    std::uint64_t session_ = 0;
    bool hrtf_required_ = true;
    bool wants_reverb_at_open_ = true;
    bool has_disconnect_ = false;
    bool device_lost_ = false;
    bool reopen_failure_said_ = false;
    double next_reopen_ = 0.0;
    std::optional<Rebuild> rebuild_;
    // Whether update_positions ran since the last keep_audio.
    bool voices_updated_ = false;
    std::vector<Sound*> sounds_;
    // dB of the ambience and effect kinds.
    double ambience_db_ = 0.0;
    double effects_db_ = 0.0;
    std::vector<LiveSound> live_sounds_;
    std::vector<LiveSound> seen_;  // scratch for note_live_sounds
};

// Seconds between two attempts to open the default device again after it went away.
inline constexpr double DEVICE_RETRY_INTERVAL = 0.25;

// Opens the engine with the defaults for the life of the scope, and closes it at the end.
class OpenAudioEngine {
  public:
    explicit OpenAudioEngine(AudioEngine& engine) : engine_(engine) { engine_.open(); }
    ~OpenAudioEngine() { engine_.close(); }
    OpenAudioEngine(const OpenAudioEngine&) = delete;
    OpenAudioEngine& operator=(const OpenAudioEngine&) = delete;

  private:
    AudioEngine& engine_;
};

}  // namespace moravel
