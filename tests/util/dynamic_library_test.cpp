// Shared libraries loaded through the system's own loader: the OpenAL Soft the game loads, a
// library of ours that counts its calls (so it tells whether the loader kept it or dropped it), and
// files that are missing or are no library.
#include "util/dynamic_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "support/temp_dir.h"
#include "util/host.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

using Count = int (*)();

TEST(DynamicLibrary, FindsTheEntryPointsOfTheGamesOpenAlSoft) {
    const DynamicLibrary library(openal_dll(), ImportSearch::beside_library);
    EXPECT_NE(library.symbol("alcOpenDevice"), nullptr);
    EXPECT_NE(library.function<void* (*)(const char*)>("alGetProcAddress"), nullptr);
    EXPECT_EQ(library.symbol("alNoSuchEntryPoint"), nullptr);
}

TEST(DynamicLibrary, FileThatCannotBeLoadedIsNamedWithTheSystemsReason) {
    const test::TempDir folder;
    const fs::path not_a_library = folder.path() / "not a library.dll";
    std::ofstream(not_a_library) << "text, not code";
    for (const fs::path& path : {folder.path() / "missing.dll", not_a_library}) {
        SCOPED_TRACE(path.string());
        for (ImportSearch imports : {ImportSearch::standard, ImportSearch::beside_library}) {
            try {
                DynamicLibrary library(path, imports);
                FAIL() << "loaded";
            } catch (const LibraryLoadError& error) {
                EXPECT_FALSE(error.reason.empty());
                if constexpr (WINDOWS) {
                    EXPECT_EQ(error.reason.rfind("error ", 0), 0u);
                }
                EXPECT_EQ(std::string(error.what()),
                          "could not load " + path.string() + ": " + error.reason);
            }
        }
    }
}

// Counts once through `first`, lets `first` go, and counts again through a second load: the count
// starts again when the library went, and goes on when it stayed.
bool stayed_loaded(DynamicLibrary first) {
    const int before = first.function<Count>("library_fixture_calls")();
    { DynamicLibrary gone = std::move(first); }
    const DynamicLibrary again(LIBRARY_FIXTURE);
    return again.function<Count>("library_fixture_calls")() == before + 1;
}

// A kept library stays for the rest of the process, so the half that expects it to go comes first.
TEST(DynamicLibrary, TheLibraryGoesWithItsLastOwnerUnlessKept) {
    EXPECT_FALSE(stayed_loaded(DynamicLibrary(LIBRARY_FIXTURE)));
    DynamicLibrary kept(LIBRARY_FIXTURE);
    kept.keep_loaded();
    EXPECT_TRUE(stayed_loaded(std::move(kept)));
}

TEST(DynamicLibrary, AMovedFromObjectHoldsNothingAndUnloadsNothing) {
    DynamicLibrary first(LIBRARY_FIXTURE);
    DynamicLibrary second = std::move(first);
    EXPECT_EQ(first.symbol("library_fixture_calls"), nullptr);
    const auto count = second.function<Count>("library_fixture_calls");
    ASSERT_NE(count, nullptr);
    const int before = count();
    // Assigned over, `third` lets its own library go and takes the fixture.
    DynamicLibrary third(openal_dll());
    third = std::move(second);
    { DynamicLibrary emptied = std::move(first); }
    EXPECT_EQ(third.function<Count>("library_fixture_calls")(), before + 1);
}

// Only macOS's loader is told of a folder through the environment.
TEST(DynamicLibrary, SearchFolderJoinsTheDyldFallbackPathOnMacOnly) {
    const fs::path folder = fs::path("/Applications") / "Moravel.app" / "Contents" / "Resources";
    const std::optional<std::string> before = get_env("DYLD_FALLBACK_LIBRARY_PATH");
    add_library_search_folder(folder);
    add_library_search_folder(folder);
    const std::optional<std::string> after = get_env("DYLD_FALLBACK_LIBRARY_PATH");
    if constexpr (MAC) {
        EXPECT_EQ(after, dyld_fallback_value(before, folder.string()));
    } else {
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace moravel
