/*
 * Tests the s-expression reader at three levels. tokenize cuts text into open, close, atom and
 * string tokens, each with the line it starts on. parse builds nested Sexp forms from those tokens
 * and throws SexpError on unbalanced or too-deep nesting. parse_playlist reads the (playlist ...)
 * form into a PlayList of name, repeat, includes and SoundDecl entries. Most cases are tables run
 * in a loop, each labelled so that a failure names its case. Fixture texts come from the
 * MORAVEL_FIXTURES folder, and their file names are passed as the source so that error messages
 * can be checked against them.
 */
#include "assets/sexp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace moravel {
namespace {

using Kind = SexpToken::Kind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds the fixture path from the stem plus the model suffix; for example, "mv1_1" gives
// .../OrbPlayListModel/mv1_1.OrbPlayListModel#0.sexp. A missing file records a failure but does
// not stop the test: nothing is read, so the caller gets empty text and its own checks fail as
// well.
std::string read_fixture(const std::string& stem) {
    std::string path = std::string(MORAVEL_FIXTURES) + "/playlists/meta/OrbPlayListModel/" + stem +
                       ".OrbPlayListModel#0.sexp";
    // Binary mode hands CRLF line ends and non-ASCII bytes to the reader exactly as stored.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Must produce the same name that read_fixture opens, because the tests look for this exact text
// in error messages and in error.source().
std::string file_name(const std::string& stem) {
    return stem + ".OrbPlayListModel#0.sexp";
}

// Kinds and texts only, the shape most cases are about.
std::vector<std::pair<Kind, std::string>> shape(const std::vector<SexpToken>& tokens) {
    std::vector<std::pair<Kind, std::string>> out;
    // Line numbers are dropped, so the tables compare only kind and text; open and close tokens
    // carry empty text.
    for (const SexpToken& token : tokens) out.emplace_back(token.kind, token.text);
    return out;
}

// One tokenizer case: the label is printed on failure, text is the input, and expected lists the
// (kind, text) pairs in order.
struct TokenCase {
    const char* label;
    std::string text;
    std::vector<std::pair<Kind, std::string>> expected;
};

TEST(SexpTokenize, CutsTextByTheFirstMatchingAlternative) {
    // Among the rules pinned here: a quote ends a bare atom; a string may cross lines and may be
    // empty; a comment runs from ; to the end of the line unless the ; is inside a string; a quote
    // with no later partner is skipped; and the UTF-8 no-break space separates atoms while other
    // multibyte characters stay inside them.
    const std::vector<TokenCase> cases = {
        {"parentheses end atoms",
         "(a b)c",
         {{Kind::open, ""},
          {Kind::atom, "a"},
          {Kind::atom, "b"},
          {Kind::close, ""},
          {Kind::atom, "c"}}},
        {"no escapes: the backslash ends nothing, the last quote is alone",
         R"(("a b\" c"))",
         {{Kind::open, ""}, {Kind::string, "a b\\"}, {Kind::atom, "c"}, {Kind::close, ""}}},
        {"string spans lines", "\"one\ntwo\"", {{Kind::string, "one\ntwo"}}},
        {"comment to end of line", "a ; b (c)\nd", {{Kind::atom, "a"}, {Kind::atom, "d"}}},
        {"comment at end of text", "a;b", {{Kind::atom, "a"}}},
        {"semicolon inside a string stays",
         "\"x;y\" z",
         {{Kind::string, "x;y"}, {Kind::atom, "z"}}},
        {"unpartnered quote is skipped",
         "(a \"b c)",
         {{Kind::open, ""},
          {Kind::atom, "a"},
          {Kind::atom, "b"},
          {Kind::atom, "c"},
          {Kind::close, ""}}},
        {"quote ends a bare atom",
         "ab\"cd\"ef",
         {{Kind::atom, "ab"}, {Kind::string, "cd"}, {Kind::atom, "ef"}}},
        {"empty string", "\"\"", {{Kind::string, ""}}},
        {"no-break space separates atoms",
         "a\xc2\xa0"
         "b",
         {{Kind::atom, "a"}, {Kind::atom, "b"}}},
        {"other non-ASCII stays in the atom",
         "caf\xc3\xa9 \xe2\x80\x94",
         {{Kind::atom, "caf\xc3\xa9"}, {Kind::atom, "\xe2\x80\x94"}}},
        {"CRLF line ends", "a\r\nb", {{Kind::atom, "a"}, {Kind::atom, "b"}}},
        {"only blanks and comments", "  \t\n; nothing\n", {}},
    };
    // Each failing case is reported with its label, and the loop continues through the remaining
    // cases.
    for (const TokenCase& c : cases) EXPECT_EQ(shape(tokenize(c.text)), c.expected) << c.label;
}

