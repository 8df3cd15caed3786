// The path rules on Windows itself: drive letters, backslashes, the temporary folder and
// LOCALAPPDATA as the system gives them, and a folder the system will not let the game write.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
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

TEST(WindowsPathsComparison, DifferentDrivesAreNeverSameOrBelow) {
    EXPECT_TRUE(is_same_or_below("C:\\Games\\Moravel", "C:\\Games"));
    EXPECT_TRUE(is_same_or_below("C:/Games/Moravel", "C:\\Games\\"));
    EXPECT_FALSE(is_same_or_below("D:\\Games\\Moravel", "C:\\Games"));
    EXPECT_FALSE(is_same_or_below("C:\\GamesAndMore", "C:\\Games"));
}

}  // namespace
}  // namespace moravel
