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

// Key names, identifiers and flags from files compare alike whatever the locale; text beyond
// ASCII passes through untouched, never split into bytes of another case.
TEST(LowerText, OnlyAsciiCapitalsChange) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Foot_Left", "foot_left"},
        {"PAGE DOWN", "page down"},
        {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z
        {"\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\x89"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lower_text(in), out) << in;
}

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    const std::vector<Case> cases = {
        {"{}", 0, true},
        {"{}", 1, false},
        {R"({"a": [[1], {"b": []}]})", 4, false},
        {R"({"a": [[1], {"b": [[]]}]})", 4, true},
        {R"({"a": "[[[[[[", "b": "\"[[[["})", 1, false},  // brackets inside strings
        {R"(]]]]}}[[)", 2, false},                        // stray closers do not go below zero
        {"[\"\\\\\"[[[]]]", 1, true},                     // an escaped backslash ends nothing
        {std::string(300, '[') + std::string(300, ']'), MAX_JSON_NESTING, true},
        {std::string(256, '{') + std::string(256, '}'), MAX_JSON_NESTING, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_nested_deeper_than(c.text, c.limit), c.deeper) << c.text << " " << c.limit;
}

}  // namespace
}  // namespace moravel
