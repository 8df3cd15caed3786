#include "util/host.h"

#include <cstdlib>
#include <ostream>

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

}  // namespace moravel