TEST(SexpTokenize, RecordsTheLineWhereEachTokenStarts) {
    auto tokens = tokenize("(a\n\"b\nc\" d\n; e\n)");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].line, 1);
    EXPECT_EQ(tokens[1].line, 1);
    EXPECT_EQ(tokens[2].line, 2);  // the string starts on line 2
    EXPECT_EQ(tokens[3].line, 3);  // and ends on line 3
    EXPECT_EQ(tokens[4].line, 5);
}

TEST(SexpParse, BuildsNestedListsAndForgetsQuotes) {
    // Parsing drops the quotes around strings, so to_text prints "b" as plain b. An empty ()
    // remains a list with no items rather than becoming an atom, and empty text gives no forms at
    // all.
    auto forms = parse("(a (\"b\" c) ()) d");
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(to_text(forms[0]), "(a (b c) ())");
    EXPECT_TRUE(forms[1].is_atom("d"));
    const Sexp& inner = forms[0].items[1];
    ASSERT_TRUE(inner.is_list);
    EXPECT_TRUE(inner.items[0].is_atom("b"));
    EXPECT_TRUE(forms[0].items[2].is_list);
    EXPECT_TRUE(forms[0].items[2].items.empty());
    EXPECT_TRUE(parse("").empty());
}

TEST(SexpParse, UnbalancedTextNamesFileAndLine) {
    struct Case {
        std::string stem;
        std::string message;
        int line;
    };
    const std::vector<Case> cases = {
        {"broken_close", "unbalanced ) in sexp", 4},
        {"broken_open", "unbalanced ( in sexp", 4},
    };
    for (const Case& c : cases) {
        try {
            parse_playlist(read_fixture(c.stem), file_name(c.stem));
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the next fixture.
            ADD_FAILURE() << c.stem << " was accepted";
        } catch (const SexpError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.stem;
            EXPECT_THAT(error.what(), HasSubstr("'" + file_name(c.stem) + "'")) << c.stem;
            EXPECT_THAT(error.what(), HasSubstr("line " + std::to_string(c.line))) << c.stem;
            EXPECT_EQ(error.line(), c.line) << c.stem;
            EXPECT_EQ(error.source(), file_name(c.stem)) << c.stem;
        }
    }
    // Plain parse, called without a file name, rejects both a stray close and an unclosed open.
    EXPECT_THROW(parse(")"), SexpError);
    EXPECT_THROW(parse("(a (b)"), SexpError);
}

TEST(SexpParse, ListsNestedPastTheLimitAreRefusedNotFollowedDown) {
    // A damaged file of a hundred thousand open parentheses used to exhaust the stack.
    for (const std::string& tail : {std::string(100000, ')'), std::string()}) {
        const std::string text = "(playlist\n (repeat " + std::string(100000, '(') + tail + "))";
        try {
            parse_playlist(text, "deep.OrbPlayListModel#0.sexp");
            ADD_FAILURE() << "a playlist nested 100000 deep was accepted";
        } catch (const SexpError& error) {
            EXPECT_THAT(error.what(), HasSubstr("nested more than 256 deep"));
            EXPECT_EQ(error.line(), 2);
        }
    }
    // The outer "(" counts toward the limit. One outer list plus MAX_SEXP_DEPTH - 1 inner lists is
    // the deepest accepted nesting and parses as one form; wrapping it once more goes one level
    // past the limit and throws.
    const std::size_t inner = MAX_SEXP_DEPTH - 1;  // inside the top-level form
    const std::string deepest = "(" + std::string(inner, '(') + std::string(inner, ')') + ")";
    EXPECT_EQ(parse(deepest).size(), 1u);
    EXPECT_THROW(parse("(" + deepest + ")"), SexpError);
}

