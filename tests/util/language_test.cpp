/*
 * Tests the language module: placeholder filling, the wanted-language list built from environment
 * variables read through an injected reader, matching wanted languages against available ones, and
 * each language's own name. The catalogue tests copy a made-up language "xx", compiled by the
 * build, into a temporary folder and switch to it with use_language. The chosen language is
 * process-wide state read by tr, trc, trn and tr_level, so every catalogue test returns to English
 * in TearDown.
 */
#include "util/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "util/language_platform.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

TEST(Fill, PlaceholdersAreReplacedByNameInAnyOrder) {
    struct Case {
        std::string_view text;
        std::string expected;
    };
    // An unknown placeholder and a lone brace stay as written; a placeholder that repeats is
    // replaced each time.
    const Case cases[] = {
        {"Continue, {level}", "Continue, mv1_2"},
        {"{level} then {count}", "mv1_2 then 3"},
        {"{count}{count}", "33"},
        {"no placeholder", "no placeholder"},
        {"{unknown} stays", "{unknown} stays"},
        {"open { alone", "open { alone"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill(c.text, {{"level", "mv1_2"}, {"count", "3"}}), c.expected) << c.text;
    }
}

TEST(SystemLanguages, FollowLanguageThenTheFirstLocaleVariable) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    // LANGUAGE is a colon-separated list, followed by the language of the first locale variable
    // set. LC_ALL and LC_MESSAGES win over LANG, codeset and @modifier are cut off, C and POSIX
    // become "en", and with nothing set the list is empty.
    const std::vector<Case> cases = {
        {{{"LANGUAGE", "de"}}, {"de"}},
        {{{"LANGUAGE", "pt_BR:fr"}, {"LANG", "C.UTF-8"}}, {"pt_BR", "fr", "en"}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
        {{{"LC_ALL", "fr_FR.UTF-8@euro"}, {"LANG", "de_DE.UTF-8"}}, {"fr_FR"}},
        {{{"LC_MESSAGES", "es_ES"}, {"LANG", "de_DE"}}, {"es_ES"}},
        {{{"LANG", "POSIX"}}, {"en"}},
        {{}, {}},
    };
    // The interface language a system keeps apart from the environment (Windows) comes last.
    const auto own = interface_language();
    for (const Case& c : cases) {
        // The reader captures nothing and reaches the current case's map through this static
        // pointer, which is set anew on each pass.
        static const std::map<std::string, std::string>* env = nullptr;
        env = &c.env;
        const auto reader = [](const char* name) -> std::optional<std::string> {
            const auto found = env->find(name);
            if (found == env->end()) return std::nullopt;
            return found->second;
        };
        std::vector<std::string> expected = c.expected;
        // The system's own interface language, when there is one, is expected after everything
        // read from the environment.
        if (own) expected.push_back(*own);
        EXPECT_EQ(system_languages(reader), expected);
    }
}

TEST(MatchLanguage, PrefersTheExactNameThenTheLanguageThenAnotherCountry) {
    const std::vector<std::string> available = {"en", "de", "es", "pt_BR"};
    struct Case {
        std::vector<std::string> wanted;
        std::string expected;
    };
    // de_AT falls back to its language, de; pt_PT to another country's pt_BR. The first wanted
    // entry that matches anything wins (nl matches nothing, es_MX gives es), and no match at all
    // gives "en".
    const Case cases[] = {
        {{"de"}, "de"},          {{"de_AT"}, "de"},
        {{"pt_PT"}, "pt_BR"},    {{"pt_BR"}, "pt_BR"},
        {{"nl", "es_MX"}, "es"}, {{"en_GB", "de"}, "en"},
        {{"ja"}, "en"},          {{}, "en"},
    };
    for (const Case& c : cases) EXPECT_EQ(match_language(c.wanted, available), c.expected);
}

TEST(LanguageName, EachLanguageIsNamedInItself) {
    EXPECT_EQ(language_name("de"), "Deutsch");
    EXPECT_EQ(language_name("es"), "Español");
    EXPECT_EQ(language_name("en"), "English");
    // An unknown code is returned unchanged as its own name.
    EXPECT_EQ(language_name("xx"), "xx");
}

// The made-up language's catalogues, compiled by the build (test_locale), copied to a folder of
// the test's own so that a test may add languages beside it.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(fs::path(test::build_dir()) / "test_locale", dir_.path(),
                 fs::copy_options::recursive);
        folders_.program = dir_.path() / "program";
        folders_.levels = dir_.path() / "levels";
    }
    // Restores English so that later tests start untranslated.
    void TearDown() override { use_language("en", folders_); }

    test::TempDir dir_;
    CatalogueFolders folders_;
};

TEST_F(CatalogueTest, TheChosenCatalogueTranslatesEveryKindOfText) {
    use_language("xx", folders_);
    EXPECT_EQ(current_language(), "xx");
    EXPECT_STREQ(tr("Main menu"), "Menú principal ✓");
    EXPECT_EQ(fill(tr("Continue, {level}"), {{"level", "mv1_2"}}), "mv1_2: weiter");
    EXPECT_STREQ(trc("key name", "space"), "espace");
    // trn picks the catalogue's plural form for the count: 1, 2 and 7 each select a different
    // form, and the {count} placeholder is left for fill.
    EXPECT_EQ(trn("{count} step", "{count} steps", 1), "one {count}");
    EXPECT_EQ(trn("{count} step", "{count} steps", 2), "two {count}");
    EXPECT_EQ(trn("{count} step", "{count} steps", 7), "many {count}");
    EXPECT_EQ(tr_level("The Lantern Room"), "La Sala del Farol");
    // What the catalogue lacks stays English.
    EXPECT_STREQ(tr("Options"), "Options");
    EXPECT_STREQ(trc("key name", "tab"), "tab");
    EXPECT_EQ(tr_level("The Reed Shore"), "The Reed Shore");
}

// Switching to English takes effect at once, even for plurals, and switching back to xx restores
// its translations.
TEST_F(CatalogueTest, EnglishAgainTranslatesNothingAtOnce) {
    use_language("xx", folders_);
    ASSERT_STREQ(tr("Main menu"), "Menú principal ✓");
    use_language("en", folders_);
    EXPECT_EQ(current_language(), "en");
    EXPECT_STREQ(tr("Main menu"), "Main menu");
    EXPECT_EQ(trn("{count} step", "{count} steps", 2), "{count} steps");
    use_language("xx", folders_);
    EXPECT_STREQ(tr("Main menu"), "Menú principal ✓");
}

TEST_F(CatalogueTest, OnlyFoldersWithTheProgramsCatalogueAreAvailable) {
    // A "de" folder with LC_MESSAGES but no program catalogue is not listed; "en" is always
    // listed, even for a folder that does not exist.
    fs::create_directories(folders_.program / "de" / "LC_MESSAGES");
    EXPECT_EQ(available_languages(folders_.program), (std::vector<std::string>{"en", "xx"}));
    EXPECT_EQ(available_languages(dir_.path() / "missing"), std::vector<std::string>{"en"});
}

}  // namespace
}  // namespace moravel
