// Windows: the C runtime's environment, the Win32 calls for files and the process, the profile
// folder as the account's home.
#include <windows.h>
//
#include <psapi.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "util/host.h"

namespace moravel {

namespace fs = std::filesystem;

void set_env(const std::string& name, const std::string& value) {
    // _putenv_s changes the C runtime's copy of the environment, which is the copy getenv reads.
    _putenv_s(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) {
    // Given an empty value, _putenv_s removes the variable instead of setting it empty.
    _putenv_s(name.c_str(), "");
}

long process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

fs::path executable_path() {
    std::error_code error;
    // 32768 wide characters covers the longest path Windows allows; length is the count copied,
    // without the null.
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    buffer.resize(length);
    fs::path path(buffer);
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

int replace_file(const fs::path& from, const fs::path& to) {
    // With MOVEFILE_WRITE_THROUGH the call returns only once the move has reached the disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    // Win32 codes map to the nearest errno values so callers can test errno as they would on
    // POSIX; any other failure becomes EIO.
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
}

fs::path make_unique_folder(const fs::path& parent, std::string_view prefix) {
    // No mkdtemp here: creating a folder fails when it exists, so a fresh name that could be
    // created is ours alone.
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    // Mixing the process id into the seed keeps two processes that draw the same random_device
    // value from trying the same names.
    std::mt19937 pick(seed() ^ static_cast<unsigned>(process_id()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        // sizeof LETTERS - 1 leaves out the terminating null, so each of the six characters is one
        // of 36.
        for (int i = 0; i < 6; ++i) name += LETTERS[pick() % (sizeof LETTERS - 1)];
        std::error_code error;
        // create_directory returns false with no error when the name already exists, so the loop
        // draws another name; any other failure throws at once, and after 100 taken names the
        // function gives up with file_exists.
        if (fs::create_directory(parent / name, error)) return parent / name;
        if (error) throw fs::filesystem_error("cannot create a folder", parent / name, error);
    }
    throw fs::filesystem_error("cannot create a folder", parent,
                               std::make_error_code(std::errc::file_exists));
}

fs::path account_home() {
    // The profile folder stands in for the account's home; an unset USERPROFILE gives an empty
    // path.
    auto profile = get_env("USERPROFILE");
    return profile ? fs::path(*profile) : fs::path();
}

std::optional<long long> resident_memory_kb() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return std::nullopt;
    }
    // WorkingSetSize is in bytes, and dividing by 1024 truncates to whole kB.
    return static_cast<long long>(counters.WorkingSetSize / 1024);
}

}  // namespace moravel
