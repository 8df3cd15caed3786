#include "util/path_compare.h"

namespace moravel {

// Other systems spell each file one way, and compare it as spelled (util/path_compare_windows.cpp
// is Windows' form).
#if !defined(_WIN32)
std::filesystem::path comparable_path(const std::filesystem::path& path) {
    return path;
}
#endif

}  // namespace moravel
