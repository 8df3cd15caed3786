// Spoken level titles: the program's rows first, then the game data's hub list, then the stem.
#include "shell/titles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace moravel {
namespace {

struct TitleCase {
    std::string stem;
    std::string title;
};

TEST(LevelTitle, ARowWinsThenTheHubListThenTheStem) {
    const std::vector<LevelEntry> hub = {
        {"mv1_1", "Some Other Name", "", 1, true},
        {"mv1_9", "The Mill Race", "The long title is not spoken", 9, false},
        {"odd", "Odd One", "", 0, false},
    };
    const std::vector<TitleCase> cases = {
        {"mv1_1", "level one: The Lantern Room"},
        {"mv1_9", "level 9: The Mill Race"},
        {"odd", "Odd One"},  // a position that did not read as a number is not spoken
        {"mv1_10", "mv1_10"},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(level_title(c.stem, hub), c.title) << c.stem;
    EXPECT_EQ(level_title("mv1_9"), "mv1_9");
}

// A designer's new level and its entry in the data's hub list are all it takes.
TEST(LevelTitle, ANewLevelIsTitledFromTheHubListOfItsData) {
    test::TempDir data;
    std::filesystem::create_directories(data.path() / "Exports");
    std::ofstream(data.path() / "Exports" / "Moravel_hubList.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><dict><key>mill</key><dict>"
           "<key>fileName</key><string>mv1_9</string>"
           "<key>positionInMenu</key><integer>9</integer>"
           "<key>altName</key><string>The Mill Race</string>"
           "</dict></dict></plist>\n";
    EXPECT_EQ(level_title_in("mv1_9", data.path()), "level 9: The Mill Race");
    EXPECT_EQ(level_title_in("mv1_2", data.path()), "level two: The Reed Shore");
    EXPECT_EQ(level_title_in("mv1_9", data.path() / "nowhere"), "mv1_9");
}

}  // namespace
}  // namespace moravel
