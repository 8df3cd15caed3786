// The level checker: reads a game data tree with the engine's own readers and reports, level by
// level, what the engine would silently ignore or can never do. Positions in its texts are map
// pixels as the editor shows them. A Linter owns what it remembers for one run (decoded files,
// playlists already reported); findings are plain values.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lint/audio.h"

namespace moravel {

enum class FindingKind {
    load,        // the export cannot be read at all
    grammar,     // a statement or trigger property the grammar cannot read
    vocabulary,  // a message nothing in the engine knows
    agent,       // a statement addressed to an agent the level lacks
    sound,       // a sound the playlists do not declare
    playlist,    // a playlist, include or entry that is missing, unreadable or does not decode
    type,        // an object type the engine does not build
    route,       // a route naming a path the level lacks
    room,        // something outside the Room
    surface,     // a floor that can never be underfoot
    never,       // a statement whose event can never happen
    finish,      // the level can never finish, or names a level that does not exist
    hublist,     // the level menu names a level that does not exist, or lists nothing
    audio,       // a file that is hard to place, clicks at its seam, clips, is out of range
    note,        // not a fault: something a designer may want, said so it is not a surprise
};

std::string_view kind_name(FindingKind kind);

struct Finding {
    std::string level;   // the level's stem
    std::string object;  // "Sound 'narrator'", "playlist '_footsteps_wood'", "level"
    FindingKind kind = FindingKind::load;
    std::string reason;
    int order = 0;  // the object's place in the file, for reading order within a level

    bool operator==(const Finding&) const = default;
};

// "mv1_3: Sound 'narrator': reason [kind]"
std::string to_text(const Finding& finding);

class Linter {
  public:
    // `data` is the game data tree: Exports/Moravel, meta/OrbPlayListModel and the audio.
    explicit Linter(std::filesystem::path data, AudioLimits limits = {});

    const std::filesystem::path& data() const { return data_; }
    std::filesystem::path exports_dir() const;
    // Every level export's stem, sorted.
    std::vector<std::string> stems() const;
    bool has_level(const std::string& stem) const;

    // The findings of one level, in the order of its objects in the file. A playlist shared by
    // several levels is reported with the first level that uses it in this run.
    std::vector<Finding> lint(const std::string& stem);
    // The hub list's own findings, reported under its file name; none when there is no list.
    std::vector<Finding> lint_hub_list() const;

    // Why the file does not decode as the engine would decode it, or nothing when it does.
    // Remembered per file for the run.
    std::optional<std::string> decode_problem(const std::filesystem::path& file);
    // The file's measurements, or null when it does not decode. Remembered per file for the run.
    const AudioFacts* audio_facts(const std::filesystem::path& file);
    const AudioLimits& limits() const { return limits_; }

    // Playlists whose own problems were already reported in this run.
    std::set<std::string>& reported_playlists() { return reported_playlists_; }

  private:
    std::filesystem::path data_;
    AudioLimits limits_;
    std::map<std::filesystem::path, std::optional<std::string>> decoded_;
    std::map<std::filesystem::path, std::optional<AudioFacts>> measured_;
    std::set<std::string> reported_playlists_;
};

// A command line the checker cannot use; the message says what is wrong.
class LintUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int LINT_EXIT_CLEAN = 0;
inline constexpr int LINT_EXIT_FINDINGS = 1;
inline constexpr int LINT_EXIT_USAGE = 2;

struct LintOptions {
    std::optional<std::filesystem::path> data;  // absent: the program's content folder
    std::vector<std::string> stems;             // empty: every level
    AudioLimits loudness;                       // --loudness MIN,MAX
    bool help = false;
    bool version = false;
    // When given: write the map editor's object types file there ("-": standard output) instead.
    std::optional<std::filesystem::path> tiled_types;
};

// The arguments after the program name. Raises LintUsageError.
LintOptions parse_lint_arguments(const std::vector<std::string>& args);
std::string lint_usage();
// "gamedata" under the resource root.
std::filesystem::path default_lint_data();

// The whole program: findings and the closing count to `out`, usage errors to `err`. The hub
// list is checked too when every level is.
// Notes are printed and counted apart: they alone leave the exit code clean.
// Returns LINT_EXIT_CLEAN, LINT_EXIT_FINDINGS or LINT_EXIT_USAGE.
int lint_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace moravel
