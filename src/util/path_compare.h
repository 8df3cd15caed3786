// The form in which two paths are compared for "the same folder or below it". On Windows the file
// system ignores case and knows each name in two spellings, its long name and an 8.3 short one
// (C:\Users\RUNNER~1 for C:\Users\runneradmin): two paths to one folder can differ in both.
#pragma once

#include <filesystem>

namespace moravel {

// On Windows: the absolute path with every part that exists in its long spelling
// (GetLongPathNameW), the parts that do not exist kept as written, all in upper case. Elsewhere
// the path unchanged.
std::filesystem::path comparable_path(const std::filesystem::path& path);

}  // namespace moravel
