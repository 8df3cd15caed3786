// Linux and macOS: a path is compared as it is spelled (path_compare_windows.cpp is Windows'
// form, where one folder has several spellings).
#include "util/path_compare.h"

namespace moravel {

std::filesystem::path comparable_path(const std::filesystem::path& path) {
    return path;
}

}  // namespace moravel
