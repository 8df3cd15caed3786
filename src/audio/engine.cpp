/*
 * Builds the reverb profile table, reads and writes the master volume and the open-air reverb
 * choice in audio.json, and runs the AudioEngine's life from construction to close. The
 * constructor writes OpenAL Soft's configuration and loads the library; open() makes the device
 * and context, and finish_open() sets the listener, volume and reverb on them. close() tears these
 * down in the reverse order. Sounds get their buffers from a cache keyed by file path and
 * spatialised flag, and their sources from a pool that is reused until close. A process-wide count
 * of live engines decides when the shared OpenAL Soft configuration file is removed.
 */
#include "audio/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "audio/decode_pool.h"
#include "audio/loader.h"
#include "util/host.h"
#include "util/paths.h"
#include "util/text.h"

namespace moravel {

namespace fs = std::filesystem;

// --- Reverb profiles ---------------------------------------------------------------------------

const std::array<ReverbParameter, REVERB_PARAMETER_COUNT> REVERB_PARAMETERS = {{
    {"DECAY_TIME", AL_REVERB_DECAY_TIME, false},
    {"GAIN", AL_REVERB_GAIN, false},
    {"GAINHF", AL_REVERB_GAINHF, false},
    {"DIFFUSION", AL_REVERB_DIFFUSION, false},
    {"DENSITY", AL_REVERB_DENSITY, false},
    {"DECAY_HFRATIO", AL_REVERB_DECAY_HFRATIO, false},
    {"REFLECTIONS_GAIN", AL_REVERB_REFLECTIONS_GAIN, false},
    {"REFLECTIONS_DELAY", AL_REVERB_REFLECTIONS_DELAY, false},
    {"LATE_REVERB_GAIN", AL_REVERB_LATE_REVERB_GAIN, false},
    {"LATE_REVERB_DELAY", AL_REVERB_LATE_REVERB_DELAY, false},
    {"AIR_ABSORPTION_GAINHF", AL_REVERB_AIR_ABSORPTION_GAINHF, false},
    {"ROOM_ROLLOFF_FACTOR", AL_REVERB_ROOM_ROLLOFF_FACTOR, false},
    {"DECAY_HFLIMIT", AL_REVERB_DECAY_HFLIMIT, true},
}};

namespace {

// The indoor room comes from three tuning knobs rather than from fixed numbers.
constexpr double INDOOR_DECAY_TIME = std::clamp(REVERB_ROOM_SIZE, 0.1, 20.0);
// Capped at 1.0 so a larger REVERB_VOLUME cannot push the gain past EFX's range; with
// REVERB_VOLUME 1.0 this is 0.32.
constexpr double INDOOR_GAIN = std::min(1.0, REVERB_VOLUME * 0.32);
// REVERB_DAMPENING reads as a percentage taken off the high-frequency gain: 5.0 gives 0.95, and
// 100 or more gives 0.
constexpr double INDOOR_GAINHF = std::clamp(1.0 - REVERB_DAMPENING / 100.0, 0.0, 1.0);

}  // namespace

// Each row's thirteen values follow REVERB_PARAMETERS order, so the last one is DECAY_HFLIMIT and
// is written as an integer; "dry" writes a GAIN of 0.
const std::array<ReverbProfile, 3> REVERB_PROFILES = {{
    {"indoor",
     {INDOOR_DECAY_TIME, INDOOR_GAIN, INDOOR_GAINHF, 1.0, 1.0, 1.0, 0.05, 0.007, 1.26, 0.011, 0.994,
      0.0, 1}},
    {"outdoor", {1.65, 0.3162, 0.5012, 0.5, 0.2187, 1.5, 0.0562, 0.179, 0.1, 0.1, 0.994, 0.0, 1}},
    {"dry", {0.1, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0}},
}};

// A linear search with an exact, case-sensitive match. The pointer refers into the static table
// and stays valid for the whole program.
const ReverbProfile* find_reverb_profile(std::string_view name) {
    for (const ReverbProfile& profile : REVERB_PROFILES) {
        if (profile.name == name) return &profile;
    }
    return nullptr;
}

// --- Master volume and audio.json --------------------------------------------------------------

fs::path audio_json_path() {
    return config_file_path("audio.json");
}

double clamp_master_volume(double value) {
    return std::clamp(value, MIN_MASTER_VOLUME, MAX_MASTER_VOLUME);
}

double volume_to_db(double volume) {
    // For example, 1.4 gives about 2.92 dB, and 0 or any negative volume gives -120 dB.
    return 20.0 * std::log10(std::max(volume, 0.000001));
}

namespace {

// A stored volume as a number: JSON numbers, and text that reads as a finite number.
std::optional<double> stored_volume(const nlohmann::json& value) {
    std::optional<double> number;
    if (value.is_number()) number = value.get<double>();
    if (value.is_string()) number = parse_number(value.get<std::string>());
    // Any non-finite result from either branch is dropped, so a NaN never reaches
    // clamp_master_volume.
    if (number && !std::isfinite(*number)) number.reset();
    return number;
}

void create_parent_quietly(const fs::path& file) {
    std::error_code ignored;
    // Errors are swallowed. A folder that cannot be made only shows up later, as a failed read or
    // write that the config helpers report.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
}

}  // namespace

double load_master_volume(const fs::path& file, const ConfigNote& note) {
    // Done before reading so that the folder exists by the time a later save writes to it.
    create_parent_quietly(file);
    const ConfigRead read = read_config_file(file, note);
    // object() is false for a missing or unreadable file and for JSON that is not an object; each
    // of these gives the default.
    if (!read.object()) return DEFAULT_MASTER_VOLUME;
    const auto found = read.value.find("master_volume");
    if (found == read.value.end()) return DEFAULT_MASTER_VOLUME;
    const std::optional<double> volume = stored_volume(*found);
    // A stored "12" gives 8.0 and a stored 0.1 gives 0.25; true, null or "loud" give 1.4.
    return volume ? clamp_master_volume(*volume) : DEFAULT_MASTER_VOLUME;
}

void save_master_volume(double value, const fs::path& file, const ConfigNote& note) {
    ConfigRead read = read_config_file(file);
    // The existing object is kept so its other keys survive. Anything else is replaced by a fresh
    // object that holds only the volume.
    nlohmann::json root = read.object() ? std::move(read.value) : nlohmann::json::object();
    // Rounds to four decimals: 1.23456 is stored as 1.2346.
    root["master_volume"] = std::round(value * 10000.0) / 10000.0;
    // A file that cannot be written is ignored: the volume still applies for this run.
    write_config_file(file, config_text(root), note);
}

std::string default_audio_config_text() {
    // ordered_json keeps insertion order, so the commentary keys come before outdoorReverb in the
    // text.
    nlohmann::ordered_json content;
    content["_comment"] = "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.";
    content["_note"] =
        "The game otherwise uses one reverb everywhere and has no notion of being outdoors; "
        "set outdoorReverb to \"indoor\" to give every level the indoor reverb.";
    content["_choices"] = nlohmann::ordered_json::array({"outdoor", "dry", "indoor"});
    content["outdoorReverb"] = std::string(DEFAULT_OUTDOOR_REVERB);
    return config_text(content);
}

std::string configured_outdoor_profile(const fs::path& file, const ConfigNote& note) {
    const ConfigRead read = read_config_file(file, note);
    // Only a missing file is created. An unreadable or malformed one is left as it is and gives
    // the default below.
    if (read.status == ConfigStatus::MISSING) {
        write_config_file(file, default_audio_config_text(), note);
        return std::string(DEFAULT_OUTDOOR_REVERB);
    }
    if (!read.object()) return std::string(DEFAULT_OUTDOOR_REVERB);
    const auto value = read.value.find("outdoorReverb");
    if (value == read.value.end() || !value->is_string()) {
        return std::string(DEFAULT_OUTDOOR_REVERB);
    }
    const std::string profile = value->get<std::string>();
    // A name not in REVERB_PROFILES, such as "Indoor" with a capital, falls back to the default.
    return find_reverb_profile(profile) ? profile : std::string(DEFAULT_OUTDOOR_REVERB);
}

// --- The engine --------------------------------------------------------------------------------

namespace {

// Engines alive in this process. OpenAL Soft reads its configuration when it first opens a
// device, which may be long after the engine that wrote it was built: the file stays while any
// engine lives, and goes with the last one.
std::atomic<int> live_engines{0};

void forget_alsoft_config(const fs::path& file) {
    // The decrement comes first, so only the engine that brings the count to zero removes the
    // file.
    if (--live_engines > 0) return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

// hrtf_choice_ is compared with hrtf_name_ after that member is set, which relies on hrtf_name_
// being declared earlier. A choice naming the game's own set is stored as the empty choice.
AudioEngine::AudioEngine(AudioEngineOptions options)
    : hrtf_dir_(options.hrtf_dir ? *options.hrtf_dir : moravel::hrtf_dir()),
      player_hrtf_dir_(options.player_hrtf_dir ? *options.player_hrtf_dir
                                               : moravel::player_hrtf_dir()),
      audio_config_(options.audio_config ? *options.audio_config : audio_json_path()),
      hrtf_name_(std::move(options.hrtf_name)),
      sample_rate_(options.sample_rate),
      period_size_(options.period_size),
      want_reverb_(options.want_reverb),
      hrtf_choice_(options.hrtf_choice == hrtf_name_ ? std::string() : options.hrtf_choice) {
    // Set before load_master_volume and configured_voices so that their notes about audio.json
    // reach the observer.
    note_observer = std::move(options.note_observer);
    // OpenAL Soft reads its configuration once, when the library initialises: the file and the
    // variable naming it must both be in place before the library is loaded.
    alsoft_conf_ = write_alsoft_config(fs::absolute(hrtf_dir_), config_path(), std::nullopt,
                                       period_size_, 3, {player_hrtf_dir_});
    set_env("ALSOFT_CONF", alsoft_conf_.string());
    // Raised before the library loads, so the failure path below can call forget_alsoft_config and
    // keep the count balanced.
    ++live_engines;
    try {
        al_ = std::make_unique<OpenAL>(options.library_path);
    } catch (...) {
        forget_alsoft_config(alsoft_conf_);
        throw;
    }
    // Only read: the levels read the open-air reverb (and write the default file) as they are
    // made, so a volume saved before any level leaves a file holding the volume alone.
    master_volume_ = load_master_volume(audio_config_, note_observer);
    // An explicit option overrides the "voices" key in audio.json.
    voices_.set_limit(options.voices ? *options.voices
                                     : configured_voices(audio_config_, note_observer));
    decode_threads_ = options.decode_threads;
}

AudioEngine::~AudioEngine() {
    // The device and every AL object go first; the configuration file is removed only after that.
    close();
    forget_alsoft_config(alsoft_conf_);
}

AudioEngine& AudioEngine::open(bool hrtf_required, bool loopback) {
    // Refused while a device is held, so a second open cannot leak the first device.
    if (device_ != nullptr) throw OpenALError("the audio engine is already open");
    loopback_ = loopback;
    device_ = open_device(loopback);
    if (device_ == nullptr) throw OpenALError("could not open an OpenAL device");
    create_context(choose_hrtf(hrtf_required));
    // Bumped on each successful open, so a source can be tied to the session it came from.
    ++session_;
    voices_.restart_clock();
    hrtf_required_ = hrtf_required;
    // Saved before finish_open because setup_reverb clears want_reverb_ on a device without EFX,
    // and a later reopen needs the original wish.
    wants_reverb_at_open_ = want_reverb_;
    finish_open();
    confirm_hrtf_at_open();
    return *this;
}

// Everything after the context exists, shared with reopening a lost device.
void AudioEngine::finish_open() {
    ALCint status = 0;
    al_->alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &status);
    hrtf_status_ = hrtf_status_text(status);
    const ALCchar* name = al_->alcGetString(device_, ALC_ALL_DEVICES_SPECIFIER);
    device_name_ = name != nullptr ? repair_utf8(name) : "(unknown)";
    choose_direct_channels_mode();

    al_->alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The listener stays at the origin facing -z for good: heads move by moving the sources.
    al_->alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // The first three values are the "at" vector (-z), and the last three the "up" vector (+y).
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    al_->alListenerfv(AL_ORIENTATION, orientation);
    apply_master_volume();
    al_->check("after context setup");
    // Checked again on each device, since a replacement device may differ.
    has_disconnect_ = al_->alcIsExtensionPresent(device_, "ALC_EXT_disconnect") == ALC_TRUE;
    if (want_reverb_) setup_reverb();
}

ALCdevice* AudioEngine::open_device(bool loopback) {
    if (loopback) return loopback_device(*al_);
    return al_->alcOpenDevice(nullptr);
}

void AudioEngine::choose_direct_channels_mode() {
    // Prefers the remix mode, then plain direct channels, else turns direct channels off.
    if (al_->alIsExtensionPresent("AL_SOFT_direct_channels_remix")) {
        direct_channels_mode_ = AL_REMIX_UNMATCHED_SOFT;
    } else if (al_->alIsExtensionPresent("AL_SOFT_direct_channels")) {
        direct_channels_mode_ = AL_TRUE;
    } else {
        direct_channels_mode_ = AL_FALSE;
    }
}

void AudioEngine::setup_reverb() {
    if (!al_->alcIsExtensionPresent(device_, "ALC_EXT_EFX")) {
        // Cleared so that nothing else tries reverb on this device.
        want_reverb_ = false;
        return;
    }
    try {
        const ALuint effect = al_->gen_effects(1).at(0);
        // Stored before write_profile, which does nothing while effect_ is empty.
        effect_ = effect;
        al_->effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        // This lookup is never null, because the table holds "indoor".
        write_profile(*find_reverb_profile("indoor"));
        const ALuint slot = al_->gen_aux_slots(1).at(0);
        // Attached only after the parameters are written, because the slot copies them at attach
        // time.
        al_->aux_sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        al_->aux_slotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);
        al_->check("reverb setup");
        // The slot is recorded only after the check has passed; on failure the catch leaves both
        // ids empty.
        reverb_slot_ = slot;
        reverb_profile_ = "indoor";
    } catch (const OpenALError&) {
        // The game plays on without reverb.
        want_reverb_ = false;
        effect_.reset();
        reverb_slot_.reset();
    }
}

void AudioEngine::write_profile(const ReverbProfile& profile) {
    if (!effect_) return;
    for (int i = 0; i < REVERB_PARAMETER_COUNT; ++i) {
        const ReverbParameter& parameter = REVERB_PARAMETERS[static_cast<std::size_t>(i)];
        const double value = profile.values[static_cast<std::size_t>(i)];
        // Only DECAY_HFLIMIT is flagged integer; its profile values are 1 or 0.
        if (parameter.integer) {
            al_->effecti(*effect_, parameter.param, static_cast<ALint>(value));
        } else {
            al_->effectf(*effect_, parameter.param, static_cast<ALfloat>(value));
        }
    }
}

bool AudioEngine::set_reverb_profile(const std::string& name) {
    const ReverbProfile* profile = find_reverb_profile(name);
    // On any false return, reverb_profile_ keeps the previous name.
    if (profile == nullptr || !effect_ || !reverb_slot_) return false;
    try {
        write_profile(*profile);
        // A slot copies its effect's parameters only when the effect is attached anew.
        al_->aux_sloti(*reverb_slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(*effect_));
        al_->check("reverb profile " + name);
    } catch (const OpenALError&) {
        return false;
    }
    reverb_profile_ = name;
    return true;
}

void AudioEngine::close() {
    // Voices are cleared and any rebuild is awaited before the sources and buffers they use are
    // deleted.
    voices_.clear();
    rebuild_.reset();  // waits for a device change's decoding to end
    if (!all_sources_.empty()) {
        // Sources are deleted before the buffers, since a source can still hold a buffer.
        al_->alDeleteSources(static_cast<ALsizei>(all_sources_.size()), all_sources_.data());
        all_sources_.clear();
        free_sources_.clear();
    }
    for (auto& [key, cached] : buffers_) al_->alDeleteBuffers(1, &cached.buffer);
    buffers_.clear();
    // The effect and slot go with the context and the device.
    effect_.reset();
    reverb_slot_.reset();
    if (context_ != nullptr) {
        // The context is made not current before it is destroyed.
        al_->alcMakeContextCurrent(nullptr);
        al_->alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_ != nullptr) {
        al_->alcCloseDevice(device_);
        device_ = nullptr;
    }
    // Clearing these means a later open() starts with no memory of a lost device.
    device_lost_ = false;
    live_sounds_.clear();
}

// --- Sounds, listener, pool --------------------------------------------------------------------

const AudioEngine::CachedBuffer& AudioEngine::cached_buffer(const SoundSpec& spec,
                                                            std::optional<Pcm> decoded) {
    // The spatialised flag is part of the key, so one file used both positioned and unpositioned
    // gets two buffers: a mono mix and its own channels.
    const auto key = std::make_pair(spec.path, spec.spatialized);
    // On a hit, any `decoded` audio passed in is discarded.
    if (auto found = buffers_.find(key); found != buffers_.end()) return found->second;
    // Only one-channel buffers can be positioned, so positioned sounds are mixed down.
    const Pcm pcm =
        decoded ? std::move(*decoded) : decode(spec.path, spec.spatialized, mono_policy_);
    const int channels = static_cast<int>(pcm.channels());
    const ALuint buffer = upload(pcm, spec.name);
    // A std::map entry keeps its address, so the returned reference stays valid until the map is
    // cleared.
    return buffers_.emplace(key, CachedBuffer{buffer, pcm.duration(), channels}).first->second;
}

ALuint AudioEngine::upload(const Pcm& pcm, const std::string& name) {
    const std::span<const std::byte> bytes = pcm.tobytes();
    ALuint buffer = 0;
    al_->alGenBuffers(1, &buffer);
    // One channel gives MONO16; any other count is uploaded as STEREO16.
    al_->alBufferData(buffer, pcm.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                      bytes.data(), static_cast<ALsizei>(bytes.size()), pcm.sample_rate);
    try {
        al_->check("alBufferData for " + name);
    } catch (const OpenALError&) {
        // A buffer that failed is deleted before rethrowing, so the cache never holds it.
        al_->alDeleteBuffers(1, &buffer);
        throw;
    }
    return buffer;
}

std::unique_ptr<Sound> AudioEngine::load(const SoundSpec& spec, std::optional<Pcm> decoded) {
    const CachedBuffer& cached = cached_buffer(spec, std::move(decoded));
    // The engine keeps owning the buffer; the Sound gets only its id and duration.
    return std::make_unique<Sound>(*this, spec, cached.buffer, cached.duration);
}

bool AudioEngine::has_buffer(const SoundSpec& spec) const {
    return buffers_.count(std::make_pair(spec.path, spec.spatialized)) > 0;
}

void AudioEngine::set_listener(double x, double y, double bearing_degrees) {
    // The 2D form puts the head at height 0.
    set_listener(Point3{x, y, 0.0}, bearing_degrees);
}

void AudioEngine::set_listener(const Point3& position, double bearing_degrees) {
    head_position_ = position;
    head_orientation_ = bearing_degrees;
}

void AudioEngine::update_positions(std::span<Sound* const> sounds) {
    voices_.place(sounds);
    voices_.update();
    // Tells keep_audio that this frame's voice update has already run.
    voices_updated_ = true;
}

bool AudioEngine::keep_audio(double now) {
    const bool replaced = keep_device(now);
    // A menu or a level without a player re-places nothing, yet voices that came back part-way
    // must still fade in, and freed sources must still go to the sounds waiting for one.
    if (!voices_updated_ && !replaced) voices_.update();
    // Reset every frame, so the next frame starts as not updated.
    voices_updated_ = false;
    return replaced;
}

ALuint AudioEngine::acquire_source() {
    // Sources are reused last-in, first-out; a new one is generated only when the pool is empty.
    if (!free_sources_.empty()) {
        const ALuint source = free_sources_.back();
        free_sources_.pop_back();
        return source;
    }
    ALuint source = 0;
    al_->alGenSources(1, &source);
    al_->check("alGenSources");
    // all_sources_ records every source ever made, so close() deletes each of them once.
    all_sources_.push_back(source);
    return source;
}

void AudioEngine::release_source(ALuint source) {
    // The buffer is detached before pooling, so no pooled source keeps a buffer alive.
    al_->alSourcei(source, AL_BUFFER, 0);
    free_sources_.push_back(source);
}

// --- Volume and rendering ----------------------------------------------------------------------

void AudioEngine::apply_master_volume() {
    // Before open there is no listener; the stored volume is applied by finish_open.
    if (context_ == nullptr) return;
    // The listener gain is the product of the two, for example 1.0 × 1.4 = 1.4.
    al_->alListenerf(AL_GAIN, static_cast<ALfloat>(master_gain_ * master_volume_));
}

double AudioEngine::set_master_volume(double value, bool save) {
    master_volume_ = clamp_master_volume(value);
    apply_master_volume();
    if (save) save_master_volume(master_volume_, audio_config_, note_observer);
    return master_volume_;
}

double AudioEngine::adjust_master_volume(double db) {
    // For example, +3 dB on 1.4 gives about 1.98. This saves, because the default `save` is true.
    return set_master_volume(master_volume_ * std::pow(10.0, db / 20.0));
}

double AudioEngine::master_volume_db() const {
    return volume_to_db(master_volume_);
}

std::vector<float> AudioEngine::render(int frame_count) {
    if (!loopback_ || device_ == nullptr || context_ == nullptr) {
        throw OpenALError("render() needs open(loopback=True)");
    }
    // Without a fade the whole request renders in one call.
    if (!voices_.fading()) {
        std::vector<float> out = render_samples(*al_, device_, frame_count, 2);
        voices_.advance(frame_count);
        return out;
    }
    // While a voice fades in, the mix is rendered in short slices with the gain stepped between
    // them; OpenAL Soft ramps each step across its slice.
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(frame_count) * 2);
    // A slice is a fifth of the fade time in frames, and at least one frame, so a fade is stepped
    // about five times.
    const int slice = std::max(1, static_cast<int>(sample_rate_ * VOICE_FADE_SECONDS / 5));
    for (int done = 0; done < frame_count;) {
        const int count =
            voices_.fading() ? std::min(slice, frame_count - done) : frame_count - done;
        // The gain step is applied before each slice, so OpenAL Soft ramps across that slice.
        voices_.apply_fades();
        const std::vector<float> part = render_samples(*al_, device_, count, 2);
        out.insert(out.end(), part.begin(), part.end());
        voices_.advance(count);
        done += count;
    }
    return out;
}

}  // namespace moravel
