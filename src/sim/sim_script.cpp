/*
 * Reads the simulator's input timeline. parse_script splits each line into words with words_of,
 * turns each non-empty line into a ScriptEvent with event_of, and checks that times never go back;
 * load_script opens a file for it. Every failure is a ScriptError carrying the 1-based line
 * number, or 0 when the file cannot be opened.
 */
#include "sim/sim_script.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace moravel {

ScriptError::ScriptError(int line, const std::string& reason)
    : std::runtime_error("script:" + std::to_string(line) + ": " + reason), line(line) {}

namespace {

// Accepts only a whole word that from_chars reads as a finite number: "1.5" gives 1.5, while
// "1.5s", "inf", "nan" or "+2" give nothing. Negative times pass.
std::optional<double> read_time(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The line's words, a double-quoted stretch counting as one word (without its quotes); the text
// from an unquoted "#" on is a comment.
std::vector<std::string> words_of(const std::string& line, int number) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // Quotes neither nest nor escape: the word runs to the next quote, so "page up" gives
            // page up and "" gives an empty word.
            std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw ScriptError(number, "unclosed quote");
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // A quote or "#" also ends a bare word, so abc"d e" gives abc then d e, and 1.5#x
            // gives 1.5 with the rest as a comment.
            std::size_t end = line.find_first_of(" \t\r#\"", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

ScriptEvent event_of(const std::vector<std::string>& words, int number) {
    ScriptEvent event;
    event.line = number;
    // words[0] exists because parse_script skips lines with no words.
    auto time = read_time(words[0]);
    if (!time) throw ScriptError(number, "unreadable time '" + words[0] + "'");
    event.time = *time;
    if (words.size() < 2) throw ScriptError(number, "missing action");
    // next indexes the optional phase word: right after the verb, or after the name for key and
    // button.
    std::size_t next = 2;
    const std::string& verb = words[1];
    if (verb == "quit") {
        event.kind = ScriptEvent::Kind::QUIT;
    } else if (verb == "key" || verb == "button") {
        event.kind = verb == "key" ? ScriptEvent::Kind::KEY : ScriptEvent::Kind::BUTTON;
        // A quoted empty name ("") is refused here as missing.
        if (words.size() < 3 || words[2].empty()) throw ScriptError(number, "missing " + verb);
        event.name = words[2];
        next = 3;
    } else {
        const auto action = parse_action(verb);
        if (!action) throw ScriptError(number, "unknown action '" + verb + "'");
        event.action = *action;
    }
    // quit takes no phase, so "3 quit up" fails below as unexpected text.
    if (event.kind != ScriptEvent::Kind::QUIT && next < words.size()) {
        const std::string& phase = words[next++];
        if (phase != "down" && phase != "up") {
            throw ScriptError(number, "unknown phase '" + phase + "' (down or up)");
        }
        event.phase = phase;
    }
    if (next < words.size()) throw ScriptError(number, "unexpected text '" + words[next] + "'");
    return event;
}

}  // namespace

std::vector<ScriptEvent> parse_script(std::istream& in) {
    std::vector<ScriptEvent> events;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> words = words_of(line, number);
        if (words.empty()) continue;  // blank or comment only
        ScriptEvent event = event_of(words, number);
        // Equal times are allowed; a line at 2 followed by one at 1.5 fails on the second.
        if (!events.empty() && event.time < events.back().time) {
            throw ScriptError(number, "time " + words[0] + " goes backwards");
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
