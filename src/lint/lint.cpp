/*
 * Checks a game data tree level by level and runs the command-line program around it. lint parses
 * one export into LevelFacts, then runs the playlist walk followed by the object, statement,
 * sound, audio and reach checks, and sorts the findings by object order. One Linter serves the
 * whole run: per file it remembers decode results and measurements, and it keeps the set of
 * playlists already reported, so a file or playlist shared by several levels is worked on and
 * reported once. lint_main turns arguments into options, prints each level's findings, counts
 * faults and notes apart, adds the hub list when no level was named, and picks the exit code.
 */
#include "lint/lint.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "assets/hublist.h"
#include "assets/sexp.h"
#include "assets/tiled.h"
#include "audio/bank.h"
#include "audio/loader.h"
#include "lint/facts.h"
#include "lint/tiled_types.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/version.h"

extern "C" {
#include <libavutil/log.h>
}

namespace moravel {

namespace {

// The same extension is used to list exports and to build an export's path from its stem.
constexpr std::string_view EXPORT_EXTENSION = ".json";

// The error_code overload makes an absent or unreadable path count as "not a file" instead of
// throwing.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// As is_file: any error reads as "not a folder", never as an exception.
bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::string playlist_label(const std::string& stem) {
    return "playlist " + in_quotes(stem);
}

// Reads the playlists of a level the way its sound bank does (the stem's own, then its includes
// depth first, each once) and reports what the bank would pass over without a word.
class PlaylistCheck {
  public:
    // The catalog looks up playlists in the default playlist folder of the linter's data tree.
    PlaylistCheck(Linter& linter, LevelFacts& facts)
        : linter_(linter),
          facts_(facts),
          catalog_(linter.data(), default_playlist_dir(linter.data())) {}

    // visited is fresh for each level, so every stem is walked at most once per level even when
    // includes form a cycle or a diamond; only the level's own stem missing yields the level
    // finding.
    void run() {
        std::set<std::string> visited;
        if (!visit(facts_.stem, visited)) {
            facts_.add_level(FindingKind::playlist,
                             "has no playlist: meta/OrbPlayListModel/" + facts_.stem +
                                 ".OrbPlayListModel#0.sexp is missing, so every sound is silent");
        }
    }

  private:
    // False when the stem has no playlist file.
    bool visit(const std::string& stem, std::set<std::string>& visited) {
        // A stem seen before counts as present, which ends cycles: a includes b, b includes a, and
        // the second visit of a returns true at once.
        if (!visited.insert(stem).second) return true;
        const PlayList* playlist = nullptr;
        try {
            playlist = catalog_.find_playlist(stem);
        } catch (const std::exception& error) {
            report(stem,
                   std::string("cannot be read, and the level does not load: ") + error.what());
            return true;
        }
        // Null means no file; the caller words the finding (level finding at the top, include
        // finding below).
        if (playlist == nullptr) return false;
        // True only for the first level of this run that reaches the playlist. Its problems are
        // reported with that level alone, while declarations and entries are still gathered for
        // every level that includes it.
        bool first_time = linter_.reported_playlists().insert(stem).second;
        for (const SoundDecl& decl : playlist->sounds) {
            // Every named declaration counts as declared, but only one whose file exists becomes
            // an entry; a later declaration of the same name overwrites the earlier entry.
            if (!decl.name.empty()) facts_.declared.insert(decl.name);
            std::filesystem::path file = data_file(linter_.data(), decl.bundle_path());
            if (!decl.name.empty() && is_file(file))
                facts_.entries[decl.name] = {file, decl.spatialized};
            if (first_time) check_entry(stem, decl);
        }
        for (const std::string& include : playlist->includes) {
            std::string included = include_stem(include);
            // The include is walked even when not first_time, so its declarations reach this
            // level; only the finding is held back.
            if (!visit(included, visited) && first_time) {
                report(stem, "includes " + in_quotes(include) + ", which has no playlist file");
            }
        }
        return true;
    }

    void check_entry(const std::string& stem, const SoundDecl& decl) {
        // An unnamed sound is reported once and no further checks run on it.
        if (decl.name.empty()) {
            report(stem, "a sound in " + in_quotes(decl.path) + " has no name and is skipped");
            return;
        }
        std::filesystem::path file = data_file(linter_.data(), decl.bundle_path());
        // The checks run in order (file exists, file decodes, audio measures well) and each runs
        // only when the one before passed, so a missing file is not also reported as undecodable.
        // Measurement problems carry the audio kind.
        if (!is_file(file)) {
            report(stem, "sound " + in_quotes(decl.name) + ": its file " + decl.bundle_path() +
                             " is missing, so the sound is not declared");
        } else if (auto problem = linter_.decode_problem(file)) {
            report(stem, "sound " + in_quotes(decl.name) + ": " + *problem);
        } else {
            for (const std::string& problem : audio_entry_problems(linter_, file, decl.spatialized))
                report(stem, "sound " + in_quotes(decl.name) + ": " + problem, FindingKind::audio);
        }
    }

