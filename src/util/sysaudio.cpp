/*
 * Decides which start-up warnings to give about audio that defeats binaural rendering.
 * warnings_for asks mono_mix_enabled, which on macOS runs `defaults` and parses its answer and on
 * Windows reads a registry value. It then adds the device warning when the device name contains a
 * hint. Each reading turns a failure into an absent result, and an absent result adds no warning.
 */
#include "util/sysaudio.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "util/text.h"

namespace moravel {

std::string virtual_device_warning(std::string_view device_name) {
    // TRANSLATORS: a warning at start; {device}: the output device's name as the system gives it.
    return fill(tr("Output is going to {device}, which looks like a virtual or routing device "
                   "rather than headphones."),
                {{"device", std::string(device_name)}});
}

bool device_looks_virtual(std::optional<std::string_view> device_name) {
    // lower_text lowers ASCII letters only, so "CABLE Output" matches "cable output"; an absent
    // name becomes empty and contains none of the hints.
    const std::string lower = lower_text(device_name.value_or(std::string_view()));
    return std::any_of(
        SUSPECT_DEVICE_HINTS.begin(), SUSPECT_DEVICE_HINTS.end(),
        [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

namespace {

std::string_view trimmed(std::string_view text) {
    // The cast keeps bytes above 0x7F from reaching isspace as negative values.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<bool> boolean_in_plist(std::string_view data) {
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    // A null root means the data parsed neither as an XML nor as a binary property list.
    if (root == nullptr) return std::nullopt;
    std::optional<bool> answer;
    // Only a bare boolean at the top counts; a dictionary or a number gives unknown. The parsed
    // root is freed either way.
    if (plist_get_node_type(root) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(root, &value);
        answer = value != 0;
    }
    plist_free(root);
    return answer;
}

}  // namespace

std::optional<bool> mono_mix_from_defaults(const CommandOutcome& outcome) {
    // exit_status != 0 also holds when the status is absent, so a command killed by a signal reads
    // as unknown.
    if (!outcome.started || outcome.timed_out || outcome.exit_status != 0) return std::nullopt;
    std::string_view text = trimmed(outcome.output);
    if (text.empty()) return std::nullopt;
    // "0" is false; any other digit string, "1" or even "00", is true.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return text != "0";
    }
    // A binary property list is bytes, not text: trimming could cut its trailer.
    constexpr std::string_view binary_magic = "bplist";
    if (std::string_view(outcome.output).starts_with(binary_magic)) {
        return boolean_in_plist(outcome.output);
    }
    return boolean_in_plist(text);
}

std::optional<bool> mac_mono_mix_enabled(const std::filesystem::path& defaults, double timeout) {
    return mono_mix_from_defaults(
        run_command(defaults, {"read", "com.apple.universalaccess", "monoAudioEnabled"}, timeout));
}

std::optional<bool> mono_mix_from_registry(std::optional<unsigned long long> value) {
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<bool> mono_mix_enabled(Platform platform) {
    // Only the running platform can be asked; asking for macOS on Linux returns unknown without
    // running anything.
    if (platform != HOST_PLATFORM) return std::nullopt;
    switch (platform) {
        case Platform::mac:
            return mac_mono_mix_enabled();
        case Platform::windows:
            return mono_mix_from_registry(read_mono_mix_registry_value());
        default:
            return std::nullopt;
    }
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name,
                                      std::optional<bool> mono_mix, Platform platform) {
    std::vector<std::string> warnings;
    // An absent mono_mix is unequal to true, so it adds no warning; any platform but macOS gets
    // the Windows text.
    if (mono_mix == true) {
        warnings.push_back(tr(platform == Platform::mac ? MONO_WARNING_MAC : MONO_WARNING_WINDOWS));
    }
    if (device_looks_virtual(device_name)) {
        warnings.push_back(virtual_device_warning(device_name.value_or(std::string_view())));
    }
    return warnings;
}

std::vector<std::string> warnings_for(std::optional<std::string_view> device_name) {
    return warnings_for(device_name, mono_mix_enabled(), HOST_PLATFORM);
}

}  // namespace moravel
