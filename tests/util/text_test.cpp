// The shared text helpers.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace moravel {
namespace {

TEST(RepairUtf8, ReplacesEachBadSequenceOnce) {
    const std::string R = "\xef\xbf\xbd";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xa7", "\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xa7"},
        {"a\x80"
         "b",
         "a" + R + "b"},
        {"\xe2\x82"
         "x",
         R + "x"},                            // a cut-off sequence is one character
        {"\xc0\xaf", R + R},                  // overlong lead bytes are never valid
        {"\xed\xa0\x80", R + R + R},          // surrogates
        {"\xf4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
        {"\xf0\x9f\x8e", R},                  // truncated at the end
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repair_utf8(in), out) << in;
}

}  // namespace
}  // namespace moravel
