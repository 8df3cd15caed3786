/*
 * Chooses the language of the program's texts and translates them through gettext, with one
 * catalogue domain for the program and one for levels. use_language binds both domains, sets
 * LANGUAGE and then flips the atomic flag that every tr function checks first, so English never
 * consults a catalogue. The chosen code and folders are kept under a mutex. system_languages
 * gathers the user's wishes, match_language picks one from what available_languages finds on disk,
 * and fill puts named values into {name} slots.
 */
#include "util/language.h"

#include <libintl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include "util/host.h"
#include "util/language_platform.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

// Whether texts are translated at all: English asks no catalogue.
std::atomic<bool> translating{false};
// chosen_mutex guards chosen, chosen_folders and bound; translating is read without it.
std::mutex chosen_mutex;
std::string chosen(ENGLISH);
CatalogueFolders chosen_folders;
bool bound = false;

const std::string& program_domain() {
    static const std::string domain(PROGRAM_DOMAIN);
    return domain;
}

const std::string& levels_domain() {
    static const std::string domain(LEVELS_DOMAIN);
    return domain;
}

struct KnownLanguage {
    std::string_view code;
    std::string_view name;
};

// Each language named in itself, as its speakers look for it in a list.
constexpr KnownLanguage KNOWN_LANGUAGES[] = {
    {"en", "English"},    {"de", "Deutsch"},   {"es", "Español"},
    {"fr", "Français"},   {"it", "Italiano"},  {"nl", "Nederlands"},
    {"pl", "Polski"},     {"pt", "Português"}, {"pt_BR", "Português do Brasil"},
    {"ru", "Русский"},    {"sv", "Svenska"},   {"tr", "Türkçe"},
    {"uk", "Українська"}, {"ja", "日本語"},    {"zh_CN", "简体中文"},
};

// "de_DE.UTF-8@euro" → "de_DE"; "C", "POSIX" and their codesets → "en".
std::string locale_language(std::string_view name) {
    // When neither character is present, npos keeps the whole name, so "fr" stays "fr".
    const std::size_t cut = name.find_first_of(".@");
    std::string base(name.substr(0, cut));
    if (base == "C" || base == "POSIX") return std::string(ENGLISH);
    return base;
}

std::string language_part(std::string_view code) {
    // "pt_BR" gives "pt"; a code without '_' is returned whole.
    return std::string(code.substr(0, code.find('_')));
}

std::optional<std::string> process_env(const char* name) {
    return get_env(name);
}

}  // namespace

const char* tr(const char* english) {
    // Empty text passes through untouched, because gettext maps the empty key to the catalogue's
    // header.
    if (!translating.load(std::memory_order_acquire) || english == nullptr || *english == 0)
        return english;
    return dgettext(program_domain().c_str(), english);
}

std::string tr(std::string_view english) {
    return tr(std::string(english).c_str());
}

const char* trc(const char* context, const char* english) {
    if (!translating.load(std::memory_order_acquire) || *english == 0) return english;
    // The catalogue keys a text with a context as the context, byte 4, then the text.
    thread_local std::string key;
    key = std::string(context) + '\004' + english;
    const char* found = dgettext(program_domain().c_str(), key.c_str());
    // dgettext returns its own argument when a key has no translation, so a pointer equal to key's
    // buffer means none was found, and the bare English text is returned instead of the
    // context-prefixed key.
    return found == key.c_str() ? english : found;
}

std::string trn(const char* one, const char* many, long long count) {
    // The magnitude picks the plural form, so -1 takes the singular just as 1 does.
    const auto n = static_cast<unsigned long>(count < 0 ? -count : count);
    if (!translating.load(std::memory_order_acquire)) return n == 1 ? one : many;
    return dngettext(program_domain().c_str(), one, many, n);
}

std::string tr_level(std::string_view english) {
    const std::string text(english);
    if (!translating.load(std::memory_order_acquire) || text.empty()) return text;
    return dgettext(levels_domain().c_str(), text.c_str());
}

