// The action vocabulary and the keyboard bindings on real files in a fresh folder.
#include "input/keymap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "input/key_names.h"
#include "support/file_text.h"
#include "support/made_up_language.h"
#include "util/paths.h"

namespace moravel {
namespace {

using test::read_text;

// Works in a scratch folder with a single file named keys.json; the tests use dir, write, read and
// file from OneFileTest.
struct KeyMapTest : test::OneFileTest {
    KeyMapTest() : OneFileTest("keys.json") {}
};

// All 25 actions convert to their identifier and back; parsing is exact, so upper case, empty text
// and unknown words give nullopt.
TEST(Actions, IdentifiersRoundTripAndUnknownTextIsRefused) {
    EXPECT_EQ(ACTIONS.size(), 25u);
    for (const auto& info : ACTIONS) {
        EXPECT_EQ(action_id(info.action), info.id);
        EXPECT_EQ(parse_action(info.id), info.action);
    }
    EXPECT_EQ(parse_action("FOOT_LEFT"), std::nullopt);
    EXPECT_EQ(parse_action(""), std::nullopt);
    EXPECT_EQ(parse_action("walk"), std::nullopt);
}

// Bindings are an ordered list of pairs, so this order is the one written to disk; indices 5, 9,
// 19 to 22 and 24 are jump, action, volume_down, the three review actions and where.
TEST(Actions, DefaultBindingsComeInTheirOwnOrderWithTheirKeys) {
    const Bindings defaults = default_bindings();
    std::vector<std::string> order;
    for (const auto& [id, keys] : defaults) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"foot_left",   "foot_right",    "hand_left",
                                               "hand_right",  "swim",          "jump",
                                               "turn_left",   "turn_right",    "clap",
                                               "action",      "confirm",       "skip",
                                               "pause",       "cancel",        "menu_up",
                                               "menu_down",   "menu_left",     "menu_right",
                                               "volume_up",   "volume_down",   "review_previous",
                                               "review_next", "review_newest", "keys_help",
                                               "where"}));
    EXPECT_EQ(defaults[5].second, (std::vector<std::string>{"w", "up"}));
    EXPECT_TRUE(defaults[9].second.empty());
    EXPECT_EQ(defaults[19].second, (std::vector<std::string>{"page down", "-"}));
    EXPECT_EQ(defaults[20].second, std::vector<std::string>{","});
    EXPECT_EQ(defaults[21].second, std::vector<std::string>{"."});
    EXPECT_EQ(defaults[22].second, std::vector<std::string>{"/"});
    EXPECT_EQ(defaults[24].second, std::vector<std::string>{"tab"});
}

TEST_F(KeyMapTest, AFirstRunWritesEveryActionWithTheVersion) {
    // The writable root is restored right after load, before any ASSERT can return early and leave
    // the global setting pointing at the scratch folder.
    set_writable_root(dir.path());
    KeyMap map = KeyMap::load();
    set_writable_root(std::nullopt);
    EXPECT_FALSE(map.was_reset);
    std::filesystem::path written = dir.path() / "config" / "keys.json";
    ASSERT_TRUE(std::filesystem::exists(written));
    std::string text = read_text(written);
    // The file ends without a newline and opens with _version indented by two spaces; its 26
    // members are the 25 actions plus the version, with an unbound action written as an empty
    // array.
    EXPECT_NE(text.back(), '\n');
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["_version"], 3);
    EXPECT_EQ(json.size(), 26u);
    EXPECT_EQ(json["action"], nlohmann::json::array());
    EXPECT_EQ(text.substr(0, 20), "{\n  \"_version\": 3,\n ");
}

