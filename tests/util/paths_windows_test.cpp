// The path rules on Windows itself: drive letters, backslashes, the temporary folder and
// LOCALAPPDATA as the system gives them, and a folder the system will not let the game write.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "util/path_compare.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPaths, TheProcessSeesWindowsPaths) {
    const PathSetup current = PathSetup::current();
    EXPECT_EQ(current.platform, Platform::windows);
    // Drive-qualified, as GetModuleFileName and GetTempPath give them.
    EXPECT_TRUE(current.executable_dir.has_root_name()) << current.executable_dir;
    EXPECT_TRUE(current.temp_dir.has_root_name()) << current.temp_dir;
    ASSERT_TRUE(current.local_app_data);
    EXPECT_TRUE(fs::is_directory(*current.local_app_data)) << *current.local_app_data;
    // Not packaged: the development tree keeps everything, and nothing is throwaway.
    EXPECT_FALSE(Paths(current).running_from_throwaway());
}

// A packaged game in a folder given with backslashes: written beside itself, or under
// LOCALAPPDATA when its folder is temporary or cannot be written.
class PackagedOnWindows : public ::testing::Test {
  protected:
    PathSetup packaged_in(const fs::path& folder) const {
        PathSetup s = PathSetup::current();
        s.frozen = true;
        s.resource_root = s.executable_dir = folder;
        s.local_app_data = (dir_.path() / "AppData" / "Local").string();
        return s;
    }
    // The same path with every separator a backslash, as Explorer hands it over.
    static fs::path backslashed(const fs::path& path) {
        std::wstring text = path.wstring();
        for (wchar_t& c : text) {
            if (c == L'/') c = L'\\';
        }
        return fs::path(text);
    }
    test::TempDir dir_;
};

TEST_F(PackagedOnWindows, AWritableFolderKeepsThePlayersFilesBesideTheGame) {
    const fs::path game = backslashed(dir_.path() / "Games" / "Moravel Game");
    fs::create_directories(game);
    // The test's temporary folder is below the system's: compare against another one.
    PathSetup s = packaged_in(game);
    s.temp_dir = backslashed(dir_.path() / "Temp");
    fs::create_directories(s.temp_dir);
    Paths paths(s);
    EXPECT_FALSE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), game);
    EXPECT_EQ(paths.config_dir(), game / "config");
    EXPECT_TRUE(fs::is_directory(game / "config"));
    EXPECT_EQ(paths.openal_dll(), game / "vendor" / "openal" / "soft_oal.dll");
    std::ofstream(game / "soft_oal.dll") << "x";
    EXPECT_EQ(paths.openal_dll(), game / "soft_oal.dll");
    EXPECT_FALSE(fs::exists(game / ".moravel_write_test"));
}

TEST_F(PackagedOnWindows, InsideTheSystemsTemporaryFolderWritesUnderLocalAppData) {
    // Where Windows unpacks a program opened from inside a zip file.
    const fs::path unpacked = backslashed(fs::temp_directory_path() / "Temp1_moravel.zip");
    const fs::path game = unpacked / "moravel-windows-x64";
    fs::create_directories(game);
    Paths paths(packaged_in(game));
    EXPECT_TRUE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), dir_.path() / "AppData" / "Local" / "Moravel");
    EXPECT_EQ(paths.config_dir(), dir_.path() / "AppData" / "Local" / "Moravel" / "config");
    std::error_code ignored;
    fs::remove_all(unpacked, ignored);
}

TEST_F(PackagedOnWindows, AFolderThatCannotBeWrittenWritesUnderLocalAppData) {
    // Under Wine the Unix root is drive Z:, and /proc takes no new file from anyone, root
    // included: a folder that really refuses the probe.
    const fs::path refusing = "Z:\\proc";
    if (!fs::is_directory(refusing)) GTEST_SKIP() << "no Z:\\proc: not running under Wine";
    EXPECT_FALSE(folder_is_writable(refusing));
    PathSetup s = packaged_in(refusing);
    s.temp_dir = dir_.path();
    Paths paths(s);
    EXPECT_TRUE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), dir_.path() / "AppData" / "Local" / "Moravel");
}

// The 8.3 spelling the system gives an existing path; empty when the file system keeps none.
fs::path short_spelling(const fs::path& path) {
    const std::wstring text = path.wstring();
    std::wstring spelled(MAX_PATH * 2, L'\0');
    const DWORD size =
        GetShortPathNameW(text.c_str(), spelled.data(), static_cast<DWORD>(spelled.size()));
    if (size == 0 || size >= spelled.size()) return {};
    spelled.resize(size);
    return fs::path(spelled);
}

// The temporary folder as the system may give it (C:\Users\RUNNER~1\AppData\Local\Temp, in
// another case than the program's path, c:\ against C:\): a game unpacked from a zip below it is
// still below it, or its player's files would go into a folder that is emptied.
TEST_F(PackagedOnWindows, ATemporaryFolderInShortSpellingOrAnotherCaseStillHoldsTheGame) {
    const fs::path temp = backslashed(dir_.path() / "Temporary Files Of The Player");
    const fs::path game = temp / "Temp1_moravel-windows-x64.zip" / "moravel-windows-x64";
    fs::create_directories(game);
    const fs::path temp_short = short_spelling(temp);
    ASSERT_FALSE(temp_short.empty()) << "no 8.3 spelling of " << temp;
    ASSERT_NE(temp_short.filename(), temp.filename()) << "the short spelling is the long one";
    std::wstring temp_lower = temp.wstring();
    for (wchar_t& c : temp_lower) c = static_cast<wchar_t>(towlower(c));
    std::wstring game_upper = game.wstring();
    for (wchar_t& c : game_upper) c = static_cast<wchar_t>(towupper(c));

    struct Case {
        fs::path folder;
        fs::path temp;
        bool below;
    };
    const Case cases[] = {
        {game, temp_short, true},                       // the system's short temporary folder
        {short_spelling(game), temp, true},             // the program's path spelled short
        {game, fs::path(temp_lower), true},             // c:\users\... against C:\Users\...
        {fs::path(game_upper), temp_short, true},       // both at once
        {game, temp_short / "Temp1_other.zip", false},  // a sibling is not an ancestor
        {temp, temp_short / "Temp1_moravel-windows-x64.zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + " in " + c.temp.string());
        EXPECT_EQ(is_same_or_below(c.folder, c.temp), c.below);
        PathSetup s = packaged_in(c.folder);
        s.temp_dir = c.temp;
        EXPECT_EQ(Paths(s).running_from_throwaway(), c.below);
    }
    // A folder not made yet keeps its own spelling below the part that exists.
    EXPECT_EQ(comparable_path(temp_short / "not made" / "yet"),
              comparable_path(temp / "NOT MADE" / "Yet"));
    std::error_code ignored;
    fs::remove_all(temp, ignored);
}

TEST(WindowsPathsComparison, DifferentDrivesAreNeverSameOrBelow) {
    EXPECT_TRUE(is_same_or_below("C:\\Games\\Moravel", "C:\\Games"));
    EXPECT_TRUE(is_same_or_below("C:/Games/Moravel", "C:\\Games\\"));
    EXPECT_FALSE(is_same_or_below("D:\\Games\\Moravel", "C:\\Games"));
    EXPECT_FALSE(is_same_or_below("C:\\GamesAndMore", "C:\\Games"));
}

}  // namespace
}  // namespace moravel
