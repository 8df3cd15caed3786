// The hub list read from real property-list files: one written by hand in XML, the same list
// converted to the binary form by plistutil, and broken files written on the spot.
#include "assets/hublist.h"

#include <gtest/gtest.h>

#include <fstream>

#include "save/progress.h"
#include "support/made_up_language.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

const std::filesystem::path HUB = std::filesystem::path(MORAVEL_FIXTURES) / "menus" / "hublist";

struct Expected {
    std::string stem;
    std::string alt_name;
    std::string title;
    std::int64_t position;
    bool unlocked;
};

// Position 0 (not an integer) first; equal positions by stem; mv1_1b, the entry without a
// fileName and the blank one left out; stems trimmed; altName defaults to the stem.
const std::vector<Expected> EXPECTED = {
    {"mv1_draft", "Draft", "", 0, false},
    {"mv1_1", "Waking", "Waking in the dark", 1, true},
    {"mv1_2", "The Hall", "", 2, false},
    {"mv1_2b", "mv1_2b", "", 2, false},
    {"mv1_3", "The Cellar", "Down in the cellar, where the water drips", 3, false},
};

void expect_fixture_entries(const std::vector<LevelEntry>& entries) {
    ASSERT_EQ(entries.size(), EXPECTED.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(EXPECTED[i].stem);
        EXPECT_EQ(entries[i].file_name, EXPECTED[i].stem);
        EXPECT_EQ(entries[i].alt_name, EXPECTED[i].alt_name);
        EXPECT_EQ(entries[i].title, EXPECTED[i].title);
        EXPECT_EQ(entries[i].position, EXPECTED[i].position);
        EXPECT_EQ(entries[i].unlocked_by_default, EXPECTED[i].unlocked);
    }
}

TEST(HubList, XmlFileGivesEntriesInMenuOrder) {
    expect_fixture_entries(load_hub_list_file(HUB / "hub_xml.plist"));
}

TEST(HubList, BinaryFileGivesTheSameEntries) {
    expect_fixture_entries(load_hub_list_file(HUB / "hub_binary.plist"));
}

TEST(HubList, IsFoundInTheExportsFolderOfTheContent) {
    test::TempDir content;
    std::filesystem::create_directories(content.path() / "Exports");
    std::filesystem::copy_file(HUB / "hub_binary.plist",
                               content.path() / "Exports" / "Moravel_hubList.plist");
    expect_fixture_entries(load_hub_list(content.path()));
}

TEST(HubList, UnreadableListsGiveNoEntries) {
    test::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"text", "this is not a property list\n"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"truncated binary", "bplist00\xd1\x01\x02"},
        {"array root",
         "<plist version=\"1.0\"><array><dict><key>fileName</key><string>mv1_1</string>"
         "</dict></array></plist>"},
        {"string root", "<plist version=\"1.0\"><string>mv1_1</string></plist>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const auto file = dir.path() / (name + ".plist");
        std::ofstream(file, std::ios::binary) << text;
        EXPECT_TRUE(load_hub_list_file(file).empty());
    }
    EXPECT_TRUE(load_hub_list_file(dir.path() / "missing.plist").empty());
    EXPECT_TRUE(load_hub_list(dir.path()).empty());
    EXPECT_TRUE(load_hub_list_file(dir.path()).empty());  // a folder, not a file
}

// Damaged binary lists with a NUL byte inside a string or a dictionary key: libplist's copying
// getters abort the process on those, so the reader must never reach them.
TEST(HubList, NulBytesInsideStringsAndKeysDoNotStopTheGame) {
    const std::filesystem::path findings =
        std::filesystem::path(MORAVEL_SOURCE_DIR) / "fuzz" / "regressions" / "hub_list";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        (void)load_hub_list_file(entry.path());
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

TEST(HubList, SpokenFormFollowsTheProgress) {
    test::TempDir dir;
    GameProgress progress(dir.path());
    const auto entries = load_hub_list_file(HUB / "hub_xml.plist");
    const LevelEntry& first = entries[1];
    const LevelEntry& cellar = entries[4];

    // The first level is playable with no progress at all: the list unlocks it.
    EXPECT_TRUE(first.is_unlocked(nullptr));
    EXPECT_EQ(first.spoken(nullptr), "Play Level 1: Waking");
    EXPECT_FALSE(cellar.is_unlocked(nullptr));
    EXPECT_FALSE(cellar.is_unlocked(&progress));
    EXPECT_EQ(cellar.spoken(&progress), "Level 3: The Cellar; locked");

    progress.player_did_unlock_level("mv1_3");
    EXPECT_TRUE(cellar.is_unlocked(&progress));
    EXPECT_EQ(cellar.spoken(&progress), "Play Level 3: The Cellar");
    EXPECT_EQ(cellar.spoken(nullptr), "Level 3: The Cellar; locked");
    EXPECT_EQ(entries[0].spoken(&progress), "Level 0: Draft; locked");
}

// The row is the program's sentence; the name inside it is the game data's.
TEST(HubList, SpokenFormIsInThePlayersLanguage) {
    const test::MadeUpLanguage language;
    LevelEntry entry{"mv1_1", "The Lantern Room", "", 1, true};
    EXPECT_EQ(entry.spoken(nullptr), "La Sala del Farol (1) ✓");
    entry = {"mv1_2", "The Reed Shore", "", 2, false};
    EXPECT_EQ(entry.spoken(nullptr), "The Reed Shore (2) fermé ✓");
}

}  // namespace
}  // namespace moravel
