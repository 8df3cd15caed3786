#include "play/texts.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "input/keymap.h"
#include "shell/console.h"
#include "util/language.h"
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

// A row of the controls table: what the keys do and, for walking and turning, the hand that
// presses them.
struct ControlRow {
    Action action;
    const char* label;
    const char* hand;
};

// The rows of the controls table, in the order they are printed.
constexpr std::array<ControlRow, 9> CONTROL_ROWS = {{
    // TRANSLATORS: a column of the controls table: which hand presses the keys.
    {Action::FOOT_LEFT, N_("left foot"), N_("(left hand)")},
    {Action::FOOT_RIGHT, N_("right foot"), N_("(left hand)")},
    {Action::TURN_LEFT, N_("turn left"), N_("(right hand)")},
    {Action::TURN_RIGHT, N_("turn right"), N_("(right hand)")},
    {Action::SKIP, N_("skip narration"), nullptr},
    {Action::VOLUME_UP, N_("volume up"), nullptr},
    {Action::VOLUME_DOWN, N_("volume down"), nullptr},
    {Action::PAUSE, N_("pause and resume"), nullptr},
    {Action::CANCEL, N_("quit"), nullptr},
}};

constexpr std::size_t CONTROL_KEY_WIDTH = 22;
// The width of the label column before the hand.
constexpr std::size_t CONTROL_LABEL_WIDTH = 12;

// `text` with spaces after it up to `width` characters (UTF-8: a character is not a byte, so a
// translated column lines up too).
std::string padded(std::string text, std::size_t width) {
    std::size_t characters = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) ++characters;
    }
    if (characters < width) text.append(width - characters, ' ');
    return text;
}

// "a and b and c", in the player's language.
std::string and_list(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (text.empty()) {
            text = item;
            continue;
        }
        // TRANSLATORS: a list growing by one item: {items} is the list so far, {item} the next.
        text = fill(tr("{items} and {item}"), {{"items", text}, {"item", item}});
    }
    return text;
}

}  // namespace

std::string no_such_level(std::string_view stem) {
    // TRANSLATORS: {level}: the level name the player typed on the command line (e.g. mv1_9).
    return fill(tr("There is no level called {level}."), {{"level", std::string(stem)}});
}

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
    std::string list;
    for (const auto& [key, actions] : clashes) {
        if (!list.empty()) list += "; ";
        // TRANSLATORS: {key}: a key's name; {actions}: the actions bound to it, by their
        // identifiers in the key bindings file (foot_left and clap).
        list += fill(tr("{key} is {actions}"), {{"key", key}, {"actions", and_list(actions)}});
    }
    // TRANSLATORS: {clashes}: one or more "{key} is {actions}", separated by semicolons.
    return fill(tr("Warning: keys bound twice: {clashes}"), {{"clashes", list}});
}

std::vector<std::string> controls_lines(const KeyMap& keys, std::string_view keys_file) {
    std::vector<std::string> lines;
    lines.emplace_back();
    // TRANSLATORS: the controls table's heading; {file}: the key bindings file (config/keys.json).
    lines.push_back(fill(tr("Controls  (edit {file} to change any of them):"),
                         {{"file", std::string(keys_file)}}));
    for (const auto& row : CONTROL_ROWS) {
        std::string line = "  " + padded(keys.describe(row.action), CONTROL_KEY_WIDTH) + " ";
        line += row.hand == nullptr ? std::string(tr(row.label))
                                    : padded(tr(row.label), CONTROL_LABEL_WIDTH) + tr(row.hand);
        lines.push_back(line);
    }
    lines.emplace_back();
    return lines;
}

std::string greeting(const KeyMap& keys) {
    // TRANSLATORS: {left_foot}, {right_foot}, {skip}: the keys bound to the left foot, the right
    // foot and skipping narration ("a", "d", "return or keypad enter").
    return fill(tr("Moravel. Put your headphones on. Your left hand walks: {left_foot} is your "
                   "left foot, {right_foot} is your right. You must alternate them. A foot you "
                   "have just used will not step again, so if nothing happens, it is the turn of "
                   "the other foot. Stop for two seconds and you will hear yourself shuffle, and "
                   "then either foot may start. Your right hand turns with the arrow keys. Press "
                   "{skip} to skip narration."),
                {{"left_foot", keys.describe(Action::FOOT_LEFT)},
                 {"right_foot", keys.describe(Action::FOOT_RIGHT)},
                 {"skip", keys.describe(Action::SKIP)}});
}

std::string volume_said(double db) {
    const long whole = std::lround(db);
    // TRANSLATORS: {volume}: whole decibels with their sign (+4, -2, +0). English says
    // "decibels" for every number.
    return fill(trn("Volume {volume} decibels.", "Volume {volume} decibels.", whole),
                {{"volume", format("%+ld", whole)}});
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
    std::string content;
    for (const auto& [type, count] : missing) {
        if (!content.empty()) content += ", ";
        // TRANSLATORS: {count} things of a kind the game cannot build yet; {type}: the kind's
        // English name in lower case (monster, waterfall), which stays English.
        content += fill(trn("{count} {type}", "{count} {type}s", count),
                        {{"count", std::to_string(count)}, {"type", lower_text(type)}});
    }
    // TRANSLATORS: {content}: a list of "{count} {type}" (3 birds, 1 waterfall).
    return fill(tr("Note: this level contains {content}, which the port does not build yet. You "
                   "can walk through it, but that content is missing."),
                {{"content", content}});
}

std::string level_said(std::string_view title) {
    // TRANSLATORS: said when a level starts; {level}: its spoken title (level one: The Lantern
    // Room).
    return fill(tr("Moravel, {level}."), {{"level", std::string(title)}});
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
