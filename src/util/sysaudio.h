// Checks of the system's audio settings that defeat binaural rendering: a system-wide mono mix
// (an accessibility setting that sums both ears) and an output device that looks like a virtual
// cable or routing device rather than headphones. Nothing here raises: a setting that cannot be
// read counts as unknown, and an unknown setting warns about nothing. Times are seconds.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/host.h"
#include "util/language.h"

namespace moravel {

// Lower-case fragments of output device names that belong to virtual or routing devices.
inline constexpr std::array<std::string_view, 12> SUSPECT_DEVICE_HINTS = {
    "virtual audio cable", "vb-audio",           "voicemeeter", "screaming bee", "morphvox",
    "nvidia virtual",      "cable output",       "cable input", "blackhole",     "loopback",
    "aggregate",           "multi-output device"};

// Said through `tr`: the names of the settings are those of the system in the player's language.
inline constexpr std::string_view MONO_WARNING_MAC =
    // TRANSLATORS: a warning at start on a Mac; name the settings as macOS names them in your
    // language.
    N_("System mono audio is switched on, which mixes both ears together. Turn it off in System "
       "Settings, Accessibility, Audio.");
inline constexpr std::string_view MONO_WARNING_WINDOWS =
    // TRANSLATORS: a warning at start on Windows; name the settings as Windows names them in
    // your language.
    N_("Windows mono audio is switched on, which mixes both ears together. Turn it off in "
       "Settings, Accessibility, Audio.");

// The warning for a device that looks virtual, naming it unchanged, in the player's language.
std::string virtual_device_warning(std::string_view device_name);

// True when the lower-cased name contains any of the hints; an absent name counts as empty.
bool device_looks_virtual(std::optional<std::string_view> device_name);

// --- The macOS setting -------------------------------------------------------------------------

inline constexpr std::string_view MAC_DEFAULTS_COMMAND = "/usr/bin/defaults";
inline constexpr double MAC_DEFAULTS_TIMEOUT = 2.0;

// How a command ended. `exit_status` is set only when it exited on its own.
struct CommandOutcome {
    bool started = false;
    bool timed_out = false;
    std::optional<int> exit_status;
    std::string output;  // standard output, at most COMMAND_OUTPUT_LIMIT bytes of it
};

inline constexpr std::size_t COMMAND_OUTPUT_LIMIT = 64 * 1024;

// Runs the program at `program` (no shell, no search of PATH) with `arguments`, standard input
// and standard error on the null device, capturing standard output. Past `timeout` seconds the
// command and everything it started are killed. On Windows nothing is run.
CommandOutcome run_command(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, double timeout);

// What `defaults read` answered: digits only mean true unless exactly "0"; other text is read as
// a property list (XML or binary) holding a boolean. Anything else, or a status other than 0,
// is unknown.
std::optional<bool> mono_mix_from_defaults(const CommandOutcome& outcome);

// Runs `defaults read com.apple.universalaccess monoAudioEnabled` with its time limit. The
// command is a parameter so that the reading can be exercised with commands of one's own.
std::optional<bool> mac_mono_mix_enabled(
    const std::filesystem::path& defaults = std::filesystem::path(MAC_DEFAULTS_COMMAND),
    double timeout = MAC_DEFAULTS_TIMEOUT);

// --- The Windows setting -----------------------------------------------------------------------

// The registry's AccessibilityMonoMixState: any non-zero value is true; absent stays absent.
std::optional<bool> mono_mix_from_registry(std::optional<unsigned long long> value);

// Reads AccessibilityMonoMixState under HKEY_CURRENT_USER\Software\Microsoft\Multimedia\Audio;
// absent when the key, the value or the access fails, and on systems without a registry.
std::optional<unsigned long long> read_mono_mix_registry_value();

// --- The checks --------------------------------------------------------------------------------

// The platform's mono-mix setting: the registry on Windows, `defaults` on macOS, unknown
// elsewhere (and for a platform other than the one running).
std::optional<bool> mono_mix_enabled(Platform platform = HOST_PLATFORM);

// The warnings in the player's language, mono mix first: the platform's mono text when `mono_mix`
// is true, then the device text when the name looks virtual.
std::vector<std::string> warnings_for(std::optional<std::string_view> device_name,
                                      std::optional<bool> mono_mix,
                                      Platform platform = HOST_PLATFORM);
// The same, asking the running system for the mono mix.
std::vector<std::string> warnings_for(std::optional<std::string_view> device_name);

}  // namespace moravel
