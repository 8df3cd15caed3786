/*
 * Checks where Paths puts each file for a made-up machine described by a PathSetup: the platform,
 * whether the program is packaged (frozen), its resource and executable folders, the temporary
 * folder and the user's folders. The fixture builds a fresh folder tree for each test, and each
 * test changes a few fields of the setup before building Paths from it. Several answers are worked
 * out again at each call rather than once: one Paths object gives different hrtf_dir results as
 * folders appear. config_dir and config_path create the folders they name. The helpers
 * folder_is_writable, is_packaged_folder, shared_data_folder and is_same_or_below are tested
 * directly, and the last test checks the process-wide functions of this development build.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, standing in for the system's temporary folder, the executable's
// folder and the user's folders of a made-up machine.
class PathsTest : public ::testing::Test {
  protected:
    // Each test gets a uniquely named folder under the system's temporary folder, so tests never
    // share files. Only tmp, app, home and appdata are created; the account folder named in
    // setup() is left missing.
    void SetUp() override {
        root = make_unique_folder(fs::temp_directory_path(), "moravel-paths-");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "app");
        fs::create_directories(root / "home");
        fs::create_directories(root / "appdata");
    }
    // Write permission on app is given back first, because ReadOnlyFolderIsNotWritable takes it
    // away and remove_all could not delete inside it otherwise. Errors are swallowed so teardown
    // never throws.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root / "app", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }

    // The resource root and the executable's folder are both app. The home folder and LOCALAPPDATA
    // are strings, as environment variables would give them. Tests change fields of the returned
    // copy.
    PathSetup setup(Platform platform, bool frozen) const {
        PathSetup s;
        s.platform = platform;
        s.frozen = frozen;
        s.resource_root = root / "app";
        s.executable_dir = root / "app";
        s.temp_dir = root / "tmp";
        s.home_env = (root / "home").string();
        s.local_app_data = (root / "appdata").string();
        s.account_home = root / "account";
        return s;
    }

    // Parent folders are made first, so a file can be placed at any depth in one call.
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path root;
};

// Not frozen, so Windows' rules for packaged programs do not apply and everything stays in the
// tree. Asking for config_dir is enough to create the folder.
TEST_F(PathsTest, DevelopmentTreeKeepsEverythingUnderTheTree) {
    Paths paths(setup(Platform::windows, false));
    EXPECT_FALSE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), root / "app");
    EXPECT_EQ(paths.config_dir(), root / "app" / "config");
    EXPECT_TRUE(fs::is_directory(root / "app" / "config"));
    EXPECT_EQ(paths.resource("hrtf", "x.mhr"), root / "app" / "hrtf" / "x.mhr");
}

// The check for the temporary folder is made only for packaged programs: a development tree under
// tmp is still its own writable root.
TEST_F(PathsTest, DevelopmentTreeInsideTheTemporaryFolderIsNotThrowaway) {
    PathSetup s = setup(Platform::windows, false);
    s.executable_dir = s.resource_root = root / "tmp" / "tree";
    fs::create_directories(s.executable_dir);
    Paths paths(s);
    EXPECT_FALSE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), root / "tmp" / "tree");
}

// The write probe is removed again after it succeeds.
TEST_F(PathsTest, PackagedInWritableFolderWritesBesideTheExecutable) {
    Paths paths(setup(Platform::windows, true));
    EXPECT_FALSE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), root / "app");
    EXPECT_FALSE(fs::exists(root / "app" / ".moravel_write_test"));
}

// Packaged below the temporary folder, as Windows unpacks a zip: the writable root moves to
// LOCALAPPDATA/Moravel, and config_dir creates its folder there.
TEST_F(PathsTest, PackagedInsideTheTemporaryFolderWritesUnderLocalAppData) {
    PathSetup s = setup(Platform::windows, true);
    s.executable_dir = s.resource_root = root / "tmp" / "Temp1_moravel.zip" / "moravel";
    fs::create_directories(s.executable_dir);
    Paths paths(s);
    EXPECT_TRUE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), root / "appdata" / "Moravel");
    EXPECT_EQ(paths.config_dir(), root / "appdata" / "Moravel" / "config");
    EXPECT_TRUE(fs::is_directory(root / "appdata" / "Moravel" / "config"));
}

TEST_F(PathsTest, TemporaryFolderReachedThroughALinkStillCounts) {
    // The executable's folder names the temporary folder through a symbolic link.
    fs::create_directories(root / "tmp" / "unpacked");
    // As text, root/link/unpacked is not below root/tmp, so it is found inside only if the link is
    // resolved before the paths are compared.
    fs::create_directory_symlink(root / "tmp", root / "link");
    PathSetup s = setup(Platform::windows, true);
    s.executable_dir = s.resource_root = root / "link" / "unpacked";
    EXPECT_TRUE(Paths(s).running_from_throwaway());
}

TEST_F(PathsTest, UnwritableFolderWritesUnderLocalAppDataAndLeavesNoProbe) {
    // A folder where the probe file cannot be created: a folder already holds its name, which
    // defeats the probe even for a user whom permissions do not stop.
    fs::create_directories(root / "app" / ".moravel_write_test");
    // running_from_throwaway is true here although nothing is temporary: the flag covers both a
    // temporary folder and an unwritable one.
    Paths paths(setup(Platform::windows, true));
    EXPECT_TRUE(paths.running_from_throwaway());
    EXPECT_EQ(paths.writable_root(), root / "appdata" / "Moravel");
}

TEST_F(PathsTest, ReadOnlyFolderIsNotWritable) {
    // Write permission is taken away. If a test file can still be created, for example by a user
    // whom permissions do not bind, the test is skipped rather than failing. TearDown gives the
    // permission back.
    fs::permissions(root / "app", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream attempt(root / "app" / "attempt");
    if (attempt.good()) GTEST_SKIP() << "permissions do not bind this user";
    EXPECT_FALSE(folder_is_writable(root / "app"));
    EXPECT_TRUE(Paths(setup(Platform::windows, true)).running_from_throwaway());
}

TEST_F(PathsTest, WriteProbeLeavesNothingBehind) {
    EXPECT_TRUE(folder_is_writable(root / "app"));
    EXPECT_FALSE(fs::exists(root / "app" / ".moravel_write_test"));
    // A folder that does not exist counts as not writable.
    EXPECT_FALSE(folder_is_writable(root / "missing"));
}

// Packaged under tmp on Windows. Whether LOCALAPPDATA is unset or empty, the writable root falls
// back to the home variable plus Moravel.
TEST_F(PathsTest, LocalAppDataUnsetOrEmptyFallsBackToHome) {
    PathSetup s = setup(Platform::windows, true);
    s.executable_dir = s.resource_root = root / "tmp" / "unpacked";
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        s.local_app_data = value;
        EXPECT_EQ(Paths(s).writable_root(), root / "home" / "Moravel");
    }
}

// On other platforms, a packaged program in a throwaway folder uses XDG_DATA_HOME only when it is
// an absolute path: unset, empty or relative values all give home/.local/share/Moravel.
TEST_F(PathsTest, PackagedElsewhereFallsBackToTheXdgDataFolder) {
    PathSetup s = setup(Platform::other, true);
    s.executable_dir = s.resource_root = root / "tmp" / "unpacked";
    struct Case {
        std::optional<std::string> xdg;
        fs::path root;
    };
    const Case cases[] = {
        {(root / "data").string(), root / "data" / "Moravel"},
        {std::nullopt, root / "home" / ".local" / "share" / "Moravel"},
        {"", root / "home" / ".local" / "share" / "Moravel"},
        {"relative/data", root / "home" / ".local" / "share" / "Moravel"},
    };
    for (const auto& c : cases) {
        s.xdg_data_home = c.xdg;
        EXPECT_EQ(Paths(s).writable_root(), c.root) << c.xdg.value_or("(unset)");
    }
    // A packaged folder that can be written keeps the files beside the program.
    EXPECT_EQ(Paths(setup(Platform::other, true)).writable_root(), root / "app");
}

// The marker must be a file: a folder of the same name does not count.
TEST_F(PathsTest, InstalledFolderIsKnownByItsMarker) {
    EXPECT_FALSE(is_packaged_folder(root / "app"));
    touch(root / "app" / std::string(PACKAGED_MARKER));
    EXPECT_TRUE(is_packaged_folder(root / "app"));
    // A folder by that name is not the marker.
    fs::create_directories(root / "home" / std::string(PACKAGED_MARKER));
    EXPECT_FALSE(is_packaged_folder(root / "home"));
}

// From a folder named games, the marker is looked for two levels up in share/games/moravel:
// root/usr/games leads to root/usr/share/games/moravel. No marker there gives nullopt.
TEST_F(PathsTest, SharedInstallIsKnownByTheMarkerInItsDataFolder) {
    const fs::path games = root / "usr" / "games";
    const fs::path data = root / "usr" / "share" / "games" / "moravel";
    fs::create_directories(games);
    fs::create_directories(data);
    EXPECT_EQ(shared_data_folder(games), std::nullopt) << "no marker yet";
    touch(data / std::string(PACKAGED_MARKER));
    EXPECT_EQ(shared_data_folder(games), data);
    // Only programs in a `games` folder look there: a build folder beside a `share` does not.
    fs::create_directories(root / "usr" / "build");
    EXPECT_EQ(shared_data_folder(root / "usr" / "build"), std::nullopt);
}

// A shared install always writes to the XDG folder, even when the programs' folder could take
// files, and it is not counted as throwaway. hrtf_dir prefers resource_root/hrtf and falls back to
// resource_root/build/hrtf while that folder is missing.
TEST_F(PathsTest, SharedInstallWritesToTheXdgDataFolderEvenWhereItCouldWriteBesideItself) {
    PathSetup s = setup(Platform::other, true);
    s.shared_install = true;
    s.resource_root = root / "share" / "games" / "moravel";
    s.xdg_data_home = (root / "data").string();
    Paths paths(s);
    // The programs' folder is writable here, as /usr/games is for root.
    ASSERT_TRUE(folder_is_writable(s.executable_dir));
    EXPECT_EQ(paths.writable_root(), root / "data" / "Moravel");
    EXPECT_EQ(paths.config_dir(), root / "data" / "Moravel" / "config");
    EXPECT_FALSE(paths.running_from_throwaway()) << "nothing to warn the player about";
    EXPECT_EQ(paths.hrtf_dir(), root / "share" / "games" / "moravel" / "build" / "hrtf");
    fs::create_directories(s.resource_root / "hrtf");
    EXPECT_EQ(paths.hrtf_dir(), s.resource_root / "hrtf");
    // The executable's folder is still root/app, and no config folder has been created there.
    EXPECT_FALSE(fs::exists(s.executable_dir / "config"));
}

// On macOS the home variable comes first. When it is empty or unset, the account's home folder
// takes its place.
TEST_F(PathsTest, PackagedOnMacWritesUnderApplicationSupport) {
    PathSetup s = setup(Platform::mac, true);
    // No write test on macOS: even a folder inside the temporary folder does not matter.
    s.executable_dir = s.resource_root = root / "tmp" / "Moravel.app";
    EXPECT_EQ(Paths(s).writable_root(),
              root / "home" / "Library" / "Application Support" / "Moravel");
    s.home_env = "";
    EXPECT_EQ(Paths(s).writable_root(),
              root / "account" / "Library" / "Application Support" / "Moravel");
    s.home_env.reset();
    EXPECT_EQ(Paths(s).writable_root(),
              root / "account" / "Library" / "Application Support" / "Moravel");
}

// The player's HRTF sets live in the user's data folder, the same for the development tree and
// every kind of install; a run with a root of its own keeps them there.
TEST_F(PathsTest, ThePlayersHrtfFolderIsInTheUsersDataFolder) {
    // For each platform and for both frozen and unfrozen runs, the player's HRTF folder is the
    // user's data folder plus hrtf. A writable_root_override moves it to the override's hrtf.
    struct Case {
        Platform platform;
        fs::path folder;
    };
    const Case cases[] = {
        {Platform::linux_desktop, root / "data" / "Moravel" / "hrtf"},
        {Platform::windows, root / "appdata" / "Moravel" / "hrtf"},
        {Platform::mac, root / "home" / "Library" / "Application Support" / "Moravel" / "hrtf"},
    };
    for (const Case& c : cases) {
        for (const bool frozen : {false, true}) {
            PathSetup s = setup(c.platform, frozen);
            // Set so that the linux_desktop case has a data folder of its own to land in.
            s.xdg_data_home = (root / "data").string();
            EXPECT_EQ(Paths(s).player_hrtf_dir(), c.folder) << c.folder << " " << frozen;
            s.writable_root_override = root / "run";
            EXPECT_EQ(Paths(s).player_hrtf_dir(), root / "run" / "hrtf");
        }
    }
}

// A file already sits at the config path, so creating the folder fails, and config_dir throws
// filesystem_error instead of returning a path.
TEST_F(PathsTest, ConfigDirThatCannotBeCreatedThrows) {
    touch(root / "app" / "config");
    Paths paths(setup(Platform::other, false));
    EXPECT_THROW(paths.config_dir(), fs::filesystem_error);
}

// One file per process, so that programs started together never read each other's settings.
std::string own_alsoft_name() {
    // Built from the same process id that Paths uses: for process 4242 the name is
    // alsoft-4242.ini.
    return "alsoft-" + std::to_string(process_id()) + ".ini";
}

// The OpenAL configuration file goes in a moravel folder inside temp_dir, and asking for its path
// creates that folder.
TEST_F(PathsTest, OpenAlConfigurationGoesToTheMoravelTemporaryFolder) {
    Paths paths(setup(Platform::other, false));
    EXPECT_EQ(paths.config_path(), root / "tmp" / "moravel" / own_alsoft_name());
    EXPECT_TRUE(fs::is_directory(root / "tmp" / "moravel"));
}

// A file blocks the moravel folder, so the configuration falls back to temp_dir itself.
TEST_F(PathsTest, OpenAlConfigurationFallsBackToTheTemporaryFolder) {
    touch(root / "tmp" / "moravel");  // a file where the folder should be
    Paths paths(setup(Platform::other, false));
    EXPECT_EQ(paths.config_path(), root / "tmp" / own_alsoft_name());
}

// One case for openal_dll: the files to create before building Paths, and the path expected back.
struct LibraryCase {
    Platform platform;
    std::vector<std::string> present;  // relative to the resource root
    std::string expected;              // relative to the resource root
};

// On Windows the resource root's soft_oal.dll comes before the one under vendor/openal. On macOS
// libopenal.dylib comes before the one under vendor/openal-mac. With nothing present, the vendor
// path is still returned. On other platforms the system library folders are searched in order, so
// b wins over c. With none found, the path in the first folder (lib/a) is returned, and
// soft_oal.dll is ignored there.
TEST_F(PathsTest, OpenAlLibraryCandidates) {
    const std::vector<LibraryCase> cases = {
        {Platform::windows, {"soft_oal.dll", "vendor/openal/soft_oal.dll"}, "soft_oal.dll"},
        {Platform::windows, {"vendor/openal/soft_oal.dll"}, "vendor/openal/soft_oal.dll"},
        {Platform::windows, {}, "vendor/openal/soft_oal.dll"},
        {Platform::mac, {"libopenal.dylib"}, "libopenal.dylib"},
        {Platform::mac, {}, "vendor/openal-mac/libopenal.dylib"},
        {Platform::other, {"lib/b/libopenal.so.1", "lib/c/libopenal.so.1"}, "lib/b/libopenal.so.1"},
        {Platform::other, {"soft_oal.dll"}, "lib/a/libopenal.so.1"},
    };
    for (const LibraryCase& c : cases) {
        // The app folder is emptied and made again, so no file from an earlier case affects the
        // next one.
        fs::remove_all(root / "app");
        fs::create_directories(root / "app");
        for (const std::string& file : c.present) touch(root / "app" / file);
        PathSetup s = setup(c.platform, true);
        s.system_library_dirs = {root / "app/lib/a", root / "app/lib/b", root / "app/lib/c"};
        EXPECT_EQ(Paths(s).openal_dll(), root / "app" / c.expected)
            << platform_id(c.platform) << " expecting " << c.expected;
    }
}

// An unfrozen Windows build also looks in its executable's folder, but the tree's own copy comes
// first. Once frozen, the executable's folder is not searched, and with nothing at the root the
// vendor path is returned.
TEST_F(PathsTest, DevelopmentBuildOnWindowsLoadsOpenAlBesideItsExecutables) {
    PathSetup s = setup(Platform::windows, false);
    s.executable_dir = root / "app" / "build-windows";
    touch(s.executable_dir / "soft_oal.dll");
    EXPECT_EQ(Paths(s).openal_dll(), root / "app" / "build-windows" / "soft_oal.dll");
    touch(root / "app" / "soft_oal.dll");  // the tree's own copy comes first
    EXPECT_EQ(Paths(s).openal_dll(), root / "app" / "soft_oal.dll");
    s.frozen = true;  // a packaged program only ever looks in its resource root
    fs::remove(root / "app" / "soft_oal.dll");
    EXPECT_EQ(Paths(s).openal_dll(), root / "app" / "vendor" / "openal" / "soft_oal.dll");
}

// The same Paths object answers differently as folders appear, so hrtf_dir searches at each call.
// Order of preference: resource_root/hrtf, then resource_root/build/hrtf, then the executable
// folder's hrtf. With none present, resource_root/build/hrtf is returned.
TEST_F(PathsTest, HrtfFolderCandidates) {
    PathSetup s = setup(Platform::other, false);
    s.executable_dir = root / "app" / "build-mine";
    Paths paths(s);
    EXPECT_EQ(paths.hrtf_dir(), root / "app" / "build" / "hrtf");  // nothing there yet
    fs::create_directories(root / "app" / "build-mine" / "hrtf");
    EXPECT_EQ(paths.hrtf_dir(), root / "app" / "build-mine" / "hrtf");
    fs::create_directories(root / "app" / "build" / "hrtf");
    EXPECT_EQ(paths.hrtf_dir(), root / "app" / "build" / "hrtf");
    fs::create_directories(root / "app" / "hrtf");
    EXPECT_EQ(paths.hrtf_dir(), root / "app" / "hrtf");
}

// A packaged program ignores root/app/hrtf, which is its executable's folder, and falls back to
// the resource root's build/hrtf although that folder does not exist.
TEST_F(PathsTest, PackagedHrtfFolderIgnoresTheExecutablesFolder) {
    PathSetup s = setup(Platform::windows, true);
    s.resource_root = root / "app" / "unpacked";
    fs::create_directories(root / "app" / "hrtf");
    EXPECT_EQ(Paths(s).hrtf_dir(), root / "app" / "unpacked" / "build" / "hrtf");
}

// The reference bundle's path is returned even while the file is missing. A gamedata copy takes
// over only once it exists.
TEST_F(PathsTest, GameAudioLooksInGamedataThenTheReferenceBundle) {
    Paths paths(setup(Platform::other, false));
    const fs::path bundle = root / "app" / "reference" / "Payload" / "Moravel.app";
    EXPECT_EQ(paths.game_audio("mv1", "a.m4a"), bundle / "mv1" / "a.m4a");
    touch(bundle / "mv1" / "a.m4a");
    EXPECT_EQ(paths.game_audio("mv1", "a.m4a"), bundle / "mv1" / "a.m4a");
    touch(root / "app" / "gamedata" / "mv1" / "a.m4a");
    EXPECT_EQ(paths.game_audio("mv1", "a.m4a"), root / "app" / "gamedata" / "mv1" / "a.m4a");
}

// The gamedata folder becomes the data folder only when it has an Exports subfolder.
TEST_F(PathsTest, GameDataIsGamedataOnlyWhenItHoldsTheExports) {
    Paths paths(setup(Platform::other, false));
    const fs::path plain = root / "app" / "gamedata";
    const fs::path bundle = root / "app" / "reference" / "Payload" / "Moravel.app";
    EXPECT_EQ(paths.game_data_dir(), bundle);
    // Audio alone does not make a data tree: the levels are what is played.
    touch(plain / "mv1" / "a.m4a");
    EXPECT_EQ(paths.game_data_dir(), bundle);
    fs::create_directories(plain / "Exports");
    EXPECT_EQ(paths.game_data_dir(), plain);
}

// The comparison goes by whole components after normalising: /a/bc is not below /a/b, a trailing
// slash makes no difference, and /a/b/../b/c counts as below /a/b.
TEST(PathsComparison, SameOrBelow) {
    EXPECT_TRUE(is_same_or_below("/a/b/c", "/a/b"));
    EXPECT_TRUE(is_same_or_below("/a/b", "/a/b"));
    EXPECT_TRUE(is_same_or_below("/a/b", "/a/b/"));
    EXPECT_FALSE(is_same_or_below("/a/bc", "/a/b"));
    EXPECT_FALSE(is_same_or_below("/a", "/a/b"));
    EXPECT_TRUE(is_same_or_below("/a/b/../b/c", "/a/b"));
}

// Uses the real process settings from the build: FROZEN, and the folders MORAVEL_SOURCE_DIR and
// MORAVEL_BUILD_DIR. The final check also needs OpenAL Soft installed on the machine running the
// test.
TEST(ProcessPaths, DevelopmentBuildUsesTheSourceTree) {
    ASSERT_FALSE(FROZEN);
    EXPECT_FALSE(frozen());
    EXPECT_EQ(resource_root(), fs::path(MORAVEL_SOURCE_DIR));
    EXPECT_FALSE(running_from_throwaway());
    EXPECT_EQ(writable_root(), fs::path(MORAVEL_SOURCE_DIR));
    EXPECT_EQ(paths().setup().executable_dir.filename(), fs::path(MORAVEL_BUILD_DIR).filename());
    // The system's own OpenAL Soft is found on this machine.
    EXPECT_TRUE(fs::exists(openal_dll())) << openal_dll();
}

}  // namespace
}  // namespace moravel
