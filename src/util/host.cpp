#include "util/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <pwd.h>
#include <unistd.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace moravel {

namespace fs = std::filesystem;

std::string_view quit_hint(Platform platform) {
    // Linux desktops (GNOME, KDE, Xfce and the rest) close a window with Alt+F4, as Windows does.
    return platform == Platform::windows || platform == Platform::linux_desktop ? "Alt+F4"
                                                                                : "Cmd+Q";
}

std::vector<std::string> speech_backend_order(Platform platform) {
    switch (platform) {
        case Platform::windows:
            // The client library a player put beside the game, NVDA reached directly, JAWS,
            // Zhengdu, then the system's readers: UI Automation (Narrator), SAPI's own voice.
            return {"nvda", "nvda-rpc", "jaws", "zdsr", "uia", "sapi", "null"};
        case Platform::mac:
            return {"voiceover", "null"};
        default:
            // NVDA and SAPI exist only on Windows; the Linux screen readers speak through
            // speech-dispatcher.
            return {"speechd", "null"};
    }
}

std::string_view openal_library_name(Platform platform) {
    switch (platform) {
        case Platform::windows:
            return "soft_oal.dll";
        case Platform::mac:
            return "libopenal.dylib";
        default:
            return "libopenal.so.1";
    }
}

std::vector<fs::path> system_library_dirs() {
    std::vector<fs::path> dirs;
#if defined(__x86_64__)
    const char* multiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
    const char* multiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
    const char* multiarch = "i386-linux-gnu";
#elif defined(__arm__)
    const char* multiarch = "arm-linux-gnueabihf";
#else
    const char* multiarch = nullptr;
#endif
    if (multiarch != nullptr) {
        dirs.push_back(fs::path("/usr/lib") / multiarch);
        dirs.push_back(fs::path("/lib") / multiarch);
    }
    if constexpr (sizeof(void*) == 8) dirs.emplace_back("/usr/lib64");
    dirs.emplace_back("/usr/lib");
    dirs.emplace_back("/usr/local/lib");
    return dirs;
}

std::string_view os_identifier() {
#if defined(_WIN32)
    return "win32";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#elif defined(__FreeBSD__)
    return "freebsd";
#elif defined(__OpenBSD__)
    return "openbsd";
#elif defined(__NetBSD__)
    return "netbsd";
#elif defined(__sun)
    return "sunos";
#else
    return "unknown";
#endif
}

std::string unported_warning(std::string_view os) {
    return "moravel has not been ported to '" + std::string(os) +
           "'; some features will quietly do nothing.";
}

bool warn_if_unported(std::ostream& err) {
    static bool warned = false;
    if (HOST_PLATFORM != Platform::other || warned) return false;
    warned = true;
    err << unported_warning(os_identifier()) << '\n' << std::flush;
    return true;
}

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

long process_id() {
#if defined(_WIN32)
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

fs::path executable_path() {
    std::error_code error;
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    buffer.resize(length);
    fs::path path(buffer);
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    fs::path path(buffer.c_str());
#else
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
#endif
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

int replace_file(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
    }
    return -1;
#else
    return std::rename(from.c_str(), to.c_str());
#endif
}

fs::path make_unique_folder(const fs::path& parent, std::string_view prefix) {
#if defined(_WIN32)
    // No mkdtemp here: creating a folder fails when it exists, so a fresh name that could be
    // created is ours alone.
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed() ^ static_cast<unsigned>(process_id()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) name += LETTERS[pick() % (sizeof LETTERS - 1)];
        std::error_code error;
        if (fs::create_directory(parent / name, error)) return parent / name;
        if (error) throw fs::filesystem_error("cannot create a folder", parent / name, error);
    }
    throw fs::filesystem_error("cannot create a folder", parent,
                               std::make_error_code(std::errc::file_exists));
#else
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a folder", parent,
                                   std::error_code(errno, std::generic_category()));
    }
    return fs::path(pattern);
#endif
}

fs::path account_home() {
#if defined(_WIN32)
    auto profile = get_env("USERPROFILE");
    return profile ? fs::path(*profile) : fs::path();
#else
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return fs::path(found->pw_dir);
#endif
}

}  // namespace moravel
