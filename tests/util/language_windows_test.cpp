// gettext's libintl under Windows: the catalogue the program names translates whatever the locale
// variables say, and the user's interface language reads as a locale name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "util/host.h"
#include "util/language.h"
#include "util/language_platform.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

constexpr const char* VARIABLES[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

// The variables as the test found them, given back at its end.
class SavedVariables {
  public:
    SavedVariables() {
        for (const char* name : VARIABLES) saved_[name] = get_env(name);
    }
    ~SavedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                set_env(name, *value);
            } else {
                unset_env(name);
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(MessageLocale, TheNamedCatalogueTranslatesWhateverTheLocaleVariablesSay) {
    const SavedVariables saved;
    const test::TempDir dir;
    fs::copy(fs::path(test::build_dir()) / "test_locale", dir.path(), fs::copy_options::recursive);
    const CatalogueFolders folders{dir.path() / "program", dir.path() / "levels"};
    const std::map<std::string, std::string> cases[] = {
        {{"LANG", "C.UTF-8"}},
        {},
        {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
        {{"LC_MESSAGES", "C"}, {"LANG", "de_DE.UTF-8"}},
        {{"LANG", "C"}},
        {{"LANG", "POSIX"}},
    };
    for (const auto& environment : cases) {
        std::string described;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unset_env(name);
        for (const auto& [name, value] : environment) {
            set_env(name, value);
            described += name + "=" + value + " ";
        }
        prepare_message_locale();
        use_language("xx", folders);
        EXPECT_STREQ(tr("Main menu"), "Menú principal ✓") << described;
        EXPECT_EQ(tr_level("The Lantern Room"), "La Sala del Farol") << described;
        use_language("en", folders);
    }
}

// The Windows folder as a player unpacks it, given with backslashes as Explorer hands it over: the
// program's catalogues in `locale` beside the programs, the game data's in `gamedata\locale`.
TEST(PackagedCatalogues, TheWindowsFolderHoldsTheCataloguesThatTranslate) {
    const SavedVariables saved;
    const test::TempDir dir;
    const fs::path built = fs::path(test::build_dir()) / "test_locale";
    struct Case {
        std::wstring name;
        const char* what;
    };
    const Case cases[] = {
        {L"Moravel Game", "a plain name"},
        {L"Jeux \u00e9t\u00e9 \u041c\u043e\u0440\u0430\u0432\u0435\u043b\u044c",
         "a name no one Windows code page holds"},
    };
    for (const Case& c : cases) {
        std::wstring text = (dir.path() / c.name).wstring();
        for (wchar_t& letter : text) {
            if (letter == L'/') letter = L'\\';
        }
        const fs::path game(text);
        SCOPED_TRACE(c.what);
        fs::create_directories(game / "gamedata" / "Exports");
        fs::copy(built / "program", game / "locale", fs::copy_options::recursive);
        fs::copy(built / "levels", game / "gamedata" / "locale", fs::copy_options::recursive);
        PathSetup setup = PathSetup::current();
        setup.frozen = true;
        setup.resource_root = setup.executable_dir = game;
        const Paths paths(setup);
        EXPECT_EQ(paths.locale_dir(), game / "locale");
        EXPECT_EQ(paths.game_locale_dir(), game / "gamedata" / "locale");
        EXPECT_EQ(available_languages(paths.locale_dir()), (std::vector<std::string>{"en", "xx"}));
        const CatalogueFolders folders{paths.locale_dir(), paths.game_locale_dir()};
        use_language("xx", folders);
        EXPECT_STREQ(tr("Main menu"), "Menú principal ✓");
        EXPECT_EQ(tr_level("The Lantern Room"), "La Sala del Farol");
        use_language("en", folders);
    }
}

TEST(InterfaceLanguage, IsALocaleNameTheCataloguesAreMatchedWith) {
    const auto name = interface_language();
    ASSERT_TRUE(name.has_value());
    // "en_US", "pt_BR", "sr_Latn_RS": Windows' hyphens become the underscores of locale names.
    EXPECT_TRUE(std::regex_match(*name, std::regex("[a-z]{2,3}(_[A-Za-z0-9]+)*"))) << *name;
}

}  // namespace
}  // namespace moravel
