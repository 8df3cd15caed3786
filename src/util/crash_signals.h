// The last word of a process that dies of a fatal signal (segmentation fault, abort, bus error,
// illegal instruction, arithmetic fault): an entry in the crash log naming the signal, with the
// raw chain of calls, written with what is safe inside a signal handler. The process then ends
// as the signal's default action would have ended it, so its exit status still tells.
#pragma once

#include <filesystem>
#include <string>

namespace moravel {

// Installs the handlers (again: the latest log wins). An empty `log` writes only to standard
// error. The path is copied now; nothing is allocated when a signal arrives.
void install_crash_handlers(const std::filesystem::path& log);

// The first lines of a signal's entry: "Fatal signal <number> (<name>)", e.g. SIGSEGV.
std::string fatal_signal_line(int signal_number);

}  // namespace moravel