// keys.json as the build before the history wrote it: still version 3, so nothing is reset, the
// player's binding stays, the actions it lacks take their default keys, and loading leaves the
// file as it is until the next save adds them.
TEST_F(KeyMapTest, AFileOfTheSameVersionWithoutTheNewActionsGainsTheirDefaults) {
    const auto older =
        std::filesystem::path(MORAVEL_FIXTURES) / "config" / "older_build" / "config" / "keys.json";
    write(read_text(older));
    KeyMap map = KeyMap::load(file());
    EXPECT_FALSE(map.was_reset);
    EXPECT_EQ(map.keys_for(Action::FOOT_LEFT), std::vector<std::string>{"space"});
    EXPECT_EQ(map.actions_for(","), std::vector<Action>{Action::REVIEW_PREVIOUS});
    EXPECT_EQ(map.actions_for("."), std::vector<Action>{Action::REVIEW_NEXT});
    EXPECT_EQ(map.actions_for("/"), std::vector<Action>{Action::REVIEW_NEWEST});
    EXPECT_EQ(map.actions_for("f1"), std::vector<Action>{Action::KEYS_HELP});
    EXPECT_EQ(map.actions_for("tab"), std::vector<Action>{Action::WHERE});
    // Loading alone leaves the file byte for byte as it was; the new actions appear on disk only
    // after save.
    EXPECT_EQ(read(), read_text(older));
    map.save();
    const auto saved = nlohmann::json::parse(read());
    EXPECT_EQ(saved["_version"], 3);
    EXPECT_EQ(saved["foot_left"], nlohmann::json({"space"}));
    EXPECT_EQ(saved["review_newest"], nlohmann::json({"/"}));
}

// Three ways to be old: a lower version, no version, and a version given as text instead of a
// number; each resets to the defaults, where foot_left is a, and rewrites the file at version 3.
TEST_F(KeyMapTest, AnOldVersionIsReplacedByTheDefaults) {
    for (const char* text : {R"({"_version": 2, "foot_left": ["space"]})",
                             R"({"foot_left": ["space"]})", R"({"_version": "3"})"}) {
        write(text);
        KeyMap map = KeyMap::load(file());
        EXPECT_TRUE(map.was_reset) << text;
        EXPECT_EQ(map.keys_for("foot_left"), std::vector<std::string>{"a"});
        EXPECT_EQ(nlohmann::json::parse(read_text(file()))["_version"], 3);
    }
}

// Stored keys are lower-cased, a member that is not an array falls back to the default d, and an
// unknown identifier is kept at the end of the bindings and written back by save.
TEST_F(KeyMapTest, StoredBindingsWinAndOddMembersAreHandled) {
    write(R"({"_version": 3, "foot_left": ["SPACE"], "foot_right": "k", "stomp": ["x"]})");
    KeyMap map = KeyMap::load(file());
    EXPECT_FALSE(map.was_reset);
    EXPECT_EQ(map.keys_for(Action::FOOT_LEFT), std::vector<std::string>{"space"});
    EXPECT_EQ(map.keys_for("foot_right"), std::vector<std::string>{"d"});  // not an array
    EXPECT_EQ(map.keys_for("pause"), (std::vector<std::string>{"escape", "p"}));
    EXPECT_EQ(map.bindings.back().first, "stomp");
    map.save();
    EXPECT_EQ(nlohmann::json::parse(read_text(file()))["stomp"], nlohmann::json{"x"});
}

// Text that does not parse and JSON that is not an object both give the defaults without marking a
// reset, and the file stays as it was.
TEST_F(KeyMapTest, ABrokenFileGivesTheDefaultsAndStaysOnDisk) {
    for (const char* text : {"{ not json", "[1, 2]"}) {
        write(text);
        KeyMap map = KeyMap::load(file());
        EXPECT_FALSE(map.was_reset);
        EXPECT_EQ(map.keys_for("foot_left"), std::vector<std::string>{"a"});
        EXPECT_EQ(read_text(file()), text);
    }
}

// Lookups ignore case, and a key shared by several actions gives all of them in binding order.
// Return on foot_left clashes with skip but not confirm, since only gameplay actions clash, and
// rebinding to p, which pause uses, clears it. After reset, binding leaves default_bindings
// untouched.
TEST(KeyMapQueries, LookupsDescriptionsAndClashes) {
    KeyMap map;
    EXPECT_EQ(map.actions_for("Return"), (std::vector<Action>{Action::CONFIRM, Action::SKIP}));
    EXPECT_EQ(map.actions_for("escape"), (std::vector<Action>{Action::PAUSE, Action::CANCEL}));
    // F1 is where players look for help: it says every key.
    EXPECT_EQ(map.actions_for("F1"), std::vector<Action>{Action::KEYS_HELP});
    EXPECT_TRUE(map.actions_for("f2").empty());
    EXPECT_EQ(map.describe("action"), "unbound");
    EXPECT_EQ(map.describe(Action::VOLUME_DOWN), "page down or -");
    EXPECT_TRUE(map.conflicts().empty());
    map.bind("foot_left", {"Return"});
    auto clashes = map.conflicts();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].first, "return");
    EXPECT_EQ(clashes[0].second, (std::vector<std::string>{"foot_left", "skip"}));
    map.bind("foot_left", {"p"});
    EXPECT_TRUE(map.conflicts().empty());
    map.reset();
    map.bind("foot_left", {"z"});
    EXPECT_EQ(default_bindings()[0].second, std::vector<std::string>{"a"});
}

