// The player's language: every text the program says or prints goes through `tr` (or `trn` when
// a number decides the form), with English as the source text. Translations come from GNU gettext
// catalogues: the program's own (domain "moravel", in the locale folder beside the HRTF data) and
// the game data's (domain "moravel-levels", level titles and hub-list names, in the game data's
// locale folder). Without a catalogue for the chosen language every text stays English.
// Placeholders are named in braces ("Continue, {level}") so that a translation may move them.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravel {

inline constexpr std::string_view PROGRAM_DOMAIN = "moravel";
inline constexpr std::string_view LEVELS_DOMAIN = "moravel-levels";
// The source language: no catalogue, every text as written.
inline constexpr std::string_view ENGLISH = "en";

// Marks a text for the catalogue where it is defined (a table), to be translated with `tr` where
// it is used. Returns its argument.
constexpr const char* N_(const char* english) {
    return english;
}

// The same for a text with a context, translated with `trc(context, english)` where it is used.
constexpr const char* NC_([[maybe_unused]] const char* context, const char* english) {
    return english;
}

// Marks a level title the program keeps for the game data's catalogue, translated with
// `tr_level`.
constexpr const char* L_(const char* english) {
    return english;
}

// The chosen language's text for `english` (itself when there is none). The result lives as
// long as the catalogue: for the run.
const char* tr(const char* english);
std::string tr(std::string_view english);
// The same, for a text that is ambiguous alone: `context` tells translators where it is used.
const char* trc(const char* context, const char* english);
// The form for `count`: `one` or `many` in English, the language's own forms in a catalogue.
std::string trn(const char* one, const char* many, long long count);
// A level title or hub-list name, from the game data's catalogue.
std::string tr_level(std::string_view english);

// A named placeholder and its value.
using Filler = std::pair<std::string_view, std::string>;
// `text` with each "{name}" replaced by its value; a brace not naming a given value stays as it
// is. "{{" and "}}" are never special.
std::string fill(std::string_view text, std::initializer_list<Filler> fillers);

// Where the catalogues are: `<folder>/<language>/LC_MESSAGES/<domain>.mo`.
struct CatalogueFolders {
    std::filesystem::path program;
    std::filesystem::path levels;
};

// The languages a catalogue exists for in `program_folder`, English first, then sorted by code.
std::vector<std::string> available_languages(const std::filesystem::path& program_folder);

// The language's name in itself ("Deutsch"); the code itself for a language we have no name for.
std::string language_name(std::string_view code);

// The system's language preferences in order, as locale names without codeset or modifier
// ("de_DE", "pt_BR", "fr"): LANGUAGE's list, then the first of LC_ALL, LC_MESSAGES and LANG, then
// the user's interface language where the system has one (Windows). "C" and "POSIX" read as
// English. `getenv` is the environment to read (the process's by default).
using EnvironmentReader = std::optional<std::string> (*)(const char* name);
std::vector<std::string> system_languages(EnvironmentReader getenv = nullptr);

// The language among `available` that best serves `wanted` (each preference in order: the exact
// name, then its language alone, then another country's catalogue of that language); English when
// none matches.
std::string match_language(const std::vector<std::string>& wanted,
                           const std::vector<std::string>& available);

// Makes `code` the language of every text from now on ("en" or "" for English). The first call
// binds the domains to `folders`; call it once before any thread starts, and later only from the
// thread that says and prints.
void use_language(std::string_view code, const CatalogueFolders& folders);
// The language in use: "en" until use_language chose another.
std::string current_language();
// The folders use_language was last given (empty paths before).
CatalogueFolders current_catalogue_folders();

}  // namespace moravel
