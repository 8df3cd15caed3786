// Windows: a stream counts when the C runtime's descriptor has a system handle behind it (-2 is a
// standard stream with nothing behind it, as in a program started without a console). A write to
// a closed pipe fails without a signal.
#include <io.h>

#include <cstdio>

#include "shell/console.h"
#include "shell/console_platform.h"

namespace moravel {

bool stream_present(std::FILE* stream) {
    if (stream == nullptr) return false;
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) != -1 && _get_osfhandle(descriptor) != -2;
}

void console_platform::survive_closed_pipes() {}

bool console_platform::local_time(std::time_t when, std::tm& local) {
    return localtime_s(&local, &when) == 0;
}

}  // namespace moravel
