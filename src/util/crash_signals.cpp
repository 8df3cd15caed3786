/*
 * Formats a signal's first entry line; a signal that is not listed is named "unknown".
 */
#include "util/crash_signals.h"

#include "util/crash_signals_platform.h"

namespace moravel {

std::string fatal_signal_line(int signal_number) {
    return "Fatal signal " + std::to_string(signal_number) + " (" +
           crash_signals::signal_name(signal_number) + ")";
}

}  // namespace moravel
