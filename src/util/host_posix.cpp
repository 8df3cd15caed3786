// Linux and macOS: the process's environment, files and account through POSIX, the running
// program's file from the kernel (/proc) or from dyld.
#include <pwd.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/host.h"

namespace moravel {

namespace fs = std::filesystem;

void set_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) {
    ::unsetenv(name.c_str());
}

long process_id() {
    return static_cast<long>(::getpid());
}

fs::path executable_path() {
    std::error_code error;
#if defined(__APPLE__)
    uint32_t size = 0;
    // A first call with a zero size fails and writes the size needed, including the terminating
    // null, into size; the second call fills the buffer.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    // The path is built from c_str, so it stops at the first null and not at the buffer's end.
    fs::path path(buffer.c_str());
#else
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
#endif
    // weakly_canonical resolves symbolic links and dot segments; when it fails, the unresolved
    // path is returned instead of nothing.
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

int replace_file(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str());
}

fs::path make_unique_folder(const fs::path& parent, std::string_view prefix) {
    // mkdtemp replaces the six X's in place with characters that form a new name, then creates
    // that folder readable only by its owner.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a folder", parent,
                                   std::error_code(errno, std::generic_category()));
    }
    return fs::path(pattern);
}

fs::path account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, and then 16384 bytes is used.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // The account is looked up by user id, so HOME has no say; a missing entry or a null folder
    // gives an empty path.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return fs::path(found->pw_dir);
}

std::optional<long long> resident_memory_kb() {
    // Linux's per-process status; macOS has no /proc, and so no answer.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("VmRSS:")) continue;
        // The number follows the six-character label: "VmRSS:    12345 kB" gives 12345, and the
        // unit word is never read.
        std::istringstream fields(line.substr(6));
        long long kb = 0;
        if (fields >> kb) return kb;
    }
    return std::nullopt;
}

}  // namespace moravel
