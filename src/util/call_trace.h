// Chains of calls for failure reports. On Linux every thrown exception has the chain of calls
// at its throw recorded (the runtime's throw entry point is wrapped), so a report written long
// after the stack has unwound still names where the failure happened. Elsewhere nothing is
// recorded and reports carry the type and message only. Frames are printed innermost last.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace moravel {

// The frames recorded when the exception being handled was thrown, innermost last, each as
// "function in module" (demangled); empty when none was recorded for it.
std::vector<std::string> thrown_trace(const std::exception_ptr& failure);

// The exception's dynamic type, demangled ("std::runtime_error"); "unknown" when not known.
std::string exception_type_name(const std::exception_ptr& failure);

// One raw frame line of backtrace_symbols ("module(symbol+0x1f) [0x...]") made readable.
std::string readable_frame(const std::string& raw);

}  // namespace moravel
