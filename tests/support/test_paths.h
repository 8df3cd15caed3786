// Where a test finds the tree and the build it belongs to. The folders are compiled into one file
// of the test support library, not into every test, so that a compiler cache shares the tests'
// objects between checkouts in different folders.
#pragma once

namespace moravel::test {

const char* fixtures_dir();
const char* build_dir();
const char* source_dir();

}  // namespace moravel::test
