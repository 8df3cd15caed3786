// Shared libraries loaded through the system's own loader: the OpenAL Soft the game loads, the NVDA
// stand-in (whose record of calls lives in the library, so it tells whether the loader kept it or
// dropped it), and files that are missing or are no library.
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

using Calls = const char* (*)();
using Speak = unsigned long (*)(const char16_t*);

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
                if constexpr (WINDOWS) EXPECT_EQ(error.reason.rfind("error ", 0), 0u);
                EXPECT_EQ(std::string(error.what()),
                          "could not load " + path.string() + ": " + error.reason);
            }
        }
    }
}

// The stand-in's record of calls is a variable of the library: a library loaded afresh starts
// with an empty one.
std::string calls_after_reloading(DynamicLibrary first) {
    first.function<Speak>("nvdaController_speakText")(u"kept");
    { DynamicLibrary gone = std::move(first); }
    const DynamicLibrary again(NVDA_CLIENT_FIXTURE);
    const std::string calls = again.function<Calls>("fixture_calls")();
    again.function<void (*)()>("fixture_clear")();
    return calls;
}

TEST(DynamicLibrary, TheLibraryGoesWithTheLastOwnerUnlessKept) {
    EXPECT_EQ(calls_after_reloading(DynamicLibrary(NVDA_CLIENT_FIXTURE)), "");
    DynamicLibrary kept(NVDA_CLIENT_FIXTURE);
    kept.keep_loaded();
    EXPECT_EQ(calls_after_reloading(std::move(kept)), "speak:kept");
}

TEST(DynamicLibrary, AMovedFromObjectHoldsNothingAndUnloadsNothing) {
    DynamicLibrary first(NVDA_CLIENT_FIXTURE);
    first.function<void (*)()>("fixture_clear")();
    DynamicLibrary second = std::move(first);
    EXPECT_EQ(first.symbol("fixture_calls"), nullptr);
    ASSERT_NE(second.symbol("fixture_calls"), nullptr);
    DynamicLibrary third(openal_dll());
    third = std::move(second);
    { DynamicLibrary emptied = std::move(first); }
    third.function<Speak>("nvdaController_speakText")(u"still here");
    EXPECT_STREQ(third.function<Calls>("fixture_calls")(), "speak:still here");
    third.function<void (*)()>("fixture_clear")();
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
