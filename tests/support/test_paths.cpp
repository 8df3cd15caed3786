/*
 * Each function returns a folder path that the build defines as a macro for this file.
 */
#include "support/test_paths.h"

namespace moravel::test {

const char* fixtures_dir() {
    return MORAVEL_TEST_FIXTURES_DIR;
}
const char* build_dir() {
    return MORAVEL_TEST_BUILD_DIR;
}
const char* source_dir() {
    return MORAVEL_TEST_SOURCE_DIR;
}

}  // namespace moravel::test
