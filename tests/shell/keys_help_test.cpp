// Every key on request: what the keys action says, from the bindings as they stand, and the
// README's key table, which comes from the same groups.
#include "shell/keys_help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "input/padmap.h"

namespace moravel {
namespace {

// Checks the spoken key help and the README key table against the bindings. Each test builds a
// KeyMap, and sometimes a PadMap, then passes it to keys_help or keys_table and compares the text
// that comes back. DEFAULT_KEYS is the exact sentence for untouched keyboard bindings. The
// controller test uses its length to find where the controller part begins.
const std::string DEFAULT_KEYS =
    "Walking: a is your left foot, d is your right. Turning: left turns left, right turns "
    "right. In play: return or keypad enter skips narration, escape or p pauses, tab says where "
    "to go. Menus: up moves up, down moves down, left turns a setting down, right turns it up, "
    "return or keypad enter selects, escape or backspace goes back. Volume: page up or = is "
    "louder, page down or - is softer. Review: , says the previous line, . the next line, / the "
    "newest line. Help: f1 says these keys.";

TEST(KeysHelp, SaysEveryGroupInTheGreetingsWords) {
    EXPECT_EQ(keys_help(KeyMap()), DEFAULT_KEYS);
}

TEST(KeysHelp, FollowsTheBindingsAsTheyStand) {
    KeyMap keys;
    keys.bind(Action::FOOT_LEFT, {"j"});
    // An empty binding list keeps the action in its group. The help then says "no key" where the
    // key names would be, rather than dropping the phrase.
    keys.bind(Action::REVIEW_NEXT, {});
    const std::string said = keys_help(keys);
    EXPECT_NE(said.find("Walking: j is your left foot, d is your right."), std::string::npos);
    EXPECT_NE(said.find(", no key the next line,"), std::string::npos) << said;
}

TEST(KeysHelp, AControllerAddsItsButtonsLeavingOutTheUnbound) {
    PadMap pad;
    const std::string said = keys_help(KeyMap(), &pad);
    const std::string controller =
        " On the controller: Walking: D-pad left is your left foot, D-pad right is your right. "
        "In play: A, or cross or X, or square skips narration, Start, or options pauses, Left "
        "trigger, L2 says where to go.";
    // The keyboard sentence comes first and is unchanged; the controller part follows straight
    // after it, starting with a space.
    ASSERT_EQ(said.substr(0, DEFAULT_KEYS.size()), DEFAULT_KEYS);
    EXPECT_EQ(said.substr(DEFAULT_KEYS.size(), controller.size()), controller);
    // The search starts past the keyboard part, so the keyboard's own "Turning" group is not
    // counted.
    EXPECT_EQ(said.find("Turning", DEFAULT_KEYS.size()), std::string::npos)
        << "the stick turns; no button does";
    EXPECT_NE(said.find("Help: Y, or triangle says these keys."), std::string::npos);
}

// The README's key table is the one these groups make with the default bindings.
TEST(KeysHelp, TheReadmeKeyTableIsTheDefaultsTable) {
    std::ifstream in(std::filesystem::path(MORAVEL_SOURCE_DIR) / "README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    std::string table;
    // Each table line gets its own newline, so the README must hold the whole block line for line.
    for (const std::string& line : keys_table(KeyMap(), PadMap())) table += line + "\n";
    EXPECT_NE(readme.str().find(table), std::string::npos) << "expected in README.md:\n" << table;
}

}  // namespace
}  // namespace moravel
