// The player's preferences other than key bindings, clamped to their ranges and kept in
// `settings.json` in the config folder, a file a person can open and edit. A setting is a number
// (a real in the unit of its key: the turn rate in degrees per second, volumes in dB) or a text
// (a name). Settings owns its file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "util/config_file.h"

namespace moravel {

enum class SettingKind { NUMBER, TEXT };

// One known setting: its key in the file, its kind, and for a number its default and inclusive
// range, for a text its default.
struct SettingSpec {
    std::string_view key;
    double default_value = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    SettingKind kind = SettingKind::NUMBER;
    std::string_view default_text = {};
};

// A stored text longer than this many bytes is cut there: no name the game offers comes near.
inline constexpr std::size_t MAX_SETTING_TEXT = 256;

inline constexpr std::string_view TURN_RATE_KEY = "turnRateDegreesPerSecond";
// The level's ambiences (atmosphere loops) and everything else it plays, in dB against the
// master volume; the lowest value is silence.
inline constexpr std::string_view AMBIENCE_VOLUME_KEY = "ambienceVolumeDb";
inline constexpr std::string_view EFFECTS_VOLUME_KEY = "effectsVolumeDb";
// The game's own voice (SAPI's or speech-dispatcher's, never a screen reader's): its rate in
// steps from -10 to 10, 0 the engine's normal, and the name of an installed voice, empty for the
// system's default.
inline constexpr std::string_view SPEECH_RATE_KEY = "speechRate";
inline constexpr std::string_view SPEECH_VOICE_KEY = "speechVoice";
// Whether the "where" action says where the nearest thing to find is: 0 off, 1 on (a value
// between counts as the nearer of the two).
inline constexpr std::string_view SPOKEN_DIRECTION_KEY = "spokenDirection";
// The 3D sound: an HRTF data set's name as OpenAL Soft lists it, "off" for plain stereo
// panning, empty for the game's own set.
inline constexpr std::string_view HRTF_KEY = "hrtf";
// The language of every text and of the narration: a catalogue's code ("de", "pt_BR"), empty
// to follow the system's.
inline constexpr std::string_view LANGUAGE_KEY = "language";

// Every known setting; nothing else is read from or written to the file.
inline constexpr SettingSpec SETTING_SPECS[] = {
    {TURN_RATE_KEY, 120.0, 30.0, 400.0},
    {AMBIENCE_VOLUME_KEY, 0.0, -40.0, 0.0},
    {EFFECTS_VOLUME_KEY, 0.0, -40.0, 0.0},
    {SPEECH_RATE_KEY, 0.0, -10.0, 10.0},
    {SPEECH_VOICE_KEY, 0.0, 0.0, 0.0, SettingKind::TEXT, ""},
    {SPOKEN_DIRECTION_KEY, 0.0, 0.0, 1.0},
    {HRTF_KEY, 0.0, 0.0, 0.0, SettingKind::TEXT, ""},
    {LANGUAGE_KEY, 0.0, 0.0, 0.0, SettingKind::TEXT, ""},
};

// The spec of a key in `specs`; throws std::invalid_argument for a key it lacks.
const SettingSpec& setting_spec(std::string_view key, std::span<const SettingSpec> specs);

using SettingValue = std::variant<double, std::string>;

class Settings {
  public:
    // Uses `settings.json` in the config folder unless a path is given, then loads. Reads and
    // writes that fail are told to `note`. `specs` are the settings known (the game's own
    // unless a test brings others); the table must outlive the object.
    explicit Settings(std::optional<std::filesystem::path> file = std::nullopt,
                      ConfigNote note = {}, std::span<const SettingSpec> specs = SETTING_SPECS);

    std::filesystem::path path;
    std::map<std::string, SettingValue> values;
    ConfigNote note;

    // Reads the file over the current values: a missing file is created with them, an unreadable
    // or malformed one is left alone, unknown keys are dropped at the next save.
    Settings& load();
    // Writes every value; a failure to write is ignored, the values stay in force for the run.
    void save() const;

    // Stores `value` for a known number, clamped to its range; a value that is neither a number
    // nor a text reading as one gives the key's default. Throws std::invalid_argument for an
    // unknown key or a text setting.
    double set(std::string_view key, const nlohmann::json& value, bool save_now = true);
    double get(std::string_view key) const;
    double adjust(std::string_view key, double change);

    // Stores `value` for a known text, cut to MAX_SETTING_TEXT bytes; anything but a JSON text
    // gives the key's default. Throws std::invalid_argument for an unknown key or a number.
    std::string set_text(std::string_view key, const nlohmann::json& value, bool save_now = true);
    std::string get_text(std::string_view key) const;

    double turn_rate() const { return get(TURN_RATE_KEY); }
    double turn_rate(double degrees_per_second) { return set(TURN_RATE_KEY, degrees_per_second); }

    // "<Settings turn 120 deg/s>", for logs.
    std::string text() const;

  private:
    const SettingSpec& spec_of(std::string_view key, SettingKind kind) const;
    std::span<const SettingSpec> specs_;
};

}  // namespace moravel
