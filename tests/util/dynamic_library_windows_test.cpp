// Windows' import search against two libraries of ours, one importing the other, copied into
// folders of their own away from the executable and PATH: ImportSearch::beside_library finds an
// import beside the library and in the folders added for it, the plain LoadLibraryW order does
// not. This is how OpenAL Soft and what ships beside it are found.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "util/dynamic_library.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path LIBRARY = IMPORT_FIXTURE;
const fs::path DEPENDENCY = IMPORT_FIXTURE_DEPENDENCY;

int answer(const DynamicLibrary& library) {
    const auto function = library.function<int (*)()>("import_fixture_answer");
    return function != nullptr ? function() : -1;
}

std::string load_failure(const fs::path& path, ImportSearch imports) {
    try {
        DynamicLibrary library(path, imports);
        return "loaded";
    } catch (const LibraryLoadError& error) {
        return error.reason;
    }
}

TEST(DynamicLibraryImports, AnImportBesideTheLibraryIsFoundOnlyWhenAskedFor) {
    const test::TempDir folder;
    fs::copy_file(LIBRARY, folder.path() / LIBRARY.filename());
    fs::copy_file(DEPENDENCY, folder.path() / DEPENDENCY.filename());
    const fs::path path = folder.path() / LIBRARY.filename();
    // ERROR_MOD_NOT_FOUND: the import, not the library, is what the plain order misses.
    EXPECT_EQ(load_failure(path, ImportSearch::standard), "error 126");
    EXPECT_EQ(answer(DynamicLibrary(path, ImportSearch::beside_library)), 43);
}

TEST(DynamicLibraryImports, AnImportInAnAddedFolderIsFound) {
    const test::TempDir library_folder;
    const test::TempDir import_folder;
    fs::copy_file(LIBRARY, library_folder.path() / LIBRARY.filename());
    fs::copy_file(DEPENDENCY, import_folder.path() / DEPENDENCY.filename());
    const fs::path path = library_folder.path() / LIBRARY.filename();
    EXPECT_EQ(load_failure(path, ImportSearch::beside_library), "error 126");
    add_library_search_folder(import_folder.path());
    EXPECT_EQ(answer(DynamicLibrary(path, ImportSearch::beside_library)), 43);
}

}  // namespace
}  // namespace moravel
