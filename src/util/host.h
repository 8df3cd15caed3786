// What the program knows about the system it runs on: the platform's identity, the facts that
// follow from it (the console name, the quit shortcut, the speech-backend order, library names)
// and the process's environment. Shared code asks here instead of testing the platform itself;
// what has to be written differently for each system lives in files named for it
// (host_posix.cpp, host_windows.cpp here; docs/platforms.md lists them all).
// The facts are fixed when the program is built; functions that take a Platform let the other
// platforms' answers be asked for (and tested) anywhere.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

// Linux desktops are a port of their own; `other` is any system the game was not ported to.
enum class Platform { windows, mac, linux_desktop, other };

constexpr Platform current_platform() {
#if defined(_WIN32)
    return Platform::windows;
#elif defined(__APPLE__)
    return Platform::mac;
#elif defined(__linux__)
    return Platform::linux_desktop;
#else
    return Platform::other;
#endif
}

// "windows", "mac", "linux" or "other".
constexpr std::string_view platform_id(Platform platform) {
    switch (platform) {
        case Platform::windows:
            return "windows";
        case Platform::mac:
            return "mac";
        case Platform::linux_desktop:
            return "linux";
        default:
            return "other";
    }
}

// The name in the console banner: "Windows", "Mac", "Linux" or "Other".
constexpr std::string_view port_name(Platform platform) {
    switch (platform) {
        case Platform::windows:
            return "Windows";
        case Platform::mac:
            return "Mac";
        case Platform::linux_desktop:
            return "Linux";
        default:
            return "Other";
    }
}

inline constexpr Platform HOST_PLATFORM = current_platform();
inline constexpr bool WINDOWS = HOST_PLATFORM == Platform::windows;
inline constexpr bool MAC = HOST_PLATFORM == Platform::mac;
inline constexpr std::string_view PLATFORM = platform_id(HOST_PLATFORM);
inline constexpr std::string_view PORT_NAME = port_name(HOST_PLATFORM);

// True for the packaged distribution, false when running from the development tree. A packaging
// build defines MORAVEL_PACKAGED; the development build does not.
#if defined(MORAVEL_PACKAGED)
inline constexpr bool FROZEN = true;
#else
inline constexpr bool FROZEN = false;
#endif

// The system shortcut that closes the program window: "Alt+F4" on Windows and Linux desktops,
// "Cmd+Q" otherwise.
std::string_view quit_hint(Platform platform = HOST_PLATFORM);

// The screen-reader backends to try, best first: "nvda", "nvda-rpc", "jaws", "zdsr", "uia", "sapi",
// "null" on Windows; "voiceover", "null" on macOS; "speechd" (speech-dispatcher), "null" elsewhere.
std::vector<std::string> speech_backend_order(Platform platform = HOST_PLATFORM);

// The file name of the OpenAL Soft library on the platform.
std::string_view openal_library_name(Platform platform = HOST_PLATFORM);

// Where the system keeps its shared libraries, searched for the platform's own OpenAL Soft on
// systems the game does not ship one for; the multi-architecture folder comes first.
std::vector<std::filesystem::path> system_library_dirs();

// The operating system's identifier as builds name it: "linux", "darwin", "win32", "freebsd", …
std::string_view os_identifier();

// The start-up warning for a system the game was not ported to.
std::string unported_warning(std::string_view os);

// Writes unported_warning(os_identifier()) and a line ending to `err` the first time it is called
// on a platform other than Windows and macOS; true when it wrote.
bool warn_if_unported(std::ostream& err);

// The process environment. An unset variable is absent; an empty one is the empty text.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The operating system's identifier of this process.
long process_id();

// Renames `from` over `to` in one step, replacing `to` when it exists, as POSIX rename does
// (the C runtime's rename on Windows refuses an existing target). 0 on success; otherwise -1
// with errno set.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a new folder named `prefix` followed by six random characters inside `parent`, which
// nobody else can have created at the same time; throws std::filesystem::filesystem_error.
std::filesystem::path make_unique_folder(const std::filesystem::path& parent,
                                         std::string_view prefix);

// The running executable's file, symbolic links resolved; empty when the system cannot say.
std::filesystem::path executable_path();

// The account's home folder from the user database, regardless of HOME; empty when unknown.
std::filesystem::path account_home();

// The memory this process holds in RAM, in kB: the working set on Windows, the resident set from
// the kernel's per-process status on Linux; absent where the system does not say.
std::optional<long long> resident_memory_kb();

}  // namespace moravel
