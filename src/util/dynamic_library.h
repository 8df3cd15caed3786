// A shared library loaded at run time by its path, and its entry points found by name: dlopen on
// Linux and macOS (dynamic_library_posix.cpp), LoadLibraryW and LoadLibraryExW on Windows
// (dynamic_library_windows.cpp). The object owns the load: the library goes when it goes, unless
// it was told to keep the library for the rest of the process.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace moravel {

// Where Windows looks for the libraries that a library being loaded imports in turn. Linux and
// macOS have one rule for that (the library's own run path, then the system's) and ignore it.
enum class ImportSearch {
    // The plain LoadLibraryW order: the program's folder, the system folders, the working folder,
    // PATH. Enough for a library that imports only what Windows itself has.
    standard,
    // The library's own folder, the folders given to add_library_search_folder, then the program's
    // and the system's folders (LoadLibraryExW's search flags). For a library shipped with
    // libraries of its own beside it.
    beside_library,
};

// A library that could not be loaded: what() is "could not load PATH: REASON".
class LibraryLoadError : public std::runtime_error {
  public:
    LibraryLoadError(const std::filesystem::path& path, const std::string& reason);
    // The system's words: dlerror's text, or "error N" with Windows' error code.
    const std::string reason;
};

class DynamicLibrary {
  public:
    // Loads the library at `path`; throws LibraryLoadError.
    explicit DynamicLibrary(const std::filesystem::path& path,
                            ImportSearch imports = ImportSearch::standard);
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The address of the exported `name`; null when the library has none.
    void* symbol(const char* name) const;

    // The exported function `name` as the function-pointer type Function; null when absent.
    template <typename Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

    // Leaves the library loaded when this object goes, for callers whose entry points may still
    // be called, or whose library's own clean-up must not run, before the process ends.
    void keep_loaded() { keep_ = true; }

  private:
    void* handle_ = nullptr;
    bool keep_ = false;
};

// Makes `folder` count when libraries loaded with ImportSearch::beside_library look for what they
// import: Windows searches it (AddDllDirectory; a failure leaves the usual order), macOS's loader
// is given it in DYLD_FALLBACK_LIBRARY_PATH; Linux has no such list.
void add_library_search_folder(const std::filesystem::path& folder);

// The value DYLD_FALLBACK_LIBRARY_PATH must take so that libraries in `dir` are found on macOS:
// `dir` put in front of the current value (absent or empty means unset), or the current value
// unchanged when `dir` already is one of its colon-separated entries.
std::string dyld_fallback_value(const std::optional<std::string>& current, const std::string& dir);

}  // namespace moravel
