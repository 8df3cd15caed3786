/*
 * Turns playlist text into a tree and then into PlayList records. tokenize cuts the text into
 * parentheses, quoted strings and bare atoms, noting the line where each starts; parse builds Sexp
 * nodes from those tokens with a stack of open lists. parse_playlist walks the first (playlist
 * ...) form and hands each (sound ...) child to add_sound, which makes one SoundDecl for each
 * (bundle ...) inside it. Failures are thrown as SexpError, whose message carries the file and
 * line that where and with_place format.
 */
#include "assets/sexp.h"

#include <charconv>
#include <cmath>

#include "util/text.h"

namespace moravel {

namespace {

constexpr std::string_view PLAYLIST_SUFFIX = ".OrbPlayListModel#0";

std::string where(const std::string& source, int line) {
    std::string text;
    if (!source.empty()) text += "'" + source + "'";
    if (line > 0) text += (text.empty() ? "line " : ", line ") + std::to_string(line);
    return text;
}

// Parentheses are added only when there is a place, so a message with neither file nor line stays
// bare.
std::string with_place(const std::string& what, const std::string& source, int line) {
    std::string place = where(source, line);
    return place.empty() ? what : what + " (" + place + ")";
}

// Length in bytes of the white-space character at `pos`, or 0. White space is Unicode's, as
// text editors see it, so a no-break space never glues two atoms together.
std::size_t space_length(std::string_view text, std::size_t pos) {
    // Reading past the end yields 0, which passes no space test, so a multi-byte sequence cut off
    // at the end of the text is not space.
    auto byte = [&](std::size_t i) -> unsigned {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    unsigned b0 = byte(pos);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d) || (b0 >= 0x1c && b0 <= 0x1f)) return 1;
    // A 0xc2 lead starts a two-byte sequence, and only two second bytes make it space.
    if (b0 == 0xc2) {
        unsigned b1 = byte(pos + 1);
        return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0;
    }
    // Three-byte sequences are decoded only for these lead bytes; any other lead byte is not
    // space.
    if (b0 != 0xe1 && b0 != 0xe2 && b0 != 0xe3) return 0;
    unsigned b1 = byte(pos + 1), b2 = byte(pos + 2);
    // Both continuation bytes must have the 10xxxxxx form before the code point is built from
    // their low six bits.
    if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80) return 0;
    unsigned code = ((b0 & 0x0f) << 12) | ((b1 & 0x3f) << 6) | (b2 & 0x3f);
    bool space = code == 0x1680 || (code >= 0x2000 && code <= 0x200a) || code == 0x2028 ||
                 code == 0x2029 || code == 0x202f || code == 0x205f || code == 0x3000;
    return space ? 3 : 0;
}

// "ab(c" reads as the atom "ab" followed by an open parenthesis.
bool ends_atom(std::string_view text, std::size_t pos) {
    char c = text[pos];
    return c == '(' || c == ')' || c == '"' || c == ';' || space_length(text, pos) > 0;
}

