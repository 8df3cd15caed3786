// Linux and macOS: descriptors asked with fcntl, SIGPIPE, the reentrant localtime.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "shell/console.h"
#include "shell/console_platform.h"

namespace moravel {

bool stream_present(std::FILE* stream) {
    if (stream == nullptr) return false;
    const int descriptor = fileno(stream);
    return descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1;
}

void console_platform::survive_closed_pipes() {
    // A handler or an ignore set by whoever started the process is theirs to keep.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        signal(SIGPIPE, SIG_IGN);
    }
}

bool console_platform::local_time(std::time_t when, std::tm& local) {
    return localtime_r(&when, &local) != nullptr;
}

}  // namespace moravel
