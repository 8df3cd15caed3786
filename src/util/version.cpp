/*
 * Gives the build-time MORAVEL_VERSION, or "unknown" when none is defined, and prefixes a
 * program's name to it.
 */
#include "util/version.h"

namespace moravel {

std::string_view program_version() {
#if defined(MORAVEL_VERSION)
    return MORAVEL_VERSION;
#else
    return "unknown";
#endif
}

std::string version_line(std::string_view program) {
    return std::string(program) + " " + std::string(program_version());
}

}  // namespace moravel
