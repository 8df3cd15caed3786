// The shipped campaign must lint clean: every level of the development content folder, checked
// the way a designer runs moravel-lint. Skipped until the content folder holds level exports.
#include <gtest/gtest.h>

#include <sstream>

#include "lint/lint.h"

namespace moravel {
namespace {

TEST(Campaign, LintsClean) {
    const std::filesystem::path data = std::filesystem::path(MORAVEL_SOURCE_DIR) / "gamedata";
    std::error_code error;
    if (!std::filesystem::is_directory(data / "Exports", error)) {
        GTEST_SKIP() << "no campaign to check: " << (data / "Exports").string()
                     << " does not exist yet";
    }
    std::ostringstream out, err;
    int code = lint_main({"--data", data.string()}, out, err);
    EXPECT_EQ(code, LINT_EXIT_CLEAN) << out.str() << err.str();
}

}  // namespace
}  // namespace moravel
