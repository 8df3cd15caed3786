#include "util/crash_signals.h"

#include <csignal>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#else
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define MORAVEL_HAVE_BACKTRACE 1
#endif
#endif

namespace moravel {

namespace {

struct FatalSignal {
    int number;
    const char* name;
};

constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
#if !defined(_WIN32)
    {SIGBUS, "SIGBUS"},
#endif
};

const char* signal_name(int number) {
    for (const FatalSignal& fatal : FATAL_SIGNALS) {
        if (fatal.number == number) return fatal.name;
    }
    return "unknown";
}

}  // namespace

std::string fatal_signal_line(int signal_number) {
    return "Fatal signal " + std::to_string(signal_number) + " (" + signal_name(signal_number) +
           ")";
}

#if defined(_WIN32)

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

#else

namespace {

// Everything the handler needs, prepared before any signal: it only formats into fixed buffers
// and writes with open/write, which are safe inside a signal handler.
char log_path[4096];
long utc_offset_seconds = 0;
bool handlers_installed = false;
alignas(16) char alternate_stack[64 * 1024];

void write_text(int descriptor, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(descriptor, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Writes the unsigned number with at least `width` digits into `out`; returns the end.
char* put_number(char* out, long value, int width) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 24);
    while (count < width) digits[count++] = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// "--- YYYY-MM-DD HH:MM:SS" for the local time now, from the offset taken at installation
// (localtime itself may not be called here).
void format_stamp(char* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long seconds = static_cast<long>(now.tv_sec) + utc_offset_seconds;
    long days = seconds / 86400;
    long in_day = seconds % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long day_of_era = days - era * 146097;
    const long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long month_index = (5 * day_of_year + 2) / 153;
    const long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long month = month_index < 10 ? month_index + 3 : month_index - 9;
    const long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char* p = out;
    for (const char* head = "--- "; *head != '\0'; ++head) *p++ = *head;
    p = put_number(p, year, 4);
    *p++ = '-';
    p = put_number(p, month, 2);
    *p++ = '-';
    p = put_number(p, day, 2);
    *p++ = ' ';
    p = put_number(p, in_day / 3600, 2);
    *p++ = ':';
    p = put_number(p, in_day / 60 % 60, 2);
    *p++ = ':';
    p = put_number(p, in_day % 60, 2);
    *p++ = '\n';
    *p = '\0';
}

void write_entry(int descriptor, int number) {
    char stamp[64];
    format_stamp(stamp);
    write_text(descriptor, stamp);
    char line[64] = "Fatal signal ";
    char* p = put_number(line + std::strlen(line), number, 1);
    *p = '\0';
    write_text(descriptor, line);
    write_text(descriptor, " (");
    write_text(descriptor, signal_name(number));
    write_text(descriptor, ")\nChain of calls, innermost first:\n");
#if defined(MORAVEL_HAVE_BACKTRACE)
    void* frames[64];
    const int depth = backtrace(frames, 64);
    backtrace_symbols_fd(frames, depth, descriptor);
#endif
    write_text(descriptor, "\n");
}

void on_fatal_signal(int number) {
    write_text(STDERR_FILENO, "moravel: ");
    write_text(STDERR_FILENO, signal_name(number));
    write_text(STDERR_FILENO, ", the details are in the crash log\n");
    if (log_path[0] != '\0') {
        const int descriptor = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            write_entry(descriptor, number);
            close(descriptor);
        }
    }
    // The default action ends the process as the signal would have: the same status, a core.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

void install_crash_handlers(const std::filesystem::path& log) {
    const std::string text = log.string();
    if (text.size() < sizeof log_path) {
        std::memcpy(log_path, text.c_str(), text.size() + 1);
    } else {
        log_path[0] = '\0';
    }
    if (!log.empty() && log.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(log.parent_path(), ignored);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) utc_offset_seconds = local.tm_gmtoff;
    if (handlers_installed) return;
#if defined(MORAVEL_HAVE_BACKTRACE)
    // The first backtrace loads the unwinder, which must not happen inside a handler.
    void* warm[2];
    backtrace(warm, 2);
#endif
    // A stack overflow leaves no stack for the handler: give it one of its own.
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const FatalSignal& fatal : FATAL_SIGNALS) sigaction(fatal.number, &action, nullptr);
    handlers_installed = true;
}

#endif

}  // namespace moravel
