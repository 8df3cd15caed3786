// Reader for playlist files: S-expression text, and the playlist records built from it.
// Lines are counted from 1. Plain values only: the parsed trees and records own their text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

// A playlist file that cannot be read. The message names the file (when known) and the line.
class SexpError : public std::runtime_error {
  public:
    SexpError(const std::string& what, std::string source, int line);
    const std::string& source() const { return source_; }
    int line() const { return line_; }

  private:
    std::string source_;
    int line_;
};

struct SexpToken {
    enum class Kind { open, close, string, atom };
    Kind kind = Kind::atom;
    std::string text;  // a string's characters without the quotes; empty for parentheses
    int line = 1;      // where the token starts
    bool operator==(const SexpToken&) const = default;
};

// One node of the tree: an atom (quoted or bare, no longer told apart) or a list.
struct Sexp {
    bool is_list = false;
    std::string atom;
    std::vector<Sexp> items;
    int line = 1;

    bool is_atom() const { return !is_list; }
    bool is_atom(std::string_view text) const { return !is_list && atom == text; }
    // The list's first element when it is an atom, else nothing.
    const std::string* head() const;
};

// The node written back as S-expression text (atoms bare, lists in parentheses), for messages.
std::string to_text(const Sexp& node);

// The deepest nesting of lists `parse` accepts.
inline constexpr std::size_t MAX_SEXP_DEPTH = 256;

// Comments are dropped; a double quote without a partner and white space are skipped.
std::vector<SexpToken> tokenize(std::string_view text);
// The top-level forms. `source` only names the file in error messages.
std::vector<Sexp> parse(std::string_view text, const std::string& source = "");

struct SoundDecl {
    std::string name;
    std::string path;  // folder under the game data root, "/"-separated
    std::string extension = "m4a";
    bool spatialized = false;
    bool preload = false;
    bool unload_on_stop = false;
    std::optional<double> gain;   // linear; absent plays at 1.0
    std::string source_playlist;  // base name of the file it was read from

    // path "/" name "." extension, relative to the game data root.
    std::string bundle_path() const;
    const std::string& key() const { return name; }
    bool operator==(const SoundDecl&) const = default;
};

struct PlayList {
    std::string name;
    std::string repeat = "none";  // kept on purpose, recorded only; nothing repeats a playlist
    std::vector<SoundDecl> sounds;
    std::vector<std::string> includes;  // as written, such as "_footsteps_stone.OrbPlayListModel#0"

    // Sound name to declaration; of two declarations with one name the later wins.
    std::map<std::string, SoundDecl> by_name() const;
};

// Reads the first top-level (playlist ...) form. `source_name` names the file in errors and
// becomes each declaration's source_playlist.
PlayList parse_playlist(std::string_view text, const std::string& source_name = "");

// "stem.OrbPlayListModel#0" gives "stem"; any other name is returned unchanged.
std::string include_stem(std::string_view include_name);

}  // namespace moravel
