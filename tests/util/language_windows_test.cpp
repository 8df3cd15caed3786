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

TEST(InterfaceLanguage, IsALocaleNameTheCataloguesAreMatchedWith) {
    const auto name = interface_language();
    ASSERT_TRUE(name.has_value());
    // "en_US", "pt_BR", "sr_Latn_RS": Windows' hyphens become the underscores of locale names.
    EXPECT_TRUE(std::regex_match(*name, std::regex("[a-z]{2,3}(_[A-Za-z0-9]+)*"))) << *name;
}

}  // namespace
}  // namespace moravel
