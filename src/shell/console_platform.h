// What the console reporter needs from the system, each system's own (console_posix.cpp,
// console_windows.cpp); stream_present in console.h is theirs too.
#pragma once

#include <ctime>

namespace moravel::console_platform {

// Keeps a console pipe whose reader went away from ending the process at the next line written
// to it, unless the process was told otherwise before.
void survive_closed_pipes();

// `when` in the local time zone; false when the system cannot say.
bool local_time(std::time_t when, std::tm& local);

}  // namespace moravel::console_platform
