/*
 * Holds the known settings in a map of numbers and texts. The map is filled with each spec's
 * default at construction and then overlaid from the JSON file by load. Each write goes through
 * set or set_text, which check the key's kind against its spec and clamp a number or cut a text.
 * By default they then save the whole map back. The specs span is consulted on every get and set,
 * so a key it lacks throws wherever it is used.
 */
#include "util/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace moravel {

namespace fs = std::filesystem;

namespace {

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
    // Trailing blanks are skipped first, so " 2.5\n" reads as 2.5, while "2.5x" stops at the x and
    // is refused.
    if (*end != '\0') return std::nullopt;
    return number;
}

// A text cut to the longest length that keeps whole UTF-8 characters within MAX_SETTING_TEXT.
std::string cut_text(const std::string& text) {
    if (text.size() <= MAX_SETTING_TEXT) return text;
    // Steps back from byte MAX_SETTING_TEXT while it is a UTF-8 continuation byte (10xxxxxx), so
    // the cut falls just before a lead byte: with a two-byte character in bytes 255 and 256,
    // length becomes 255.
    std::size_t length = MAX_SETTING_TEXT;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

SettingValue default_of(const SettingSpec& spec) {
    if (spec.kind == SettingKind::TEXT) return std::string(spec.default_text);
    return spec.default_value;
}

}  // namespace

const SettingSpec& setting_spec(std::string_view key, std::span<const SettingSpec> specs) {
    for (const SettingSpec& spec : specs) {
        if (spec.key == key) return spec;
    }
    throw std::invalid_argument("unknown setting '" + std::string(key) + "'");
}

Settings::Settings(std::optional<fs::path> file, ConfigNote note,
                   std::span<const SettingSpec> specs)
    : path(file ? *file : config_file_path("settings.json")), note(std::move(note)), specs_(specs) {
    // Every key starts at its default, so a key absent from the file, or a file that cannot be
    // read, still leaves a complete map.
    for (const SettingSpec& spec : specs_) values[std::string(spec.key)] = default_of(spec);
    load();
}

const SettingSpec& Settings::spec_of(std::string_view key, SettingKind kind) const {
    const SettingSpec& spec = setting_spec(key, specs_);
    if (spec.kind != kind) {
        throw std::invalid_argument("setting '" + std::string(key) + "' is not a " +
                                    (kind == SettingKind::TEXT ? "text" : "number"));
    }
    return spec;
}

Settings& Settings::load() {
    const ConfigRead read = read_config_file(path, note);
    // A missing file is written out with the defaults just set, giving the player a file to edit.
    if (read.status == ConfigStatus::MISSING) {
        save();
        return *this;
    }
    if (!read.object()) return *this;
    for (const SettingSpec& spec : specs_) {
        const auto stored = read.value.find(std::string(spec.key));
        if (stored == read.value.end()) continue;
        if (spec.kind == SettingKind::TEXT) {
            // save_now is false so the file is not rewritten once per key; a stored value of the
            // wrong JSON type resets that key to its default.
            set_text(spec.key, *stored, false);
        } else {
            set(spec.key, *stored, false);
        }
    }
    return *this;
}

void Settings::save() const {
    nlohmann::json content = nlohmann::json::object();
    for (const auto& entry : values) {
        nlohmann::json& slot = content[entry.first];
        // A double becomes a JSON number and a string a JSON text; std::map iteration writes the
        // keys in sorted order.
        std::visit([&slot](const auto& held) { slot = held; }, entry.second);
    }
    write_config_file(path, config_text(content), note);
}

double Settings::set(std::string_view key, const nlohmann::json& value, bool save_now) {
    const SettingSpec& spec = spec_of(key, SettingKind::NUMBER);
    const std::optional<double> number = as_number(value);
    // NaN from a "nan" text falls to the default, since clamp would pass it through; "inf" clamps
    // to the maximum, so the turn rate stores 400.
    const double stored = number && !std::isnan(*number)
                              ? std::clamp(*number, spec.minimum, spec.maximum)
                              : spec.default_value;
    values[std::string(key)] = stored;
    if (save_now) save();
    return stored;
}

double Settings::get(std::string_view key) const {
    const SettingSpec& spec = spec_of(key, SettingKind::NUMBER);
    const auto found = values.find(std::string(key));
    if (found == values.end() || !std::holds_alternative<double>(found->second))
        return spec.default_value;
    return std::get<double>(found->second);
}

double Settings::adjust(std::string_view key, double change) {
    // Clamped and saved by set: a turn rate of 390 adjusted by 20 stores and returns 400.
    return set(key, get(key) + change);
}

std::string Settings::set_text(std::string_view key, const nlohmann::json& value, bool save_now) {
    const SettingSpec& spec = spec_of(key, SettingKind::TEXT);
    // A JSON number such as 5 is not turned into text; it resets the key to its default.
    std::string stored =
        value.is_string() ? cut_text(value.get<std::string>()) : std::string(spec.default_text);
    values[std::string(key)] = stored;
    if (save_now) save();
    return stored;
}

std::string Settings::get_text(std::string_view key) const {
    const SettingSpec& spec = spec_of(key, SettingKind::TEXT);
    const auto found = values.find(std::string(key));
    if (found == values.end() || !std::holds_alternative<std::string>(found->second))
        return std::string(spec.default_text);
    return std::get<std::string>(found->second);
}

std::string Settings::text() const {
    std::ostringstream out;
    // Rounded to the nearest degree, so 122.6 prints as 123.
    out << "<Settings turn " << std::lround(turn_rate()) << " deg/s>";
    return out.str();
}

}  // namespace moravel
