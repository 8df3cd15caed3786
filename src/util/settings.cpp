#include "util/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace moravel {

namespace fs = std::filesystem;

namespace {

const SettingSpec& spec_of(std::string_view key) {
    for (const SettingSpec& spec : SETTING_SPECS) {
        if (spec.key == key) return spec;
    }
    throw std::invalid_argument("unknown setting '" + std::string(key) + "'");
}

// A JSON number, or a text that is a number and nothing else, as a finite real or infinity.
std::optional<double> as_number(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const char* start = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0') return std::nullopt;
    return number;
}

}  // namespace

Settings::Settings(std::optional<fs::path> file, ConfigNote note)
    : path(file ? *file : config_file_path("settings.json")), note(std::move(note)) {
    for (const SettingSpec& spec : SETTING_SPECS)
        values[std::string(spec.key)] = spec.default_value;
    load();
}

Settings& Settings::load() {
    const ConfigRead read = read_config_file(path, note);
    if (read.status == ConfigStatus::MISSING) {
        save();
        return *this;
    }
    if (!read.object()) return *this;
    for (const SettingSpec& spec : SETTING_SPECS) {
        const auto stored = read.value.find(std::string(spec.key));
        if (stored != read.value.end()) set(spec.key, *stored, false);
    }
    return *this;
}

void Settings::save() const {
    nlohmann::json content = nlohmann::json::object();
    for (const auto& [key, value] : values) content[key] = value;
    write_config_file(path, config_text(content), note);
}

double Settings::set(std::string_view key, const nlohmann::json& value, bool save_now) {
    const SettingSpec& spec = spec_of(key);
    const std::optional<double> number = as_number(value);
    const double stored = number && !std::isnan(*number)
                              ? std::clamp(*number, spec.minimum, spec.maximum)
                              : spec.default_value;
    values[std::string(key)] = stored;
    if (save_now) save();
    return stored;
}

double Settings::get(std::string_view key) const {
    const SettingSpec& spec = spec_of(key);
    const auto found = values.find(std::string(key));
    return found != values.end() ? found->second : spec.default_value;
}

double Settings::adjust(std::string_view key, double change) {
    return set(key, get(key) + change);
}

std::string Settings::text() const {
    std::ostringstream out;
    out << "<Settings turn " << std::lround(turn_rate()) << " deg/s>";
    return out.str();
}

}  // namespace moravel
