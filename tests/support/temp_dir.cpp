/*
 * Creates a fresh folder under the system temporary directory for one test, and removes it with
 * everything inside when the object is destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "util/host.h"

namespace moravel::test {

TempDir::TempDir() {
    try {
        path_ = make_unique_folder(std::filesystem::temp_directory_path(), "moravel-test-");
    } catch (const std::filesystem::filesystem_error&) {
        throw std::runtime_error("cannot create a temporary folder");
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace moravel::test
