/*
 * Checks how and_list and or_list turn a list of words into one spoken phrase, first in English
 * and then under a made-up language that supplies its own joining words and order.
 */
#include "util/spoken_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/made_up_language.h"

namespace moravel {
namespace {

struct Case {
    std::vector<std::string> items;
    std::string all;
    std::string any;
};

TEST(SpokenList, EnglishJoinsTheLastWithAndOrEveryOneWithOr) {
    // English puts no comma before the final "and", and an empty list gives an empty string for
    // both joins.
    const Case cases[] = {
        {{}, "", ""},
        {{"walk"}, "walk", "walk"},
        {{"walk", "turn"}, "walk and turn", "walk or turn"},
        {{"walk", "turn", "jump"}, "walk, turn and jump", "walk or turn or jump"},
        {{"a", "b", "c", "d"}, "a, b, c and d", "a or b or c or d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(and_list(c.items), c.all);
        EXPECT_EQ(or_list(c.items), c.any);
    }
}

// The made-up language joins with its own words and puts each further choice first.
TEST(SpokenList, TheLanguageDecidesTheJoinsAndTheOrder) {
    // Never used by name: its existence in this scope alone changes what both joins produce.
    const test::MadeUpLanguage language;
    const Case cases[] = {
        {{"p"}, "p", "p"},
        {{"p", "q"}, "p et q", "q ou p"},
        {{"p", "q", "r"}, "p + q et r", "r ou q ou p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(and_list(c.items), c.all);
        EXPECT_EQ(or_list(c.items), c.any);
    }
}

}  // namespace
}  // namespace moravel