TEST(SexpPlaylist, ReadsALevelPlaylist) {
    const std::string source = file_name("mv1_1");
    // The fixture's sounds keep file order, including a second drip_loop under a different path.
    // The name "intro; part one" shows that a semicolon inside a quoted name is not a comment.
    PlayList list = parse_playlist(read_fixture("mv1_1"), source);
    EXPECT_EQ(list.name, "mv1_1");
    EXPECT_EQ(list.repeat, "none");
    EXPECT_THAT(list.includes,
                ElementsAre("_footsteps_stone.OrbPlayListModel#0", "_chicken.OrbPlayListModel#0"));

    SoundDecl drip{"drip_loop", "mv1/ambience", "m4a", true, true, false, 0.5, source};
    SoundDecl intro{"intro; part one", "mv1/cutscenes", "m4a", false, false, false, {}, source};
    SoundDecl open{"door_open", "mv1/doors", "wav", true, false, false, {}, source};
    SoundDecl close{"door_close", "mv1/doors", "wav", true, false, false, {}, source};
    SoundDecl drip_again{"drip_loop", "mv1", "m4a", false, false, false, {}, source};
    EXPECT_THAT(list.sounds, ElementsAre(drip, intro, open, close, drip_again));

    // bundle_path joins path, "/", name, "." and extension; for example, mv1/ambience + drip_loop
    // + m4a gives mv1/ambience/drip_loop.m4a.
    EXPECT_EQ(drip.bundle_path(), "mv1/ambience/drip_loop.m4a");
    EXPECT_EQ(open.bundle_path(), "mv1/doors/door_open.wav");
    EXPECT_EQ(drip.key(), "drip_loop");

    // by_name keys declarations by key(), so the two drip_loop entries collapse: five declarations
    // give four entries.
    auto by_name = list.by_name();
    EXPECT_EQ(by_name.size(), 4u);
    EXPECT_EQ(by_name.at("drip_loop"), drip_again);  // the later declaration wins
}

TEST(SexpPlaylist, FlagsAreTrueOnlyForTrueYesOrOne) {
    // The flag test ignores case and quotes, so TRUE, "yes" and 1 all read as true. Text is not
    // trimmed, so " yes" is false, and neither on nor a list value counts as true.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"TRUE", true},  {"\"yes\"", true},   {"1", true},      {"True", true},
        {"YES", true},   {"on", false},       {"false", false}, {"0", false},
        {"\"\"", false}, {"\" yes\"", false}, {"(yes)", false},
    };
    for (const auto& [value, expected] : cases) {
        std::string text = "(playlist (sound (spatialized " + value + ") (preload " + value +
                           ") (unloadonstop " + value + ") (bundle (name s))))";
        PlayList list = parse_playlist(text);
        ASSERT_EQ(list.sounds.size(), 1u) << value;
        EXPECT_EQ(list.sounds[0].spatialized, expected) << value;
        EXPECT_EQ(list.sounds[0].preload, expected) << value;
        EXPECT_EQ(list.sounds[0].unload_on_stop, expected) << value;
    }
    // A sound with no flag forms at all gets false for every flag.
    PlayList missing = parse_playlist("(playlist (sound (bundle (name s))))");
    EXPECT_FALSE(missing.sounds[0].spatialized);
    EXPECT_FALSE(missing.sounds[0].preload);
    EXPECT_FALSE(missing.sounds[0].unload_on_stop);
}

TEST(SexpPlaylist, GainIsASingleValueFieldReadAsANumber) {
    // Wraps the given forms in a minimal one-sound playlist and returns that sound's gain.
    auto gain_of = [](const std::string& forms) {
        return parse_playlist("(playlist (sound " + forms + " (bundle (name s))))")
            .sounds.at(0)
            .gain;
    };
    EXPECT_EQ(gain_of("(gain 0.5)"), 0.5);
    EXPECT_EQ(gain_of("(gain \"2\")"), 2.0);
    EXPECT_EQ(gain_of("(gain 1e-1)"), 0.1);
    // When gain appears twice, the later form wins: 0.5 then 0.25 gives 0.25. With no gain form,
    // two values, or a list value, gain is left unset rather than raising an error.
    EXPECT_EQ(gain_of("(gain 0.5) (gain 0.25)"), 0.25);
    EXPECT_EQ(gain_of(""), std::nullopt);
    EXPECT_EQ(gain_of("(gain 0.5 0.7)"), std::nullopt);
    EXPECT_EQ(gain_of("(gain (0.5))"), std::nullopt);
}

