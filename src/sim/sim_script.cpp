#include "sim/sim_script.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "input/keymap.h"

namespace moravel {

ScriptError::ScriptError(int line, const std::string& reason)
    : std::runtime_error("script:" + std::to_string(line) + ": " + reason), line(line) {}

namespace {

std::optional<double> read_time(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<ScriptEvent> parse_script(std::istream& in) {
    std::vector<ScriptEvent> events;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string time_text;
        if (!(fields >> time_text)) continue;  // blank or comment only
        ScriptEvent event;
        event.line = number;
        auto time = read_time(time_text);
        if (!time) throw ScriptError(number, "unreadable time '" + time_text + "'");
        event.time = *time;
        if (!(fields >> event.action)) throw ScriptError(number, "missing action");
        if (!parse_action(event.action)) {
            throw ScriptError(number, "unknown action '" + event.action + "'");
        }
        if (std::string phase; fields >> phase) {
            if (phase != "down" && phase != "up") {
                throw ScriptError(number, "unknown phase '" + phase + "' (down or up)");
            }
            event.phase = phase;
        }
        if (std::string extra; fields >> extra) {
            throw ScriptError(number, "unexpected text '" + extra + "'");
        }
        if (!events.empty() && event.time < events.back().time) {
            throw ScriptError(number, "time " + time_text + " goes backwards");
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<ScriptEvent> load_script(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw ScriptError(0, "cannot read " + file.string());
    return parse_script(in);
}

}  // namespace moravel
