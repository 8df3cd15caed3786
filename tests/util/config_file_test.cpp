// The player's JSON files on real files in a fresh folder: what a read finds, the text form, the
// atomic write and the places where nothing can be written.
#include "util/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

using test::read_text;
using test::write_text;

// Names come back in directory-iteration order, which is unspecified; callers comparing more than
// one name sort first, while a one-name list can be compared as it is.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Each test gets a fresh temporary folder; `file` is only a path in it, and nothing exists there
// until a test writes it. `note` is handed to the config functions and appends each message to
// `notes`, so a test can count and inspect them.
struct ConfigFileTest : ::testing::Test {
    test::TempDir dir;
    // `dir` is declared before `file`, so it is already constructed when this initializer calls
    // dir.path(); swapping the two members would read a TempDir not yet built.
    fs::path file = dir.path() / "keys.json";
    std::vector<std::string> notes;
    ConfigNote note = [this](const std::string& text) { notes.push_back(text); };
};

TEST_F(ConfigFileTest, ReadTellsWhatItFound) {
    // Deep enough to exhaust the stack of anything that copies or prints the value recursively.
    const std::string deep =
        R"({"jump": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    struct Case {
        const char* what;
        const char* content;  // null: no file
        ConfigStatus status;
        // True only where read.object() should report a top-level JSON object: a list or a number
        // still reads as READ but is not an object.
        bool object;
    };
    const Case cases[] = {
        {"missing", nullptr, ConfigStatus::MISSING, false},
        {"an object", R"({"a": [1, 2]})", ConfigStatus::READ, true},
        {"a list", "[1, 2]", ConfigStatus::READ, false},
        {"a number", "7", ConfigStatus::READ, false},
        {"malformed", "{ not json", ConfigStatus::MALFORMED, false},
        {"empty", "", ConfigStatus::MALFORMED, false},
        {"nested past any file of ours", deep.c_str(), ConfigStatus::MALFORMED, false},
    };
    // All cases share one path, so each pass deletes the previous file and clears the earlier
    // notes before writing its own content.
    for (const Case& c : cases) {
        fs::remove(file);
        notes.clear();
        if (c.content) write_text(file, c.content);
        const ConfigRead read = read_config_file(file, note);
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(read.object(), c.object) << c.what;
        // Only MALFORMED cases expect a note, exactly one, which must contain the file's path;
        // MISSING and READ stay silent. A malformed read also leaves `value` null.
        const bool failed = c.status == ConfigStatus::MALFORMED;
        EXPECT_EQ(notes.size(), failed ? 1u : 0u) << c.what;
        if (failed) {
            EXPECT_TRUE(read.value.is_null()) << c.what;
            EXPECT_NE(notes[0].find(file.string()), std::string::npos) << notes[0];
        }
        // The file's text after the read must match what was written byte for byte, so a read
        // neither normalises nor repairs it.
        if (c.content) {
            EXPECT_EQ(read_text(file), c.content) << "a read never rewrites";
        }
    }
}

// A directory at the file's path reads as UNREADABLE with a non-empty reason, that reason is the
// one and only note, and the directory is left in place.
TEST_F(ConfigFileTest, AFolderInThePlaceOfTheFileIsUnreadable) {
    fs::create_directories(file);
    const ConfigRead read = read_config_file(file, note);
    EXPECT_EQ(read.status, ConfigStatus::UNREADABLE);
    EXPECT_FALSE(read.reason.empty());
    EXPECT_EQ(notes, std::vector<std::string>{read.reason});
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(ConfigFileTest, TextIsIndentedEscapedAndHasNoFinalLineEnding) {
    nlohmann::json sorted = {{"z", 1}, {"a", "caf\xc3\xa9"}};
    EXPECT_EQ(config_text(sorted), "{\n  \"a\": \"caf\\u00e9\",\n  \"z\": 1\n}");
    nlohmann::ordered_json ordered;
    ordered["z"] = 1;
    ordered["a"] = nlohmann::ordered_json::array({true});
    EXPECT_EQ(config_text(ordered), "{\n  \"z\": 1,\n  \"a\": [\n    true\n  ]\n}");
    // Broken UTF-8 in a value is replaced, never thrown out of a save.
    EXPECT_EQ(config_text(nlohmann::json("a\xff")), "\"a\\ufffd\"");
}

TEST_F(ConfigFileTest, WriteReplacesTheFileWholeAndLeavesNoTemporary) {
    // The old text is longer than the new, so a write that only overwrote in place would leave its
    // tail behind; the exact match shows the file was replaced whole.
    write_text(file, "{\"old\": true, \"padding\": \"a much longer text than the new one\"}");
    ASSERT_TRUE(write_config_file(file, "{\n  \"new\": 1\n}", note));
    EXPECT_EQ(read_text(file), "{\n  \"new\": 1\n}");
    // Only keys.json is left in the folder, so no temporary file used by the write survives it.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"keys.json"});
    EXPECT_TRUE(notes.empty());
}

TEST_F(ConfigFileTest, WriteCreatesMissingFolders) {
    const fs::path deep = dir.path() / "a" / "b" / "settings.json";
    // Called without a note callback; two missing folder levels are created on the way.
    ASSERT_TRUE(write_config_file(deep, "{}"));
    EXPECT_EQ(read_text(deep), "{}");
}

// Places where nothing can be written even by root: a plain file where the folder should be,
// and a folder where the file should be.
TEST_F(ConfigFileTest, AWriteThatCannotBeMadeFailsAndLeavesEverythingAsItWas) {
    // First blocker: a plain file stands where a parent folder of the target must go.
    write_text(dir.path() / "config", "a plain file");
    const fs::path under_file = dir.path() / "config" / "keys.json";
    EXPECT_FALSE(write_config_file(under_file, "{}", note));
    EXPECT_EQ(read_text(dir.path() / "config"), "a plain file");

    // Second blocker: the target itself is a directory; it must survive the failed write, still
    // empty.
    fs::create_directories(file);
    EXPECT_FALSE(write_config_file(file, "{}", note));
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));

    std::vector<std::string> names = folder_names(dir.path());
    // Sorted because directory order is unspecified; only the two blockers may remain.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config", "keys.json"})) << "no temporary left";
    ASSERT_EQ(notes.size(), 2u);
    // rfind(prefix, 0) == 0 tests "starts with": each note opens with "cannot write " and the
    // target path, in the order of the calls.
    EXPECT_EQ(notes[0].rfind("cannot write " + under_file.string(), 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("cannot write " + file.string(), 0), 0u) << notes[1];
}

TEST_F(ConfigFileTest, PathIsInTheConfigFolderEvenWhenItCannotBeMade) {
    // set_writable_root is process-wide; config_file_path puts the name under root/config and
    // creates that folder when it can.
    set_writable_root(dir.path());
    EXPECT_EQ(config_file_path("audio.json"), dir.path() / "config" / "audio.json");
    EXPECT_TRUE(fs::is_directory(dir.path() / "config"));

    const fs::path blocked = dir.path() / "blocked";
    write_text(blocked, "");
    // With the root a plain file, no config folder can be made, yet the same path is still
    // returned.
    set_writable_root(blocked);
    EXPECT_EQ(config_file_path("audio.json"), blocked / "config" / "audio.json");
    // Resetting the root keeps later tests from inheriting this temporary folder.
    set_writable_root(std::nullopt);
}

}  // namespace
}  // namespace moravel