// The keys keep SDL's names where they are kept; only what is said is the player's language.
TEST(KeyMapQueries, KeysAreSaidInThePlayersLanguage) {
    const test::MadeUpLanguage language;
    KeyMap map;
    map.bind("jump", {"Space", "w", "Right Shift"});
    // The made-up language puts each further choice first.
    EXPECT_EQ(map.describe("jump"), "maj droite ou w ou espace");
    EXPECT_EQ(map.keys_for("jump"), (std::vector<std::string>{"space", "w", "right shift"}));
    EXPECT_EQ(map.actions_for("space"), std::vector<Action>{Action::JUMP});
    EXPECT_EQ(map.describe("action"), "libre ✓");
    // spoken_key_name translates the key-code prefix; unknown names and known names without a
    // translation come back unchanged.
    const std::pair<std::string, std::string> names[] = {
        {"key 1073742106", "touche 1073742106"},
        {"key board", "key board"},  // not a code: an unknown name passes through
        {"tab", "tab"},              // a known name the catalogue lacks stays English
        {"=", "="},
        {"Paddle", "Paddle"},
    };
    for (const auto& [name, said] : names) EXPECT_EQ(spoken_key_name(name), said) << name;
}

// For every action but foot_right, both are bound to F9 in different case; there is exactly one
// clash when the other action is one of the twelve gameplay actions, so key comparison ignores
// case.
TEST(KeyMapQueries, OnlyTheTwelveGameplayActionsClashWithAFoot) {
    const std::set<std::string> gameplay = {"foot_left", "foot_right", "turn_left", "turn_right",
                                            "hand_left", "hand_right", "clap",      "jump",
                                            "swim",      "action",     "skip",      "cancel"};
    EXPECT_EQ(gameplay_actions(), gameplay);
    for (const ActionInfo& info : ACTIONS) {
        if (info.action == Action::FOOT_RIGHT) continue;
        SCOPED_TRACE(info.id);
        KeyMap map;
        map.bind(Action::FOOT_RIGHT, {"f9"});
        map.bind(info.action, {"F9"});
        const bool clash = gameplay.contains(std::string(info.id));
        EXPECT_EQ(map.conflicts().size(), clash ? 1u : 0u);
    }
}

// An unknown identifier keeps its keys, but actions_for returns only known actions: return still
// gives confirm and skip, and x gives nothing.
TEST_F(KeyMapTest, AKeyBoundToAnUnknownIdentifierStillGivesItsActions) {
    write(R"({"_version": 3, "stomp": ["return", "x"]})");
    KeyMap map = KeyMap::load(file());
    EXPECT_EQ(map.keys_for("stomp"), (std::vector<std::string>{"return", "x"}));
    EXPECT_EQ(map.actions_for("return"), (std::vector<Action>{Action::CONFIRM, Action::SKIP}));
    EXPECT_TRUE(map.actions_for("x").empty());
}

// A plain file named config blocks creating the folder: save throws, while save_quietly, writing
// to map.path, returns the system's non-empty message instead.
TEST_F(KeyMapTest, SavingWhereNothingCanBeWrittenRaises) {
    KeyMap map;
    std::ofstream(dir.path() / "config") << "a plain file where the folder should be";
    EXPECT_THROW(map.save(dir.path() / "config" / "keys.json"), std::runtime_error);
    map.path = dir.path() / "config" / "keys.json";
    // The reason is the system's, for the player to hear.
    const auto failure = map.save_quietly();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
}

}  // namespace
}  // namespace moravel