int count_lines(std::string_view text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

bool read_playlist_flag(const std::string& value) {
    const std::string lower = lower_text(value);
    return lower == "true" || lower == "yes" || lower == "1";
}

double read_gain(const std::string& text, const std::string& source, int line) {
    // Only ASCII white space is trimmed here; any text that remains must be consumed whole by
    // from_chars.
    std::size_t begin = text.find_first_not_of(" \t\r\n\v\f");
    std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
    std::string_view digits;
    if (begin != std::string::npos) digits = std::string_view(text).substr(begin, end - begin + 1);
    // from_chars rejects a leading '+', so one is dropped: "+0.5" reads as 0.5, while "+-2" keeps
    // its '+', fails and throws.
    if (!digits.empty() && digits[0] == '+' && digits.size() > 1 && digits[1] != '-')
        digits.remove_prefix(1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A gain that is infinite or not a number would only leave an AL error pending at play.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
        !std::isfinite(value))
        throw SexpError(with_place("gain '" + text + "' is not a finite number", source, line),
                        source, line);
    return value;
}

// Pairs (key value) among the children; a later key replaces an earlier one.
std::map<std::string, std::string> single_value_fields(const std::vector<Sexp>& children) {
    // Only two-element lists of two atoms count: (gain), (gain 1 2) and (gain (x)) are all passed
    // over.
    std::map<std::string, std::string> fields;
    for (const Sexp& child : children) {
        if (child.is_list && child.items.size() == 2 && child.items[0].is_atom() &&
            child.items[1].is_atom())
            fields[child.items[0].atom] = child.items[1].atom;
    }
    return fields;
}

// The pointer is into the map and valid while the map lives; null when the key is absent.
const std::string* field(const std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

// The children of a list after its head.
std::vector<Sexp> rest(const Sexp& list) {
    // Needs a list with at least one item; parse_playlist calls it only on a form whose head() was
    // found.
    return std::vector<Sexp>(list.items.begin() + 1, list.items.end());
}

void add_sound(PlayList& playlist, const Sexp& sound, const std::string& source) {
    // Flags and gain are read once from the sound's own children and copied into every bundle it
    // holds, so (sound (preload yes) (bundle ...) (bundle ...)) gives two declarations, both
    // preloaded.
    auto flags = single_value_fields(sound.items);
    auto flag = [&](const char* key) {
        const std::string* value = field(flags, key);
        // A missing flag, or any value other than true, yes or 1 in any letter case, reads as
        // false.
        return value != nullptr && read_playlist_flag(*value);
    };
    std::optional<double> gain;
    if (const std::string* text = field(flags, "gain")) {
        int line = sound.line;
        // The error line is that of the last (gain ...) child, the one whose value
        // single_value_fields kept, rather than the sound's.
        for (const Sexp& child : sound.items)
            if (child.is_list && child.items.size() == 2 && child.items[0].is_atom("gain"))
                line = child.line;  // the last one, whose value was kept
        gain = read_gain(*text, source, line);
    }
    for (const Sexp& child : sound.items) {
        const std::string* head = child.head();
        // Only (bundle ...) lists make declarations; a sound without one adds nothing.
        if (head == nullptr || *head != "bundle") continue;
        auto bundle = single_value_fields(child.items);
        SoundDecl decl;
        // A missing name, path or extension keeps SoundDecl's default: empty text, or "m4a" for
        // the extension.
        if (const std::string* v = field(bundle, "name")) decl.name = *v;
        if (const std::string* v = field(bundle, "path")) decl.path = *v;
        if (const std::string* v = field(bundle, "extension")) decl.extension = *v;
        decl.spatialized = flag("spatialized");
        decl.preload = flag("preload");
        decl.unload_on_stop = flag("unloadonstop");
        decl.gain = gain;
        decl.source_playlist = source;
        playlist.sounds.push_back(std::move(decl));
    }
}

}  // namespace

SexpError::SexpError(const std::string& what, std::string source, int line)
    : std::runtime_error(what), source_(std::move(source)), line_(line) {}

const std::string* Sexp::head() const {
    // An atom, an empty list and a list starting with a list all have no head.
    if (!is_list || items.empty() || items[0].is_list) return nullptr;
    return &items[0].atom;
}

std::string to_text(const Sexp& node) {
    // Quotes are not restored, so a quoted atom holding spaces prints like several atoms; the text
    // is for messages, not for reading back.
    if (!node.is_list) return node.atom;
    std::string text = "(";
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i > 0) text += ' ';
        text += to_text(node.items[i]);
    }
    return text + ")";
}

std::vector<SexpToken> tokenize(std::string_view text) {
    std::vector<SexpToken> tokens;
    int line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? SexpToken::Kind::open : SexpToken::Kind::close, "", line});
            ++pos;
        } else if (c == '"') {
            // A string runs to the next double quote; there is no escape, so a string never holds
            // a quote.
            std::size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos) {
                ++pos;  // no partner: skipped, and what follows reads as bare atoms
                continue;
            }
            std::string_view inside = text.substr(pos + 1, close - pos - 1);
            tokens.push_back({SexpToken::Kind::string, std::string(inside), line});
            // A string may span lines; its newlines advance the counter so later tokens keep the
            // right line.
            line += count_lines(inside);
            pos = close + 1;
        } else if (c == ';') {
            std::size_t eol = text.find('\n', pos);
            // The comment stops at its newline, not after it, so the next pass counts that newline
            // in the white-space branch.
            pos = eol == std::string_view::npos ? text.size() : eol;
        } else if (std::size_t space = space_length(text, pos); space > 0) {
            // Only '\n' advances the line; a lone '\r' or a multi-byte line separator is skipped
            // without counting.
            line += c == '\n';
            pos += space;
        } else {
            std::size_t end = pos;
            while (end < text.size() && !ends_atom(text, end)) ++end;
            tokens.push_back(
                {SexpToken::Kind::atom, std::string(text.substr(pos, end - pos)), line});
            pos = end;
        }
    }
    return tokens;
}

