// The Windows half of the system audio checks: the mono-mix accessibility setting, read from the
// current user's registry hive. Commands are run only to ask macOS's `defaults`, so none is run
// here.
#include <windows.h>

#include "util/sysaudio.h"

namespace moravel {

CommandOutcome run_command(const std::filesystem::path&, const std::vector<std::string>&, double) {
    return {};
}

std::optional<unsigned long long> read_mono_mix_registry_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Multimedia\\Audio", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    unsigned long long value = 0;
    DWORD size = sizeof value;
    LONG status = RegQueryValueExW(key, L"AccessibilityMonoMixState", nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD narrow = 0;
        CopyMemory(&narrow, &value, sizeof narrow);
        return narrow;
    }
    if (type == REG_QWORD && size == sizeof value) return value;
    return std::nullopt;
}

}  // namespace moravel
