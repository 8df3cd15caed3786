// The audio engine's answer to losing its output device (headphones unplugged, a USB headset
// switched off, the sound server restarted): OpenAL Soft reports it through ALC_EXT_disconnect,
// stops every source and never plays on that device again, so the game opens the default device
// anew, rebuilds what lived on the old one, and picks up every sound where it was.
#include <algorithm>
#include <chrono>

#include "audio/engine.h"

namespace moravel {

void AudioEngine::adopt(Sound& sound) {
    sounds_.push_back(&sound);
}

void AudioEngine::forget(Sound& sound) {
    std::erase(sounds_, &sound);
    std::erase_if(live_sounds_, [&sound](const LiveSound& live) { return live.sound == &sound; });
}

bool AudioEngine::device_connected() {
    if (device_ == nullptr || loopback_ || !has_disconnect_) return true;
    ALCint connected = ALC_TRUE;
    al_->alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
}

std::optional<ALint> AudioEngine::state_before_loss(const Sound& sound) {
    // Between two calls of keep_device the loss may not be noted yet; the device itself knows.
    if (!device_lost_ && device_connected()) return std::nullopt;
    for (const LiveSound& live : live_sounds_) {
        if (live.sound == &sound) return live.paused ? AL_PAUSED : AL_PLAYING;
    }
    return std::nullopt;
}

bool AudioEngine::keep_device(double now) {
    if (device_ == nullptr || loopback_) return false;
    if (rebuild_) return finish_rebuild();
    if (!device_lost_) {
        // Read before asking: a list read while the device was still there is a true one.
        note_live_sounds();
        if (device_connected()) {
            live_sounds_.swap(seen_);
            return false;
        }
        device_lost_ = true;
        reopen_failure_said_ = false;
        voices_.drop_sources();
        next_reopen_ = now;
        note("The audio device went away; opening the default device again.");
    }
    if (now < next_reopen_) return false;
    next_reopen_ = now + DEVICE_RETRY_INTERVAL;
    // A sound stopped meanwhile is no longer live.
    std::erase_if(live_sounds_, [](const LiveSound& live) { return !live.sound->source(); });
    if (!reopen_device()) return false;
    device_lost_ = false;
    live_sounds_.clear();
    start_rebuild();
    return finish_rebuild();
}

void AudioEngine::note_live_sounds() {
    seen_.clear();
    for (Sound* sound : sounds_) {
        const std::optional<std::uint32_t> source = sound->source();
        if (!source) continue;
        ALint state = AL_STOPPED;
        al_->alGetSourcei(*source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && state != AL_PAUSED) continue;
        seen_.push_back({sound, state == AL_PAUSED});
    }
}

// The old device and context stay current until a new device is fully set up, so that sounds
// played meanwhile still have a context to talk to (they play into nothing). A new device that
// opens but cannot be set up is closed again and everything stays as it was, to be tried again.
bool AudioEngine::reopen_device() {
    ALCdevice* old_device = device_;
    ALCcontext* old_context = context_;
    device_ = al_->alcOpenDevice(nullptr);
    if (device_ == nullptr) {
        device_ = old_device;
        return false;
    }
    // What finish_open sets up anew; the old device's, should the new one fail.
    auto old_sources = std::move(all_sources_);
    auto old_free = std::move(free_sources_);
    const auto old_effect = effect_, old_slot = reverb_slot_;
    const std::string old_status = hrtf_status_, old_name = device_name_;
    const std::string profile = reverb_profile_;
    const bool old_reverb = want_reverb_, old_disconnect = has_disconnect_;
    const ALint old_direct = direct_channels_mode_;
    all_sources_.clear();
    free_sources_.clear();
    effect_.reset();
    reverb_slot_.reset();
    want_reverb_ = wants_reverb_at_open_;
    try {
        // The player's 3D sound again, as on the old device.
        create_context(choose_hrtf(hrtf_required_));
        finish_open();
        confirm_hrtf_at_open();
    } catch (const OpenALError& error) {
        if (!reopen_failure_said_) {
            note(std::string("The new audio device could not be used: ") + error.what() +
                 "; trying again while the game plays on silently.");
            reopen_failure_said_ = true;
        }
        if (context_ != nullptr && context_ != old_context) al_->alcDestroyContext(context_);
        al_->alcCloseDevice(device_);
        device_ = old_device;
        context_ = old_context;
        al_->alcMakeContextCurrent(context_);
        all_sources_ = std::move(old_sources);
        free_sources_ = std::move(old_free);
        effect_ = old_effect;
        reverb_slot_ = old_slot;
        hrtf_status_ = old_status;
        device_name_ = old_name;
        want_reverb_ = old_reverb;
        has_disconnect_ = old_disconnect;
        direct_channels_mode_ = old_direct;
        return false;
    }
    // The old sources, buffers, effect and slot go with the old context and device.
    al_->alcDestroyContext(old_context);
    al_->alcCloseDevice(old_device);
    ++session_;
    if (profile != reverb_profile_) set_reverb_profile(profile);
    return true;
}

// The buffers went with the old device. Their audio is decoded again on the decode workers, on a
// thread of its own so that frames go on meanwhile; until it is there every sound plays on
// virtually, and a sound made meanwhile from one of these files waits with them.
void AudioEngine::start_rebuild() {
    Rebuild rebuild;
    std::vector<DecodeJob> jobs;
    for (auto& [key, cached] : buffers_) {
        cached.buffer = 0;
        rebuild.keys.push_back(key);
        jobs.push_back({key.first, key.second});
    }
    for (Sound* sound : sounds_) sound->rebind_buffer(0);
    rebuild.audio = std::async(
        std::launch::async, [jobs = std::move(jobs), threads = decode_threads_,
                             policy = mono_policy_] { return decode_all(jobs, threads, policy); });
    rebuild_ = std::move(rebuild);
}

// In the first frame that finds the audio decoded: the buffers are made on the new device, every
// sound is pointed at its own, and the most audible voices take sources where their clocks stand.
bool AudioEngine::finish_rebuild() {
    using namespace std::chrono_literals;
    if (rebuild_->audio.wait_for(0s) != std::future_status::ready) return false;
    std::vector<Decoded> audio = rebuild_->audio.get();
    const std::vector<std::pair<std::string, bool>> keys = std::move(rebuild_->keys);
    rebuild_.reset();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        CachedBuffer& cached = buffers_.at(keys[i]);
        try {
            if (audio[i].error) std::rethrow_exception(audio[i].error);
            cached.buffer = upload(*audio[i].pcm, keys[i].first);
        } catch (const std::exception& error) {
            // A file gone since it was first read: its sounds play silence from now on.
            note(std::string("Could not load again after the device changed: ") + error.what());
            cached.buffer = 0;
        }
    }
    for (Sound* sound : sounds_) {
        const SoundSpec& spec = sound->spec();
        sound->rebind_buffer(buffers_.at(std::make_pair(spec.path, spec.spatialized)).buffer);
    }
    voices_.update();
    note("Audio device changed to " + device_name_ + ".");
    return true;
}

}  // namespace moravel