std::vector<Sexp> parse(std::string_view text, const std::string& source) {
    Sexp top;
    top.is_list = true;
    // The stack holds pointers to the lists still open, the made-up top list at the bottom.
    // Children are added only to the innermost open list, and a list is pushed right after it
    // becomes its parent's last item, so a vector that grows never holds a list on the stack.
    std::vector<Sexp*> stack{&top};
    for (SexpToken& token : tokenize(text)) {
        // The stack is the top list plus one entry per open list, so with MAX_SEXP_DEPTH 256 the
        // 256th nested ( is accepted and the 257th throws.
        if (token.kind == SexpToken::Kind::open) {
            // Playlists nest four lists deep; a tree thousands deep would exhaust the stack
            // when it is copied or freed.
            if (stack.size() > MAX_SEXP_DEPTH)
                throw SexpError(with_place("lists nested more than " +
                                               std::to_string(MAX_SEXP_DEPTH) + " deep in sexp",
                                           source, token.line),
                                source, token.line);
            Sexp list;
            list.is_list = true;
            list.line = token.line;
            stack.back()->items.push_back(std::move(list));
            stack.push_back(&stack.back()->items.back());
        } else if (token.kind == SexpToken::Kind::close) {
            // A stack of size 1 means only the top list is open, so this ) has no partner.
            if (stack.size() == 1)
                throw SexpError(with_place("unbalanced ) in sexp", source, token.line), source,
                                token.line);
            stack.pop_back();
        } else {
            // Quoted strings and bare atoms become the same kind of node, so the difference is
            // lost here.
            Sexp atom;
            atom.atom = std::move(token.text);
            atom.line = token.line;
            stack.back()->items.push_back(std::move(atom));
        }
    }
    if (stack.size() > 1) {
        // The innermost list still open is the likeliest place of the missing close.
        int line = stack.back()->line;
        throw SexpError(with_place("unbalanced ( in sexp", source, line), source, line);
    }
    // The top list itself is dropped; its children are the file's top-level forms.
    return std::move(top.items);
}

std::string SoundDecl::bundle_path() const {
    // Path "Sounds/cave", name "drip" and the default extension give "Sounds/cave/drip.m4a".
    return path + "/" + name + "." + extension;
}

std::map<std::string, SoundDecl> PlayList::by_name() const {
    std::map<std::string, SoundDecl> map;
    // Later declarations overwrite earlier ones of the same name.
    for (const SoundDecl& decl : sounds) map.insert_or_assign(decl.name, decl);
    return map;
}

PlayList parse_playlist(std::string_view text, const std::string& source_name) {
    std::vector<Sexp> forms = parse(text, source_name);
    const Sexp* form = nullptr;
    // Only the first (playlist ...) form is read; any later one is ignored.
    for (const Sexp& candidate : forms) {
        const std::string* head = candidate.head();
        if (head != nullptr && *head == "playlist") {
            form = &candidate;
            break;
        }
    }
    if (form == nullptr)
        throw SexpError("no (playlist ...) form in '" + source_name + "'", source_name, 0);

    PlayList playlist;
    for (const Sexp& child : rest(*form)) {
        // Atoms and empty lists among the children are skipped.
        if (!child.is_list || child.items.empty()) continue;
        const Sexp& head = child.items[0];
        if (head.is_atom("name")) {
            // A later (name x) replaces an earlier one; one whose value is a list changes nothing.
            if (child.items.size() > 1 && child.items[1].is_atom())
                playlist.name = child.items[1].atom;
        } else if (head.is_atom("repeat")) {
            // Any value is kept as its text, a list included, and nothing checks it.
            if (child.items.size() > 1) playlist.repeat = to_text(child.items[1]);
        } else if (head.is_atom("sound")) {
            add_sound(playlist, child, source_name);
        } else if (head.is_atom("playlist")) {
            // A nested playlist form contributes only its name as an include; its own sounds are
            // not read.
            auto fields = single_value_fields(child.items);
            if (const std::string* name = field(fields, "name")) playlist.includes.push_back(*name);
        }
    }
    return playlist;
}

std::string include_stem(std::string_view include_name) {
    // "_steps.OrbPlayListModel#0" gives "_steps"; a name equal to the suffix alone gives the empty
    // string.
    if (include_name.size() >= PLAYLIST_SUFFIX.size() &&
        include_name.substr(include_name.size() - PLAYLIST_SUFFIX.size()) == PLAYLIST_SUFFIX)
        include_name.remove_suffix(PLAYLIST_SUFFIX.size());
    return std::string(include_name);
}

}  // namespace moravel