TEST(SexpPlaylist, GainThatIsNotANumberRejectsTheFileAtItsLine) {
    try {
        parse_playlist(read_fixture("bad_gain"), file_name("bad_gain"));
        FAIL() << "accepted";
    } catch (const SexpError& error) {
        EXPECT_THAT(error.what(), HasSubstr("gain 'loud'"));
        EXPECT_THAT(error.what(), HasSubstr("'bad_gain.OrbPlayListModel#0.sexp', line 4"));
        EXPECT_EQ(error.line(), 4);
    }
    // Each of these is one value that is not a finite number, so the whole file is rejected.
    // Compare "\"1 2\"", which throws as a single string, with (gain 0.5 0.7), which is two atoms
    // and only leaves gain unset.
    for (const char* bad : {"\"\"", "0.5x", "nan", "inf", "\"1 2\""}) {
        std::string text = std::string("(playlist (sound (gain ") + bad + ") (bundle (name s))))";
        EXPECT_THROW(parse_playlist(text), SexpError) << bad;
    }
}

TEST(SexpPlaylist, IgnoresWhatIsNotItsStructure) {
    // Only the first top-level (playlist ...) form is read; the header, the loose atoms and the
    // second playlist are ignored. Inside it, bare atoms, empty lists, a bundle outside any sound,
    // and sounds under unknown forms are all ignored. A nested playlist form contributes its last
    // name as an include and does not change repeat. A sound with no bundle yields nothing, and
    // each bundle within a sound yields its own SoundDecl.
    const std::string text = R"(
        (header (name "not me"))
        "loose" atom
        (playlist
          ignored-atom
          ()
          (name "first")
          (name (nested list))
          (repeat (every 2))
          (playlist (repeat all))
          (playlist (name "_a.OrbPlayListModel#0") (name "_b.OrbPlayListModel#0"))
          (sound (spatialized yes))
          (sound (bundle (name one)) (bundle (name two) (path p) (path q)))
          (bundle (name outside))
          (unknown (sound (bundle (name hidden)))))
        (playlist (name "second") (sound (bundle (name later)))))";
    PlayList list = parse_playlist(text, "x.sexp");
    EXPECT_EQ(list.name, "first");  // a list as the value leaves the name alone
    // A list given as repeat's value is kept as its printed text.
    EXPECT_EQ(list.repeat, "(every 2)");
    EXPECT_THAT(list.includes, ElementsAre("_b.OrbPlayListModel#0"));
    ASSERT_EQ(list.sounds.size(), 2u);
    EXPECT_EQ(list.sounds[0].name, "one");
    EXPECT_EQ(list.sounds[0].path, "");
    EXPECT_EQ(list.sounds[0].extension, "m4a");
    // The extension defaults to m4a, and the separator is added even when path is empty, which
    // gives a leading "/".
    EXPECT_EQ(list.sounds[0].bundle_path(), "/one.m4a");
    EXPECT_EQ(list.sounds[1].name, "two");
    EXPECT_EQ(list.sounds[1].path, "q");
    EXPECT_EQ(list.sounds[1].source_playlist, "x.sexp");
}

TEST(SexpPlaylist, EmptyPlaylistKeepsDefaults) {
    // With no fields, name stays empty and repeat stays "none".
    PlayList list = parse_playlist("(playlist)");
    EXPECT_EQ(list.name, "");
    EXPECT_EQ(list.repeat, "none");
    EXPECT_TRUE(list.sounds.empty());
    EXPECT_TRUE(list.includes.empty());
}

TEST(SexpPlaylist, TextWithoutAPlaylistFormIsRejected) {
    // The playlist head must be the first atom of a top-level list. A bare playlist atom, a
    // playlist nested one level down, and an empty list all fall under the same exact message,
    // which names the source.
    for (const char* text :
         {"", "; only a comment", "(sound (bundle (name a)))", "playlist", "((playlist))", "()"}) {
        try {
            parse_playlist(text, "level.sexp");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SexpError& error) {
            EXPECT_STREQ(error.what(), "no (playlist ...) form in 'level.sexp'") << text;
        }
    }
    // A quoted head is the same atom as a bare one.
    EXPECT_EQ(parse_playlist("(\"playlist\" (name q))").name, "q");
}

TEST(SexpPlaylist, IncludeStemDropsOnlyTheModelSuffix) {
    // Only the exact ".OrbPlayListModel#0" ending is removed. A "#1" ending is kept whole, a name
    // without the suffix is unchanged, and the suffix alone leaves an empty stem.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_footsteps_stone.OrbPlayListModel#0", "_footsteps_stone"},
        {"_footsteps_reeds-waterA.OrbPlayListModel#0", "_footsteps_reeds-waterA"},
        {"reckoner", "reckoner"},
        {"mv1_2.OrbPlayListModel#1", "mv1_2.OrbPlayListModel#1"},
        {".OrbPlayListModel#0", ""},
        {"", ""},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(include_stem(name), stem) << name;
}

}  // namespace
}  // namespace moravel
