// Windows: LoadLibraryW, or LoadLibraryExW with the search flags that make a library's own folder
// and the added folders count for what it imports.
#include <windows.h>

#include <string>

#include "util/dynamic_library.h"

namespace moravel {

namespace {

HMODULE load(const std::filesystem::path& path, ImportSearch imports) {
    const std::wstring wide = path.wstring();
    if (imports == ImportSearch::standard) return LoadLibraryW(wide.c_str());
    // The plain LoadLibraryW would look for its imports beside the executable and in PATH only.
    HMODULE library = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A Windows 7 without the update that brought those flags.
        library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return library;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path, ImportSearch imports) {
    handle_ = reinterpret_cast<void*>(load(path, imports));
    if (handle_ == nullptr) {
        throw LibraryLoadError(path, "error " + std::to_string(GetLastError()));
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr && !keep_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void add_library_search_folder(const std::filesystem::path& folder) {
    // A failure leaves the default search order, which may still find them.
    AddDllDirectory(folder.wstring().c_str());
}

}  // namespace moravel
