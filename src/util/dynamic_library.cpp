/*
 * Builds the load error's message, passes a loaded library's handle between objects on move for
 * the per-platform loaders, and merges a folder into a colon-separated search list.
 */
#include "util/dynamic_library.h"

#include <sstream>
#include <utility>

namespace moravel {

namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

LibraryLoadError::LibraryLoadError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("could not load " + utf8(path) + ": " + reason), reason(reason) {}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), keep_(other.keep_) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The old contents move into a local whose destructor frees this object's library unless
        // kept, and exchange leaves the source's handle null so the source frees nothing.
        DynamicLibrary gone(std::move(*this));
        handle_ = std::exchange(other.handle_, nullptr);
        keep_ = other.keep_;
    }
    return *this;
}

std::string dyld_fallback_value(const std::optional<std::string>& current, const std::string& dir) {
    if (!current || current->empty()) return dir;
    std::istringstream entries(*current);
    for (std::string entry; std::getline(entries, entry, ':');) {
        if (entry == dir) return *current;
    }
    // For example, current "/a:/b" with dir "/c" gives "/c:/a:/b", and with dir "/b" the value is
    // returned unchanged.
    return dir + ":" + *current;
}

}  // namespace moravel
