// The audio engine's answer to losing its output device (headphones unplugged, a USB headset
// switched off, the sound server restarted): OpenAL Soft reports it through ALC_EXT_disconnect,
// stops every source and never plays on that device again, so the game opens the default device
// anew, rebuilds what lived on the old one, and picks up every sound where it was.
#include <algorithm>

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
    if (!device_lost_) {
        // Read before asking: a list read while the device was still there is a true one.
        note_live_sounds();
        if (device_connected()) {
            live_sounds_.swap(seen_);
            return false;
        }
        device_lost_ = true;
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
    rebuild_buffers();
    // Every live voice is virtual now; the most audible take sources on the new device and go on
    // from where their clocks stand, paused ones staying paused.
    voices_.update();
    note("Audio device changed to " + device_name_ + ".");
    return true;
}

void AudioEngine::note_live_sounds() {
    seen_.clear();
    for (Sound* sound : sounds_) {
        const std::optional<std::uint32_t> source = sound->source();
        if (!source) continue;
        ALint state = AL_STOPPED;
        al_->alGetSourcei(*source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && state != AL_PAUSED) continue;
        ALfloat offset = 0.0f;
        al_->alGetSourcef(*source, AL_SEC_OFFSET, &offset);
        seen_.push_back({sound, state == AL_PAUSED, offset});
    }
}

// The old device and context stay current until a new device is fully set up, so that sounds
// played meanwhile still have a context to talk to (they play into nothing).
bool AudioEngine::reopen_device() {
    ALCdevice* old_device = device_;
    ALCcontext* old_context = context_;
    device_ = al_->alcOpenDevice(nullptr);
    if (device_ != nullptr) {
        try {
            create_context(choose_hrtf(hrtf_required_));
        } catch (const OpenALError& error) {
            note(std::string("The new audio device could not be used: ") + error.what());
            if (context_ != nullptr && context_ != old_context) al_->alcDestroyContext(context_);
            al_->alcCloseDevice(device_);
            device_ = nullptr;
        }
    }
    if (device_ == nullptr) {
        device_ = old_device;
        context_ = old_context;
        al_->alcMakeContextCurrent(context_);
        return false;
    }
    // The old sources, buffers, effect and slot go with the old context and device.
    al_->alcDestroyContext(old_context);
    al_->alcCloseDevice(old_device);
    all_sources_.clear();
    free_sources_.clear();
    effect_.reset();
    reverb_slot_.reset();
    ++session_;
    const std::string profile = reverb_profile_;
    want_reverb_ = wants_reverb_at_open_;
    finish_open();
    if (profile != reverb_profile_) set_reverb_profile(profile);
    return true;
}

// Every cached buffer is decoded again into the new device, and every sound is pointed at it.
void AudioEngine::rebuild_buffers() {
    std::vector<std::pair<ALuint, ALuint>> renamed;
    for (auto& [key, cached] : buffers_) {
        const ALuint old_buffer = cached.buffer;
        try {
            cached.buffer = upload(decode(key.first, key.second, mono_policy_), key.first);
        } catch (const std::exception& error) {
            // A file gone since it was first read: its sounds play silence from now on.
            note(std::string("Could not load again after the device changed: ") + error.what());
            cached.buffer = 0;
        }
        renamed.emplace_back(old_buffer, cached.buffer);
    }
    for (Sound* sound : sounds_) {
        for (const auto& [old_buffer, new_buffer] : renamed) {
            if (sound->buffer() == old_buffer) {
                sound->rebind_buffer(new_buffer);
                break;
            }
        }
    }
}

}  // namespace moravel
