// Linux and macOS: dlopen, with the library's symbols kept to itself.
#include <dlfcn.h>

#include "util/dynamic_library.h"
#include "util/host.h"

namespace moravel {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path, ImportSearch) {
    // RTLD_NOW resolves every symbol at load time, so a missing import fails here and not at a
    // first call; RTLD_LOCAL keeps this library's symbols out of the global set that later loads
    // search.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw LibraryLoadError(path, reason != nullptr ? reason : "unknown error");
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr && !keep_) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void add_library_search_folder(const std::filesystem::path& folder) {
    // Linux has no run-time list to extend, so only macOS acts.
    if constexpr (MAC) {
        set_env("DYLD_FALLBACK_LIBRARY_PATH",
                dyld_fallback_value(get_env("DYLD_FALLBACK_LIBRARY_PATH"), folder.string()));
    }
}

}  // namespace moravel
