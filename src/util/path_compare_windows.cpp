#include <windows.h>
//
#include <string>

#include "util/path_compare.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

// The long spelling of an existing path; empty when the system cannot give it.
std::wstring long_spelling(const fs::path& path) {
    const std::wstring text = path.wstring();
    DWORD size = GetLongPathNameW(text.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring spelled(size, L'\0');
    size = GetLongPathNameW(text.c_str(), spelled.data(), size);
    if (size == 0 || size >= spelled.size()) return {};
    spelled.resize(size);
    return spelled;
}

}  // namespace

fs::path comparable_path(const fs::path& path) {
    // The longest part that exists is spelled long; what lies below it (a folder not made yet)
    // cannot have a short spelling.
    fs::path existing = path.lexically_normal();
    fs::path below;
    std::wstring spelled = long_spelling(existing);
    while (spelled.empty() && existing.has_relative_path()) {
        below = existing.filename() / below;
        existing = existing.parent_path();
        spelled = long_spelling(existing);
    }
    fs::path whole = spelled.empty() ? path.lexically_normal() : fs::path(spelled) / below;
    std::wstring text = whole.make_preferred().wstring();
    // A trailing separator names no folder, and would make one of two equal paths longer.
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return fs::path(text);
}

}  // namespace moravel
