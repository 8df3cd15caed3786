// The fatal signals every system's crash handlers name (crash_signals_posix.cpp,
// crash_signals_windows.cpp), and what each handler needs from the other half.
#pragma once

#include <csignal>

namespace moravel::crash_signals {

struct FatalSignal {
    int number;
    const char* name;
};

// Every signal that ends a process with a crash-log entry where the system has it (Windows knows
// no SIGBUS; there only SIGABRT is caught, structured exceptions stand for the others).
inline constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
#if defined(SIGBUS)
    {SIGBUS, "SIGBUS"},
#endif
};

// "SIGSEGV" and the rest; "unknown" for a signal not listed. Safe inside a signal handler.
inline const char* signal_name(int number) {
    for (const FatalSignal& fatal : FATAL_SIGNALS) {
        if (fatal.number == number) return fatal.name;
    }
    return "unknown";
}

}  // namespace moravel::crash_signals
