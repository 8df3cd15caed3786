/*
 * Checks the host module in two halves. Functions that take a Platform are checked for all four
 * platforms on any build, from one table. The rest run against the real machine: this build's
 * constants, the unported warning, environment variables, the executable's path, the account home,
 * the system library folders and resident memory. The environment test sets and clears its own
 * variable, so nothing leaks into later tests.
 */
#include "util/host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct PlatformCase {
    Platform platform;
    std::string id;
    std::string port;
    std::string quit;
    // Expected speech backends in order; the whole vector is compared, so both order and count
    // matter.
    std::vector<std::string> speech;
    std::string openal;
};

TEST(Host, FactsPerPlatform) {
    const std::vector<PlatformCase> cases = {
        {Platform::windows,
         "windows",
         "Windows",
         "Alt+F4",
         {"nvda", "nvda-rpc", "jaws", "zdsr", "uia", "sapi", "null"},
         "soft_oal.dll"},
        {Platform::mac, "mac", "Mac", "Cmd+Q", {"voiceover", "null"}, "libopenal.dylib"},
        {Platform::linux_desktop,
         "linux",
         "Linux",
         "Alt+F4",
         {"speechd", "null"},
         "libopenal.so.1"},
        {Platform::other, "other", "Other", "Cmd+Q", {"speechd", "null"}, "libopenal.so.1"},
    };
    // SCOPED_TRACE tags each failure with the platform id it came from.
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(platform_id(c.platform), c.id);
        EXPECT_EQ(port_name(c.platform), c.port);
        EXPECT_EQ(quit_hint(c.platform), c.quit);
        EXPECT_EQ(speech_backend_order(c.platform), c.speech);
        EXPECT_EQ(openal_library_name(c.platform), c.openal);
    }
}

TEST(Host, ThisBuildKnowsItsPlatform) {
    // The suite expects to be built for Windows or Linux; any non-Windows build is checked as
    // Linux.
    EXPECT_FALSE(MAC);
    if constexpr (WINDOWS) {
        EXPECT_EQ(std::string(PLATFORM), "windows");
        EXPECT_EQ(std::string(PORT_NAME), "Windows");
        EXPECT_EQ(os_identifier(), "win32");
    } else {
        EXPECT_EQ(std::string(PLATFORM), "linux");
        EXPECT_EQ(std::string(PORT_NAME), "Linux");
        EXPECT_EQ(os_identifier(), "linux");
    }
}

// Linux is a port: the warning is for systems the game was not ported to, and never says
// anything here.
TEST(Host, OnlyAnUnportedSystemIsWarned) {
    EXPECT_EQ(unported_warning("freebsd"),
              "moravel has not been ported to 'freebsd'; some features will quietly do nothing.");
    std::ostringstream err;
    // On this build the system is a port, so warn_if_unported returns false and writes nothing at
    // all to the stream.
    EXPECT_FALSE(warn_if_unported(err));
    EXPECT_EQ(err.str(), "");
}

TEST(Host, EnvironmentTellsUnsetFromEmpty) {
    const std::string name = "MORAVEL_HOST_TEST_VARIABLE";
    // get_env tells unset (nullopt) from set-but-empty (""), and a non-ASCII value with spaces and
    // a slash comes back unchanged.
    unset_env(name);
    EXPECT_FALSE(get_env(name).has_value());
    set_env(name, "");
    EXPECT_EQ(get_env(name), std::optional<std::string>(""));
    set_env(name, "a b/ç");
    EXPECT_EQ(get_env(name), std::optional<std::string>("a b/ç"));
    unset_env(name);
    EXPECT_FALSE(get_env(name).has_value());
}

TEST(Host, ExecutableIsThisTestProgram) {
    const fs::path exe = executable_path();
    // The stem is compared so that an .exe extension on Windows does not matter.
    EXPECT_EQ(exe.stem(), "util_host_test");
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(fs::exists(exe));
}

TEST(Host, AccountHomeExists) {
    const fs::path home = account_home();
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(fs::is_directory(home)) << home;
}

TEST(Host, SystemLibraryFoldersHoldThePlatformsOpenAl) {
    bool found = false;
    for (const fs::path& folder : system_library_dirs()) {
        // Uses the library name the table gives Platform::other; one matching folder is enough.
        found = found || fs::exists(folder / openal_library_name(Platform::other));
    }
    EXPECT_TRUE(found);
}

// The simulator's statistics report this; a block of memory written page by page must show in it.
TEST(Host, ResidentMemoryGrowsWithMemoryWritten) {
    const std::optional<long long> before = resident_memory_kb();
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(*before, 0);
    // 64 << 20 is 67,108,864 bytes; with one byte written per 4096-byte page, that is 16,384 pages
    // forced into memory.
    constexpr std::size_t SIZE = 64 << 20;
    constexpr std::size_t PAGE = 4096;
    std::vector<char> block(SIZE);
    for (std::size_t i = 0; i < SIZE; i += PAGE) block[i] = 1;
    const std::optional<long long> after = resident_memory_kb();
    long long written = 0;
    // Summing the bytes after the second measurement uses the block; the sum must equal the page
    // count, 16,384.
    for (std::size_t i = 0; i < SIZE; i += PAGE) written += block[i];
    EXPECT_EQ(written, static_cast<long long>(SIZE / PAGE));
    ASSERT_TRUE(after.has_value());
    // At least 32 * 1024 kB, half the block, must show as growth, leaving room for pages the
    // system counts differently.
    EXPECT_GE(*after - *before, 32 * 1024) << *before << " kB before, " << *after << " kB after";
}

}  // namespace
}  // namespace moravel
