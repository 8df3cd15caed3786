// The crash handlers of Linux and macOS: the fatal signals.
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define MORAVEL_HAVE_BACKTRACE 1
#endif

#include <csignal>
#include <cstring>
#include <ctime>

#include "util/crash_signals.h"
#include "util/crash_signals_platform.h"

namespace moravel {

using crash_signals::FATAL_SIGNALS;
using crash_signals::FatalSignal;
using crash_signals::signal_name;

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

}  // namespace moravel
