// The shell in the player's language (the tests' made-up one): the menus and the answers built
// around a name come from the catalogue, which is free to move the name; a captured key is said
// by its translated name while the bindings keep SDL's; English comes back at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/menu.h"
#include "shell/menu_driver.h"
#include "support/shell_world.h"
#include "support/test_paths.h"
#include "util/language.h"

namespace moravel {
namespace {

struct ShellLanguageTest : test::ShellWorld {
    ShellLanguageTest() {
        const std::filesystem::path locale =
            std::filesystem::path(test::build_dir()) / "test_locale";
        folders.program = locale / "program";
        folders.levels = locale / "levels";
        use_language("xx", folders);
        close_window_at(300.0);
    }
    ~ShellLanguageTest() override { use_language("en", folders); }

    CatalogueFolders folders;
};

TEST_F(ShellLanguageTest, TheMainMenuIsSaidFromTheCatalogue) {
    progress.player_did_unlock_level("mv1_4");
    Menu menu = main_menu(&progress, true);
    input.tap(0.5, "escape");
    run_menu(menu, input, reporter, clock);
    // The translation puts the level first; what the catalogue lacks stays English.
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().front(), "Menú principal ✓. mv1_4: weiter");
    EXPECT_EQ(menu.items[1].label, "Choose level");
    use_language("en", folders);
    EXPECT_EQ(main_menu(&progress, true).announce(), "Main menu. Continue, mv1_4");
}

TEST_F(ShellLanguageTest, ARecapturedKeyIsSaidByItsTranslatedName) {
    Menu menu = keys_menu(keymap);
    menu.index = 6;  // Select
    input.tap(0.5, "return").tap(1.0, "space").tap(2.0, "escape");
    run_menu(menu, input, reporter, clock, &keymap, &padmap);
    ASSERT_GE(spoken().size(), 3U);
    EXPECT_EQ(spoken()[2], "Select is now espace.");
    EXPECT_EQ(keymap.keys_for("confirm"), std::vector<std::string>{"space"});
}

}  // namespace
}  // namespace moravel
