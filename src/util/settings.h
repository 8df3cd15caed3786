// The player's preferences other than key bindings, clamped to their ranges and kept in
// `settings.json` in the config folder, a file a person can open and edit. Values are reals in
// the unit of their key (the turn rate in degrees per second). Settings owns its file.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/config_file.h"

namespace moravel {

// One known setting: its key in the file, default and inclusive range.
struct SettingSpec {
    std::string_view key;
    double default_value;
    double minimum;
    double maximum;
};

inline constexpr std::string_view TURN_RATE_KEY = "turnRateDegreesPerSecond";

// Every known setting; nothing else is read from or written to the file.
inline constexpr SettingSpec SETTING_SPECS[] = {
    {TURN_RATE_KEY, 120.0, 30.0, 400.0},
};

class Settings {
  public:
    // Uses `settings.json` in the config folder unless a path is given, then loads. Reads and
    // writes that fail are told to `note`.
    explicit Settings(std::optional<std::filesystem::path> file = std::nullopt,
                      ConfigNote note = {});

    std::filesystem::path path;
    std::map<std::string, double> values;
    ConfigNote note;

    // Reads the file over the current values: a missing file is created with them, an unreadable
    // or malformed one is left alone, unknown keys are dropped at the next save.
    Settings& load();
    // Writes every value; a failure to write is ignored, the values stay in force for the run.
    void save() const;

    // Stores `value` for a known key, clamped to its range; a value that is neither a number nor a
    // text reading as one gives the key's default. Throws std::invalid_argument for an unknown key.
    double set(std::string_view key, const nlohmann::json& value, bool save_now = true);
    double get(std::string_view key) const;
    double adjust(std::string_view key, double change);

    double turn_rate() const { return get(TURN_RATE_KEY); }
    double turn_rate(double degrees_per_second) { return set(TURN_RATE_KEY, degrees_per_second); }

    // "<Settings turn 120 deg/s>", for logs.
    std::string text() const;
};

}  // namespace moravel