    void report(const std::string& stem, std::string reason,
                FindingKind kind = FindingKind::playlist) {
        // The finding belongs to the level being checked but names the playlist that holds the
        // problem; order -1 sorts it ahead of findings of order 0 or more after lint's stable
        // sort.
        facts_.findings.push_back({facts_.stem, playlist_label(stem), kind, std::move(reason), -1});
    }

    Linter& linter_;
    LevelFacts& facts_;
    SoundCatalog catalog_;
};

}  // namespace

// NAMES must follow FindingKind one for one; at() throws std::out_of_range for an index past its
// 15 names.
std::string_view kind_name(FindingKind kind) {
    // In the order of the enumeration.
    static constexpr std::array<std::string_view, 15> NAMES = {
        "load", "grammar", "vocabulary", "agent",  "sound",   "playlist", "type", "route",
        "room", "surface", "never",      "finish", "hublist", "audio",    "note"};
    return NAMES.at(static_cast<std::size_t>(kind));
}

std::string to_text(const Finding& finding) {
    return finding.level + ": " + finding.object + ": " + finding.reason + " [" +
           std::string(kind_name(finding.kind)) + "]";
}

Linter::Linter(std::filesystem::path data, AudioLimits limits)
    : data_(std::move(data)), limits_(limits) {}

std::filesystem::path Linter::exports_dir() const {
    return data_ / "Exports" / "Moravel";
}

std::vector<std::string> Linter::stems() const {
    std::vector<std::string> stems;
    // A missing folder yields no stems; sorting gives every run the same level order.
    if (!is_folder(exports_dir())) return stems;
    for (const auto& entry : std::filesystem::directory_iterator(exports_dir())) {
        if (entry.path().extension() == EXPORT_EXTENSION && is_file(entry.path()))
            stems.push_back(entry.path().stem().string());
    }
    std::sort(stems.begin(), stems.end());
    return stems;
}

bool Linter::has_level(const std::string& stem) const {
    // An empty stem is refused before the path would become a file named just ".json".
    return !stem.empty() && is_file(exports_dir() / (stem + std::string(EXPORT_EXTENSION)));
}

// Both outcomes are remembered, so each file is decoded at most once per run. A file that decodes
// to zero frames is a problem of its own; exceptions other than DecodeError pass to the caller.
std::optional<std::string> Linter::decode_problem(const std::filesystem::path& file) {
    auto known = decoded_.find(file);
    if (known != decoded_.end()) return known->second;
    std::optional<std::string> problem;
    try {
        if (decode(file).frames() == 0) problem = "its file " + file.string() + " holds no audio";
    } catch (const DecodeError& error) {
        problem = std::string("does not decode: ") + error.what();
    }
    decoded_[file] = problem;
    return problem;
}

// A file that does not decode is stored as an empty optional, so it is not measured again. The
// returned pointer points into measured_, whose nodes std::map keeps in place as other files are
// added.
const AudioFacts* Linter::audio_facts(const std::filesystem::path& file) {
    auto known = measured_.find(file);
    if (known == measured_.end()) {
        std::optional<AudioFacts> facts;
        try {
            facts = measure_audio(file);
        } catch (const DecodeError&) {
            // Reported as a playlist finding; nothing to measure.
        }
        known = measured_.emplace(file, facts).first;
    }
    return known->second ? &*known->second : nullptr;
}

std::vector<Finding> Linter::lint(const std::string& stem) {
    std::filesystem::path file = exports_dir() / (stem + std::string(EXPORT_EXTENSION));
    std::unique_ptr<LevelFacts> facts;
    try {
        // LevelFacts is neither copied nor moved, so it lives on the heap behind a unique_ptr. A
        // load error ends this level with a single load finding and no further checks.
        facts = std::make_unique<LevelFacts>(stem, load_level(file, stem));
    } catch (const LevelLoadError& error) {
        return {{stem, "level", FindingKind::load, error.what(), 0}};
    }
    // Every export stem in the tree, this one and those not checked in this run.
    std::vector<std::string> all = stems();
    facts->levels.insert(all.begin(), all.end());
    // The playlist walk goes first: it fills declared and entries, which the later checks read
    // (the reach check asks declares for each sound it may play).
    PlaylistCheck(*this, *facts).run();
    check_objects(*facts);
    check_statements(*facts);
    check_sounds(*facts);
    check_audio(*this, *facts);
    check_reach(*facts);
    // The stable sort keeps findings of equal order in the order the checks added them.
    std::stable_sort(facts->findings.begin(), facts->findings.end(),
                     [](const Finding& a, const Finding& b) { return a.order < b.order; });
    return std::move(facts->findings);
}

// No hub list file means no findings. An empty parse result stands for both an empty and an
// unreadable list and gives one finding; otherwise each entry whose export is missing gives one,
// duplicates included.
std::vector<Finding> Linter::lint_hub_list() const {
    const std::filesystem::path file = data_ / "Exports" / std::string(HUB_LIST_FILE);
    if (!is_file(file)) return {};
    const std::string label(HUB_LIST_FILE);
    std::vector<LevelEntry> entries = load_hub_list_file(file);
    if (entries.empty()) {
        return {{label, "list", FindingKind::hublist,
                 "lists no level, or cannot be read: the menu falls back to a list of its own", 0}};
    }
    std::vector<Finding> findings;
    for (const LevelEntry& entry : entries) {
        if (has_level(entry.file_name)) continue;
        findings.push_back({label, "entry " + in_quotes(entry.file_name), FindingKind::hublist,
                            "names a level with no export in Exports/Moravel", 0});
    }
    return findings;
}

// --- The program -----------------------------------------------------------------------------

std::filesystem::path default_lint_data() {
    return game_data_dir();
}

std::string lint_usage() {
    return "usage: moravel-lint [--data DIR] [--loudness MIN,MAX] [STEM|MAP.json...]\n"
           "       moravel-lint --tiled-types FILE|-\n"
           "       moravel-lint --help | --version\n"
           "Checks the levels of a game data tree (every level when no stem is named) and\n"
           "reports what the engine would silently ignore. DIR defaults to the game's own\n"
           "content folder (" +
           default_lint_data().string() +
           "); a map file in a tree's Exports/Moravel names its tree and level.\n"
           "--loudness sets the range of every file's level in dBFS (default " +
           number_text(CAMPAIGN_MIN_LEVEL_DB) + "," + number_text(CAMPAIGN_MAX_LEVEL_DB) +
           ", the campaign's).\n"
           "--tiled-types writes the map editor's object types file, made from the engine.\n"
           "Exit codes: 0 clean (notes alone included), 1 findings, 2 usage errors.\n";
}

namespace {

// "MIN,MAX" in dBFS, MIN below MAX.
AudioLimits parse_loudness(const std::string& text) {
    // Only the first comma splits the text: "-30,-10" gives -30 and -10. No comma, an unreadable
    // side, or MIN not below MAX ("-10,-30", "-20,-20") raises.
    const auto comma = text.find(',');
    std::optional<double> low, high;
    if (comma != std::string::npos) {
        low = parse_number(text.substr(0, comma));
        high = parse_number(text.substr(comma + 1));
    }
    if (!low || !high || !(*low < *high))
        throw LintUsageError("--loudness needs MIN,MAX in dBFS, MIN below MAX (not '" + text +
                             "')");
    return {*low, *high};
}

}  // namespace

// A stem, or a map file inside a data tree (as the map editor names the map it shows).
static void add_level_argument(LintOptions& options, const std::string& arg) {
    // Text not ending in ".json" is taken as a stem as it stands; lint_main checks later that its
    // export exists.
    if (!arg.ends_with(".json")) {
        options.stems.push_back(arg);
        return;
    }
    auto level = level_in_data_tree(arg);
    if (!level) {
        throw LintUsageError(arg + " is not a map in the Exports/Moravel folder of a data tree");
    }
    // When a tree is already set, by --data or by an earlier map, the map must lie in it; the
    // first map otherwise sets the tree for every stem.
    if (options.data && std::filesystem::weakly_canonical(*options.data) != level->data) {
        throw LintUsageError(arg + " is not in " + options.data->string());
    }
    options.data = level->data;
    options.stems.push_back(level->stem);
}

LintOptions parse_lint_arguments(const std::vector<std::string>& args) {
    LintOptions options;
    // Options may come in any order and repeat, the later value replacing the earlier. A value
    // taken with args[++i] is consumed, so "--tiled-types -" accepts the dash, while a lone "-"
    // elsewhere is an unknown option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--data") {
            if (i + 1 >= args.size()) throw LintUsageError("--data needs a folder");
            options.data = args[++i];
        } else if (arg.starts_with("--data=")) {
            // 7 is the length of "--data=", so only the value remains.
            options.data = arg.substr(7);
        } else if (arg == "--loudness" || arg.starts_with("--loudness=")) {
            std::string range;
            if (arg == "--loudness") {
                if (i + 1 >= args.size()) throw LintUsageError("--loudness needs MIN,MAX");
                range = args[++i];
            } else {
                // 11 is the length of "--loudness=".
                range = arg.substr(11);
            }
            options.loudness = parse_loudness(range);
        } else if (arg == "--tiled-types") {
            if (i + 1 >= args.size()) throw LintUsageError("--tiled-types needs a file");
            options.tiled_types = args[++i];
        } else if (arg.starts_with("-")) {
            throw LintUsageError("unknown option " + arg);
        } else {
            add_level_argument(options, arg);
        }
    }
    return options;
}

