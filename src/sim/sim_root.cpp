/*
 * Gives a simulator run its writable folder and points the process's writable root there until the
 * RunRoot is destroyed.
 */
#include "sim/sim_root.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "util/host.h"
#include "util/paths.h"

namespace moravel {

namespace fs = std::filesystem;

TemporaryRoot::TemporaryRoot() {
    try {
        path = make_unique_folder(fs::temp_directory_path(), "moravel-sim-");
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error("cannot create a temporary folder in " +
                                 fs::temp_directory_path().string());
    }
}

TemporaryRoot::~TemporaryRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

RunRoot::RunRoot(const std::optional<fs::path>& given) {
    // The temporary must exist before path_ reads it. Members are destroyed after the destructor
    // body, so the root is cleared before the temporary folder is removed.
    if (!given) temporary_.emplace();
    path_ = given ? *given : temporary_->path;
    fs::create_directories(path_);
    set_writable_root(path_);
}

RunRoot::~RunRoot() {
    set_writable_root(std::nullopt);
}

}  // namespace moravel
