// The 3D sound the player chooses: the game's own HRTF data set, another that OpenAL Soft finds
// (the system's, the player's own), or none (plain stereo panning). A choice is applied to the
// open device with alcResetDeviceSOFT, so sounds play on through the change, and asked for again
// whenever a device is opened.
#include <algorithm>

#include "audio/engine.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

std::string join_names(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "'" : ", '") + name + "'";
    return out;
}

}  // namespace

std::optional<int> AudioEngine::hrtf_index(const std::string& name) const {
    const auto found = std::find(available_hrtfs_.begin(), available_hrtfs_.end(), name);
    if (found == available_hrtfs_.end()) return std::nullopt;
    return static_cast<int>(found - available_hrtfs_.begin());
}

AudioEngine::HrtfRequest AudioEngine::request_for(const std::string& choice) const {
    if (choice == HRTF_OFF) return {false, std::nullopt};
    return {true, hrtf_index(choice.empty() ? hrtf_name_ : choice)};
}

// The game's own set must be there even when the player chose another: it is what a set that
// goes missing falls back to.
AudioEngine::HrtfRequest AudioEngine::choose_hrtf(bool hrtf_required) {
    available_hrtfs_ = list_hrtfs(*al_, device_);
    if (!hrtf_index(hrtf_name_) && hrtf_required) {
        const fs::path file = hrtf_dir_ / (hrtf_name_ + ".mhr");
        throw OpenALError(
            "HRTF data set '" + hrtf_name_ + "' was not found by OpenAL Soft; it offered: " +
            join_names(available_hrtfs_) + ". The HRTF folder " + fs::absolute(hrtf_dir_).string() +
            " must hold " + file.filename().string() +
            " (an OpenAL Soft HRTF data set, as tools/make_hrtf or OpenAL Soft's makemhr "
            "builds it). OpenAL Soft's built-in HRTF is no substitute.");
    }
    if (!hrtf_choice_.empty() && hrtf_choice_ != HRTF_OFF && !hrtf_index(hrtf_choice_)) {
        missing_hrtf_ = hrtf_choice_;
        hrtf_choice_.clear();
    }
    return request_for(hrtf_choice_);
}

std::vector<ALCint> AudioEngine::context_attributes(const HrtfRequest& request) const {
    // The voices may ask for more sources than the usual 128 mono ones.
    const ALCint mono = std::max(128, voices_.limit());
    std::vector<ALCint> attributes = {
        ALC_FREQUENCY,    sample_rate_, ALC_HRTF_SOFT,      request.on ? ALC_TRUE : ALC_FALSE,
        ALC_MONO_SOURCES, mono,         ALC_STEREO_SOURCES, 32};
    // A loopback device is told its format at every reset too, or it refuses the reset.
    if (loopback_) {
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                             ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
    }
    if (request.on && request.index) {
        attributes.insert(attributes.end(), {ALC_HRTF_ID_SOFT, *request.index});
    }
    attributes.push_back(0);
    return attributes;
}

void AudioEngine::create_context(const HrtfRequest& request) {
    const std::vector<ALCint> attributes = context_attributes(request);
    context_ = al_->alcCreateContext(device_, attributes.data());
    if (context_ == nullptr) throw OpenALError("could not create an OpenAL context");
    al_->alcMakeContextCurrent(context_);
}

bool AudioEngine::reset_device(const HrtfRequest& request) {
    const auto reset = al_->alc_extension<LPALCRESETDEVICESOFT>(device_, "alcResetDeviceSOFT");
    if (reset == nullptr) return false;
    const std::vector<ALCint> attributes = context_attributes(request);
    const bool done = reset(device_, attributes.data()) == ALC_TRUE;
    ALCint status = 0;
    al_->alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &status);
    hrtf_status_ = hrtf_status_text(status);
    return done;
}

std::string AudioEngine::hrtf_in_use() const {
    if (device_ == nullptr) return {};
    ALCint status = 0;
    al_->alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &status);
    if (status != ALC_HRTF_ENABLED_SOFT && status != ALC_HRTF_REQUIRED_SOFT) return {};
    const ALCchar* name = al_->alcGetString(device_, ALC_HRTF_SPECIFIER_SOFT);
    return name != nullptr ? name : "";
}

// OpenAL Soft quietly plays another set when the one asked for cannot be used at the device's
// rate, so what the device reports is the only proof.
bool AudioEngine::plays(const std::string& choice) const {
    const std::string heard = hrtf_in_use();
    if (choice == HRTF_OFF) return heard.empty();
    if (choice.empty()) return heard == hrtf_name_ || (!hrtf_index(hrtf_name_) && !heard.empty());
    return heard == choice;
}

void AudioEngine::confirm_hrtf_at_open() {
    if (plays(hrtf_choice_)) return;
    if (hrtf_choice_.empty() || hrtf_choice_ == HRTF_OFF) return;  // nothing better to ask for
    refused_hrtfs_.push_back(hrtf_choice_);
    missing_hrtf_ = hrtf_choice_;
    note("The device cannot use the 3D sound " + hrtf_choice_ + "; the game's own plays.");
    hrtf_choice_.clear();
    reset_device(request_for(hrtf_choice_));
}

std::optional<std::string> AudioEngine::take_missing_hrtf() {
    std::optional<std::string> missing = std::move(missing_hrtf_);
    missing_hrtf_.reset();
    return missing;
}

std::vector<std::string> AudioEngine::hrtf_choices() const {
    std::vector<std::string> choices{""};
    for (const std::string& name : available_hrtfs_) {
        if (name.empty() || name == hrtf_name_ || name == HRTF_OFF) continue;
        if (std::find(refused_hrtfs_.begin(), refused_hrtfs_.end(), name) != refused_hrtfs_.end())
            continue;
        if (std::find(choices.begin(), choices.end(), name) == choices.end())
            choices.push_back(name);
    }
    choices.emplace_back(HRTF_OFF);
    return choices;
}

bool AudioEngine::set_hrtf(const std::string& wanted) {
    const std::string choice = wanted == hrtf_name_ ? std::string() : wanted;
    if (device_ == nullptr) {
        hrtf_choice_ = choice;
        return true;
    }
    const HrtfRequest request = request_for(choice);
    if (request.on && !request.index && !choice.empty()) return false;  // not offered
    if (reset_device(request) && plays(choice)) {
        hrtf_choice_ = choice;
        tell_hrtf();
        return true;
    }
    if (!choice.empty() && choice != HRTF_OFF) refused_hrtfs_.push_back(choice);
    reset_device(request_for(hrtf_choice_));
    return false;
}

std::string AudioEngine::step_hrtf(int step) {
    for (std::size_t tries = 0; tries <= available_hrtfs_.size() + 1; ++tries) {
        const std::vector<std::string> choices = hrtf_choices();
        const auto at = std::find(choices.begin(), choices.end(), hrtf_choice_);
        const long count = static_cast<long>(choices.size());
        const long here = at == choices.end() ? 0 : static_cast<long>(at - choices.begin());
        const long next = ((here + step) % count + count) % count;
        if (set_hrtf(choices[static_cast<std::size_t>(next)])) break;
    }
    return hrtf_choice_;
}

void AudioEngine::tell_hrtf() const {
    if (!hrtf_observer) return;
    const std::string heard = hrtf_in_use();
    hrtf_observer(heard.empty() ? std::string(HRTF_OFF) : heard);
}

}  // namespace moravel