// "-" sends the XML to out. A file is truncated and written in binary, so line endings are not
// translated; a failed open leaves the stream failed, so flush reports it like a failed write, as
// a usage exit.
static int write_tiled_types(const std::filesystem::path& file, std::ostream& out,
                             std::ostream& err) {
    const std::string xml = tiled_object_types_xml(level_object_types());
    if (file == "-") {
        out << xml;
        return LINT_EXIT_CLEAN;
    }
    std::ofstream written(file, std::ios::binary | std::ios::trunc);
    written << xml;
    if (!written.flush()) {
        err << "moravel-lint: cannot write " << file.string() << "\n";
        return LINT_EXIT_USAGE;
    }
    return LINT_EXIT_CLEAN;
}

int lint_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LintOptions options;
    try {
        // Early exits come in a fixed order: a bad command line, then --help, then --version, then
        // --tiled-types, so --help wins over the rest.
        options = parse_lint_arguments(args);
    } catch (const LintUsageError& error) {
        err << "moravel-lint: " << error.what() << "\n" << lint_usage();
        return LINT_EXIT_USAGE;
    }
    if (options.help) {
        out << lint_usage();
        return LINT_EXIT_CLEAN;
    }
    if (options.version) {
        out << version_line("moravel-lint") << "\n";
        return LINT_EXIT_CLEAN;
    }
    if (options.tiled_types) return write_tiled_types(*options.tiled_types, out, err);
    // Decoding problems are findings of their own; FFmpeg's log would only repeat them.
    av_log_set_level(AV_LOG_QUIET);
    Linter linter(options.data ? *options.data : default_lint_data(), options.loudness);
    // The tree is checked before any level, so a wrong --data stops the run with a single message.
    if (!is_folder(linter.exports_dir())) {
        err << "moravel-lint: no level exports in " << linter.exports_dir().string() << "\n";
        return LINT_EXIT_USAGE;
    }
    std::vector<std::string> stems = options.stems.empty() ? linter.stems() : options.stems;
    // Every named stem is checked before any level is linted, so a misspelt stem stops the run
    // before any finding is printed.
    for (const std::string& stem : stems) {
        if (!linter.has_level(stem)) {
            err << "moravel-lint: no level " << in_quotes(stem) << " in "
                << linter.exports_dir().string() << "\n";
            return LINT_EXIT_USAGE;
        }
    }
    // count holds faults (non-note findings) plus hub findings; levels_with_findings counts levels
    // with one fault or more. Level A with 2 faults and 1 note and level B with 1 note give count
    // 2, levels_with_findings 1, notes 2, exit 1.
    std::size_t count = 0, levels_with_findings = 0, notes = 0;
    for (const std::string& stem : stems) {
        std::vector<Finding> findings = linter.lint(stem);
        std::size_t faults = 0;
        for (const Finding& finding : findings) {
            out << to_text(finding) << "\n";
            faults += finding.kind == FindingKind::note ? 0 : 1;
        }
        notes += findings.size() - faults;
        count += faults;
        levels_with_findings += faults ? 1 : 0;
    }
    const std::string noted =
        notes ? ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes") : "";
    std::size_t hub_findings = 0;
    // The hub list is checked only when every level is; its findings add to count but to no level.
    if (options.stems.empty()) {
        std::vector<Finding> findings = linter.lint_hub_list();
        for (const Finding& finding : findings) out << to_text(finding) << "\n";
        hub_findings = findings.size();
        count += hub_findings;
    }
    std::string levels = std::to_string(stems.size()) + (stems.size() == 1 ? " level" : " levels");
    // Notes alone end here: "3 levels checked: clean, 1 note"; otherwise e.g. "4 findings in 2 of
    // 3 levels and the hub list".
    if (count == 0) {
        out << levels << " checked: clean" << noted << "\n";
        return LINT_EXIT_CLEAN;
    }
    out << count << (count == 1 ? " finding" : " findings") << " in " << levels_with_findings
        << " of " << levels << (hub_findings ? " and the hub list" : "") << noted << "\n";
    return LINT_EXIT_FINDINGS;
}

}  // namespace moravel
