#include "play/texts.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "input/keymap.h"
#include "shell/console.h"
#include "util/text.h"

namespace moravel {

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[256];
    int length = std::snprintf(buffer, sizeof buffer, pattern, args...);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

struct ControlRow {
    Action action;
    std::string_view label;
};

// The rows of the controls table, in the order they are printed.
constexpr std::array<ControlRow, 9> CONTROL_ROWS = {{
    {Action::FOOT_LEFT, "left foot   (left hand)"},
    {Action::FOOT_RIGHT, "right foot  (left hand)"},
    {Action::TURN_LEFT, "turn left   (right hand)"},
    {Action::TURN_RIGHT, "turn right  (right hand)"},
    {Action::SKIP, "skip narration"},
    {Action::VOLUME_UP, "volume up"},
    {Action::VOLUME_DOWN, "volume down"},
    {Action::PAUSE, "pause and resume"},
    {Action::CANCEL, "quit"},
}};

constexpr std::size_t CONTROL_KEY_WIDTH = 22;

}  // namespace

std::string banner(Platform platform) {
    return "Moravel - " + std::string(port_name(platform)) + " port";
}

std::string banner_rule() {
    return std::string(46, '=');
}

std::string device_line(std::string_view device_name) {
    return "output device : " + ascii_safe(device_name);
}

std::string hrtf_line(std::string_view status, const std::vector<std::string>& names) {
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += ", ";
        list += "'" + names[i] + "'";
    }
    return "HRTF          : " + std::string(status) + " " + list + "]";
}

std::string volume_line(double db) {
    return format("volume        : %+.1f dB", db);
}

std::string turn_speed_line(double degrees_per_second) {
    return format("turn speed    : %.0f deg/s", degrees_per_second);
}

std::string speech_line(std::string_view backend) {
    return "speech        : " + std::string(backend);
}

std::string save_location_line(std::string_view config_folder) {
    return "  save location : " + std::string(config_folder);
}

std::string controller_line(std::string_view pad_name) {
    return "controller    : " + ascii_safe(pad_name);
}

std::string clash_warning(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& clashes) {
    if (clashes.empty()) return {};
    std::string text = "Warning: keys bound twice: ";
    for (std::size_t i = 0; i < clashes.size(); ++i) {
        if (i > 0) text += "; ";
        text += clashes[i].first + " is ";
        const auto& actions = clashes[i].second;
        for (std::size_t j = 0; j < actions.size(); ++j) {
            if (j > 0) text += " and ";
            text += actions[j];
        }
    }
    return text;
}

std::vector<std::string> controls_lines(const KeyMap& keys, std::string_view keys_file) {
    std::vector<std::string> lines;
    lines.emplace_back();
    lines.push_back("Controls  (edit " + std::string(keys_file) + " to change any of them):");
    for (const auto& row : CONTROL_ROWS) {
        std::string described = keys.describe(row.action);
        if (described.size() < CONTROL_KEY_WIDTH) described.resize(CONTROL_KEY_WIDTH, ' ');
        lines.push_back("  " + described + " " + std::string(row.label));
    }
    lines.emplace_back();
    return lines;
}

std::string greeting(const KeyMap& keys) {
    return "Moravel. Put your headphones on. Your left hand walks: " +
           keys.describe(Action::FOOT_LEFT) + " is your left foot, " +
           keys.describe(Action::FOOT_RIGHT) +
           " is your right. You must alternate them. A foot you have just used will not step "
           "again, so if nothing happens, it is the turn of the other foot. Stop for two seconds "
           "and you will hear yourself shuffle, and then either foot may start. Your right hand "
           "turns with the arrow keys. Press " +
           keys.describe(Action::SKIP) + " to skip narration.";
}

std::string volume_said(double db) {
    long whole = std::lround(db);
    return format("Volume %+ld decibels.", whole);
}

std::string level_heading(std::string_view stem, std::string_view description) {
    return "--- " + std::string(stem) + ": " + std::string(description) + " ---";
}

std::string room_line(double width, double height, std::string_view footsteps_prefix) {
    std::string prefix = footsteps_prefix.empty() ? "(default)" : std::string(footsteps_prefix);
    return format("    room %.0f x %.0f, footsteps ", width, height) + prefix;
}

std::string missing_content_shown(const std::map<std::string, int>& missing) {
    if (missing.empty()) return {};
    std::string text = "    NOT YET IMPLEMENTED in this level: ";
    bool first = true;
    for (const auto& [type, count] : missing) {
        if (!first) text += ", ";
        first = false;
        text += std::to_string(count) + " " + type;
    }
    return text;
}

std::string missing_content_said(const std::map<std::string, int>& missing) {
    if (missing.empty()) return {};
    std::string text = "Note: this level contains ";
    bool first = true;
    for (const auto& [type, count] : missing) {
        if (!first) text += ", ";
        first = false;
        text += std::to_string(count) + " " + lower_text(type) + (count > 1 ? "s" : "");
    }
    return text +
           ", which the port does not build yet. You can walk through it, but that content is "
           "missing.";
}

std::string level_said(std::string_view title) {
    return "Moravel, " + std::string(title) + ".";
}

std::string status_line(double now, std::string_view stem, double x, double y, double bearing,
                        double bpm) {
    return format("  t=%6.1fs  ", now) + std::string(stem) +
           format("  (%7.1f,%7.1f)  facing %5.1f  bpm %6.1f", x, y, bearing, bpm);
}

std::string levels_played(const std::vector<std::string>& history) {
    std::string text = "levels played: ";
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (i > 0) text += " -> ";
        text += history[i];
    }
    return text;
}

}  // namespace moravel
