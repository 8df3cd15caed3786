// Windows' crash handlers: structured exceptions and abort().
#include <windows.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "util/crash_signals.h"
#include "util/crash_signals_platform.h"

namespace moravel {

using crash_signals::signal_name;

namespace {

// Windows ends a process that meets an unhandled structured exception (an access violation, an
// illegal instruction, a stack overflow) through the filter below, and one that calls abort()
// through the C runtime's SIGABRT. Both write with the Win32 file calls into a fixed buffer: the
// heap may be what broke.
wchar_t log_path[MAX_PATH + 1];
bool handlers_installed = false;

void append(char* buffer, size_t size, const char* format, ...) {
    const size_t used = std::strlen(buffer);
    if (used + 1 >= size) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer + used, size - used, format, arguments);
    va_end(arguments);
}

// "module+0xOFFSET" for a code address, which addr2line turns into a place in the source.
void append_place(char* buffer, size_t size, const void* address) {
    HMODULE module = nullptr;
    wchar_t wide[MAX_PATH];
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameW(module, wide, MAX_PATH) > 0) {
        const wchar_t* base = wide;
        for (const wchar_t* p = wide; *p != 0; ++p) {
            if (*p == L'\\' || *p == L'/') base = p + 1;
        }
        WideCharToMultiByte(CP_UTF8, 0, base, -1, name, sizeof name, nullptr, nullptr);
    }
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
    append(buffer, size, "  %s+0x%llx\n", name, static_cast<unsigned long long>(offset));
}

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_IN_PAGE_ERROR:
            return "page could not be read in";
        default:
            return "structured exception";
    }
}

void write_entry(const char* headline, const void* address) {
    char entry[8192] = "";
    SYSTEMTIME now{};
    GetLocalTime(&now);
    append(entry, sizeof entry, "--- %04u-%02u-%02u %02u:%02u:%02u\n%s\n", now.wYear, now.wMonth,
           now.wDay, now.wHour, now.wMinute, now.wSecond, headline);
    if (address != nullptr) {
        append(entry, sizeof entry, "at\n");
        append_place(entry, sizeof entry, address);
    }
    append(entry, sizeof entry, "Chain of calls, innermost first:\n");
    void* frames[48];
    const USHORT depth = RtlCaptureStackBackTrace(1, 48, frames, nullptr);
    for (USHORT i = 0; i < depth; ++i) append_place(entry, sizeof entry, frames[i]);
    append(entry, sizeof entry, "\n");

    DWORD written = 0;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    char notice[256] = "";
    append(notice, sizeof notice, "moravel: %s, the details are in the crash log\n", headline);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        WriteFile(error, notice, static_cast<DWORD>(std::strlen(notice)), &written, nullptr);
    }
    if (log_path[0] == 0) return;
    HANDLE file = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, entry, static_cast<DWORD>(std::strlen(entry)), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    char headline[128] = "";
    append(headline, sizeof headline, "Unhandled exception 0x%08lX (%s)",
           static_cast<unsigned long>(record->ExceptionCode),
           exception_name(record->ExceptionCode));
    write_entry(headline, record->ExceptionAddress);
    // The process ends with the exception's code as its exit status, which is a failure.
    return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort(int number) {
    char headline[64] = "";
    append(headline, sizeof headline, "Fatal signal %d (%s)", number, signal_name(number));
    write_entry(headline, nullptr);
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

void install_crash_handlers(const std::filesystem::path& log) {
    const std::wstring text = log.wstring();
    if (text.size() < MAX_PATH) {
        std::wmemcpy(log_path, text.c_str(), text.size() + 1);
    } else {
        log_path[0] = 0;
    }
    if (!log.empty() && log.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(log.parent_path(), ignored);
    }
    if (handlers_installed) return;
    // The filter of a stack overflow runs on what is left of the stack: keep some for it.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(on_unhandled_exception);
    signal(SIGABRT, on_abort);
    handlers_installed = true;
}

}  // namespace moravel