std::string fill(std::string_view text, std::initializer_list<Filler> fillers) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // For example, "{n} of {total}" filled with only n = "3" gives "3 of {total}": an unknown
        // name is kept with its braces, a '{' with no closing '}' ends the scan, and replacement
        // text is never scanned again.
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto given = std::find_if(fillers.begin(), fillers.end(),
                                        [&](const Filler& filler) { return filler.first == name; });
        out.append(text.substr(at, open - at));
        if (given == fillers.end()) {
            out.append(text.substr(open, close + 1 - open));
        } else {
            out.append(given->second);
        }
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::vector<std::string> available_languages(const fs::path& program_folder) {
    std::vector<std::string> found;
    std::error_code error;
    // A missing or unreadable folder sets error and ends the loop, which leaves only English.
    for (fs::directory_iterator it(program_folder, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path catalogue =
            it->path() / "LC_MESSAGES" / (std::string(PROGRAM_DOMAIN) + ".mo");
        std::error_code quiet;
        if (fs::is_regular_file(catalogue, quiet)) found.push_back(it->path().filename().string());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::remove(found.begin(), found.end(), std::string(ENGLISH)), found.end());
    // English is always offered, and first, whether or not it has a catalogue folder; the other
    // codes are sorted.
    found.insert(found.begin(), std::string(ENGLISH));
    return found;
}

std::string language_name(std::string_view code) {
    for (const KnownLanguage& known : KNOWN_LANGUAGES) {
        if (known.code == code) return std::string(known.name);
    }
    // A code not in the table is shown as the code itself, for example "cs".
    return std::string(code);
}

std::vector<std::string> system_languages(EnvironmentReader getenv) {
    if (getenv == nullptr) getenv = process_env;
    std::vector<std::string> wanted;
    if (const auto list = getenv("LANGUAGE")) {
        std::string_view rest = *list;
        // LANGUAGE is a colon list in order of preference: "fr::de_DE" gives "fr" and "de_DE", and
        // the empty entry is dropped.
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string one = locale_language(rest.substr(0, colon));
            if (!one.empty()) wanted.push_back(one);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only the first of these that is set and not empty counts.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = getenv(name);
        if (value && !value->empty()) {
            wanted.push_back(locale_language(*value));
            break;
        }
    }
    if (const auto own = interface_language()) wanted.push_back(locale_language(*own));
    return wanted;
}

std::string match_language(const std::vector<std::string>& wanted,
                           const std::vector<std::string>& available) {
    const auto has = [&](const std::string& code) {
        return std::find(available.begin(), available.end(), code) != available.end();
    };
    for (const std::string& code : wanted) {
        // A wish for any English, such as "en_GB", ends the search with English, which needs no
        // catalogue, even if a later wish has one.
        if (code == ENGLISH || language_part(code) == ENGLISH) return std::string(ENGLISH);
        if (has(code)) return code;
        const std::string part = language_part(code);
        if (has(part)) return part;
        for (const std::string& other : available) {
            // For example, a wish for "pt_PT" with {"en", "pt_BR"} available has no exact or "pt"
            // match, so the first available "pt_" code, "pt_BR", is taken.
            if (language_part(other) == part) return other;
        }
    }
    return std::string(ENGLISH);
}

void use_language(std::string_view code, const CatalogueFolders& folders) {
    const std::string language = code.empty() ? std::string(ENGLISH) : std::string(code);
    std::lock_guard lock(chosen_mutex);
    // The message locale is prepared once per process, under the lock.
    if (!bound) {
        prepare_message_locale();
        bound = true;
    }
    // Bound every time: a run may find its catalogues elsewhere (a test's own folder).
    bind_catalogues(program_domain().c_str(), folders.program);
    bind_catalogues(levels_domain().c_str(), folders.levels);
    // gettext takes the catalogue from LANGUAGE whatever the locale's own name. The variable is
    // set at the first choice, before any thread reads the environment; later choices replace
    // its value in place. Naming the domain again tells gettext its catalogues changed.
    set_env("LANGUAGE", language);
    textdomain(program_domain().c_str());
    chosen = language;
    chosen_folders = folders;
    // This flag is stored last with release order, so a thread that reads it as true with acquire
    // also sees the catalogues bound and LANGUAGE set.
    translating.store(language != ENGLISH, std::memory_order_release);
}

std::string current_language() {
    std::lock_guard lock(chosen_mutex);
    return chosen;
}

CatalogueFolders current_catalogue_folders() {
    std::lock_guard lock(chosen_mutex);
    return chosen_folders;
}

}  // namespace moravel
