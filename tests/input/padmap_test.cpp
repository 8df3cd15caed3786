// The controller bindings on real files in a fresh folder.
#include "input/padmap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/file_text.h"
#include "support/made_up_language.h"
#include "util/paths.h"

namespace moravel {
namespace {

using test::read_text;

// Checks PadMap, the table from actions to controller button names, both in memory and through
// controller.json on disk. PadMap::load lays a file of the current version over the defaults. It
// keeps the defaults and leaves an unreadable file untouched, and it rewrites a file of any other
// version with the defaults, setting was_reset. actions_for turns a button name, in any case, into
// its actions in table order, while describe and button_label turn bindings into spoken text in
// the active language. save writes indented JSON led by _version and throws on failure, whereas
// save_quietly passes the failure text to a callback.
struct PadMapTest : test::OneFileTest {
    // The base fixture supplies dir, the fresh folder, and file(), read() and write() for
    // controller.json within it.
    PadMapTest() : OneFileTest("controller.json") {}
};

TEST_F(PadMapTest, AFirstRunWritesEveryActionWithTheVersion) {
    // With the writable root set to the test folder and no path given, load puts the file under
    // config/ there.
    set_writable_root(dir.path());
    PadMap map = PadMap::load();
    // Cleared straight after load, so an ASSERT failing below cannot leave the root set for later
    // tests.
    set_writable_root(std::nullopt);
    EXPECT_FALSE(map.was_reset);
    const auto written = dir.path() / "config" / "controller.json";
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_EQ(map.path, written);
    const std::string text = read_text(written);
    // The first 20 characters pin _version as the first key, written as 1, with two-space
    // indentation.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"_version\": 1,\n ");
    EXPECT_NE(text.back(), '\n');
    const auto json = nlohmann::json::parse(text);
    // 26 keys are _version plus 25 actions. Eight of those actions are unbound empty arrays, and
    // the other 17 are the bound count that text() reports.
    EXPECT_EQ(json.size(), 26u);
    int empty = 0;
    for (const auto& [key, value] : json.items()) {
        if (value.is_array() && value.empty()) ++empty;
    }
    EXPECT_EQ(empty, 8);
    EXPECT_EQ(json["skip"], nlohmann::json({"a", "x"}));
    EXPECT_EQ(json["review_previous"], nlohmann::json({"leftstick"}));
    EXPECT_EQ(json["review_next"], nlohmann::json({"rightstick"}));
    EXPECT_EQ(json["review_newest"], nlohmann::json({"guide"}));
    EXPECT_EQ(json["keys_help"], nlohmann::json({"y"}));
    EXPECT_EQ(json["where"], nlohmann::json({"lefttrigger"}));
}

// controller.json as the build before the history wrote it: the review actions take their
// default buttons without a reset, and the file stays as it is.
TEST_F(PadMapTest, AFileOfTheSameVersionWithoutTheNewActionsGainsTheirDefaults) {
    const auto older = std::filesystem::path(MORAVEL_FIXTURES) / "config" / "older_build" /
                       "config" / "controller.json";
    write(read_text(older));
    PadMap map = PadMap::load(file());
    // Missing actions are filled from the defaults without counting as a reset.
    EXPECT_FALSE(map.was_reset);
    EXPECT_EQ(map.actions_for("guide"), std::vector<Action>{Action::REVIEW_NEWEST});
    EXPECT_EQ(map.actions_for("y"), std::vector<Action>{Action::KEYS_HELP});
    EXPECT_EQ(map.actions_for("leftstick"), std::vector<Action>{Action::REVIEW_PREVIOUS});
    EXPECT_EQ(map.describe(Action::REVIEW_NEXT), "Right stick click, R3");
    EXPECT_EQ(map.actions_for("lefttrigger"), std::vector<Action>{Action::WHERE});
    // Filling in the defaults does not write the file back.
    EXPECT_EQ(read(), read_text(older));
}

// Passing false stops load from writing the defaults, yet the map still holds them.
TEST_F(PadMapTest, WithoutWriteDefaultAMissingFileStaysMissing) {
    PadMap map = PadMap::load(file(), false);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(map.buttons_for(Action::CONFIRM), std::vector<std::string>{"a"});
}

// A default-built map matches button names in any case, and each button lists its actions in the
// order of the defaults table.
TEST(PadMap, DefaultButtonsGiveTheirActionsInTableOrder) {
    PadMap map;
    EXPECT_EQ(map.actions_for("a"), (std::vector<Action>{Action::CONFIRM, Action::SKIP}));
    EXPECT_EQ(map.actions_for("A"), (std::vector<Action>{Action::CONFIRM, Action::SKIP}));
    EXPECT_EQ(map.actions_for("dpleft"),
              (std::vector<Action>{Action::FOOT_LEFT, Action::MENU_LEFT}));
    EXPECT_EQ(map.actions_for("DPRight"),
              (std::vector<Action>{Action::FOOT_RIGHT, Action::MENU_RIGHT}));
    EXPECT_EQ(map.actions_for("lefttrigger"), std::vector<Action>{Action::WHERE});
    // The right trigger is among the unbound defaults, and an empty name finds nothing.
    EXPECT_TRUE(map.actions_for("righttrigger").empty());
    EXPECT_TRUE(map.actions_for("").empty());
}

TEST(PadMap, LabelsAndDescriptions) {
    // Known button names get a label whatever their case, while an unknown name comes back exactly
    // as given.
    EXPECT_EQ(button_label("DPLEFT"), "D-pad left");
    EXPECT_EQ(button_label("righttrigger"), "Right trigger, R2");
    EXPECT_EQ(button_label("Paddle1"), "Paddle1");
    PadMap map;
    // cancel is bound to b and back, so describe gives their labels, B, or circle and Back, or
    // share, joined by or.
    EXPECT_EQ(map.describe("cancel"), "B, or circle or Back, or share");
    EXPECT_EQ(map.describe(Action::TURN_LEFT), "unbound");
    EXPECT_EQ(map.describe("no_such_action"), "unbound");
    // bind lower-cases the stored name, so describe gives paddle1 even though button_label would
    // keep Paddle1.
    map.bind("jump", {"Paddle1"});
    EXPECT_EQ(map.describe("jump"), "paddle1");
}

TEST(PadMap, ButtonsAreSaidInThePlayersLanguage) {
    // Labels come from the made-up language's catalogue while this object lives, and a name
    // missing there falls back to English.
    const test::MadeUpLanguage language;
    EXPECT_EQ(button_label("A"), "A ou croix");
    EXPECT_EQ(button_label("dpleft"), "D-pad left");  // not in the catalogue: English
    EXPECT_EQ(button_label("paddle1"), "paddle1");
    PadMap map;
    // skip holds x then a, so describe gives the English label of x, the joiner ou and the
    // catalogue's label of a.
    EXPECT_EQ(map.describe("skip"), "X, or square ou A ou croix");
    EXPECT_EQ(map.describe(Action::TURN_LEFT), "libre ✓");
}

TEST(PadMap, TheTextFormCountsBoundActions) {
    PadMap map;
    // 17 is the 25 default actions less the 8 unbound ones. Unbinding confirm leaves 16, and
    // operator<< prints the same text as text().
    EXPECT_EQ(map.text(), "<PadMap 17 actions bound>");
    map.bind(Action::CONFIRM, {});
    std::ostringstream out;
    out << map;
    EXPECT_EQ(out.str(), "<PadMap 16 actions bound>");
}

TEST(PadMap, TheFeetCanMoveToTheTriggers) {
    PadMap map;
    map.bind(Action::FOOT_LEFT, {"LeftTrigger"});
    map.bind("foot_right", {"righttrigger"});
    // The left trigger says where to go too until the player binds that elsewhere.
    EXPECT_EQ(map.actions_for("lefttrigger"),
              (std::vector<Action>{Action::FOOT_LEFT, Action::WHERE}));
    EXPECT_EQ(map.actions_for("righttrigger"), std::vector<Action>{Action::FOOT_RIGHT});
    // The feet leave the D-pad, so each D-pad direction keeps only its menu action.
    EXPECT_EQ(map.actions_for("dpleft"), std::vector<Action>{Action::MENU_LEFT});
}

TEST(PadMap, ResetLeavesTheDefaultsUntouched) {
    PadMap map;
    map.bind(Action::CONFIRM, {"y"});
    map.reset();
    map.bind(Action::CONFIRM, {"b"});
    EXPECT_EQ(PadMap().buttons_for(Action::CONFIRM), std::vector<std::string>{"a"});
    // Neither a rebind before reset nor one after it reaches the shared defaults, seen here
    // through the third entry of default_pad_bindings().
    EXPECT_EQ(default_pad_bindings()[2].second, std::vector<std::string>{"a"});
}

TEST(PadMap, AnInitialMapIsCopied) {
    Bindings mine = {{"confirm", {"y"}}};
    // A map built from given bindings holds only those: an action left out, such as cancel, is
    // unbound rather than defaulted.
    PadMap map(mine);
    // Changing the caller's vector afterwards does not reach the map.
    mine[0].second = {"b"};
    EXPECT_EQ(map.buttons_for("confirm"), std::vector<std::string>{"y"});
    EXPECT_TRUE(map.buttons_for("cancel").empty());
}

TEST_F(PadMapTest, AStoredBindingWinsAndNamesAreLowerCased) {
    // Each kind of stored value is tried: a mixed-case array, a string instead of an array, an
    // empty array and an action that does not exist.
    write(R"({"_version": 1, "foot_left": ["LeftTrigger", "DPLEFT"], "pause": "y",
              "cancel": [], "paddle_dance": ["Paddle1"]})");
    PadMap map = PadMap::load(file());
    EXPECT_FALSE(map.was_reset);
    EXPECT_EQ(map.buttons_for("foot_left"), (std::vector<std::string>{"lefttrigger", "dpleft"}));
    EXPECT_EQ(map.buttons_for("pause"), std::vector<std::string>{"start"});  // not an array
    // An empty array unbinds the action rather than restoring its default.
    EXPECT_TRUE(map.buttons_for("cancel").empty());
    EXPECT_EQ(map.buttons_for("confirm"), std::vector<std::string>{"a"});  // omitted: default
    // An identifier outside the vocabulary is kept for the file but brings no action.
    EXPECT_EQ(map.buttons_for("paddle_dance"), std::vector<std::string>{"paddle1"});
    EXPECT_TRUE(map.actions_for("paddle1").empty());
    // With no argument, save writes back to the path that load used.
    map.save();
    const auto json = nlohmann::json::parse(read_text(file()));
    EXPECT_EQ(json["paddle_dance"], nlohmann::json({"paddle1"}));
    EXPECT_EQ(json["foot_left"], nlohmann::json({"lefttrigger", "dpleft"}));
}

TEST_F(PadMapTest, ABrokenFileGivesTheDefaultsAndStaysOnDisk) {
    // Cut-off JSON, a top-level array, a bare number and empty text all fail to give a usable
    // object.
    for (const char* text : {"{\"_version\": 1, \"confirm\": [\"y\"", "[\"a\", \"b\"]", "1", ""}) {
        SCOPED_TRACE(text);
        write(text);
        PadMap map = PadMap::load(file());
        EXPECT_FALSE(map.was_reset);
        EXPECT_EQ(map.buttons_for("confirm"), std::vector<std::string>{"a"});
        // The broken file is kept as it was, not overwritten with the defaults.
        EXPECT_EQ(read_text(file()), text);
    }
}

TEST_F(PadMapTest, AnotherVersionIsReplacedByTheDefaults) {
    // Only an integer _version of 1 counts as current, so a missing key, a string, null, 0,
    // another number or an array all cause the reset.
    for (const char* text :
         {R"({"_version": 2, "confirm": ["y"]})", R"({"confirm": ["y"]})",
          R"({"_version": "1", "confirm": ["y"]})", R"({"_version": null, "confirm": ["y"]})",
          R"({"_version": 0, "confirm": ["y"]})", R"({"_version": [1], "confirm": ["y"]})"}) {
        SCOPED_TRACE(text);
        write(text);
        PadMap map = PadMap::load(file());
        EXPECT_TRUE(map.was_reset);
        EXPECT_EQ(map.buttons_for("confirm"), std::vector<std::string>{"a"});
        // The reset rewrites the file with the defaults at version 1.
        const auto json = nlohmann::json::parse(read_text(file()));
        EXPECT_EQ(json["_version"], 1);
        EXPECT_EQ(json["confirm"], nlohmann::json({"a"}));
    }
}

TEST_F(PadMapTest, SavingWritesTheSameFormAsTheKeyboardFile) {
    PadMap map;
    map.bind(Action::JUMP, {"Y"});
    const auto written = map.save(file());
    EXPECT_EQ(written, file());
    const std::string text = read_text(file());
    // Same layout as the first-run file: _version first, two-space indentation, and each button of
    // a non-empty array on its own line.
    const std::string start =
        "{\n  \"_version\": 1,\n  \"action\": [],\n  \"cancel\": [\n    \"b\",\n    \"back\"\n  ],";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.back(), '}');
    // No temporary file is left beside the target.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "controller.json.tmp"));
    EXPECT_EQ(PadMap::load(file()).buttons_for("jump"), std::vector<std::string>{"y"});
}

TEST_F(PadMapTest, AFailedSaveRaisesAndTheMapGoesOn) {
    PadMap map;
    // A directory sits where the file should go, so the write cannot succeed.
    map.path = dir.path() / "no" / "such" / "folder";
    std::filesystem::create_directories(*map.path);  // a folder where the file should be
    EXPECT_THROW(map.save(), std::runtime_error);
    std::vector<std::string> notes;
    // save_quietly passes the error text to the callback instead of throwing.
    EXPECT_TRUE(map.save_quietly([&](const std::string& text) { notes.push_back(text); }));
    EXPECT_FALSE(notes.empty());
    // The loader ignores the failure of writing out its defaults.
    std::ofstream(dir.path() / "plain") << "a file, not a folder";
    // The parent of this path is a regular file, so writing the defaults fails, yet load still
    // gives the defaults without a reset.
    const auto blocked = dir.path() / "plain" / "controller.json";
    PadMap loaded = PadMap::load(blocked);
    EXPECT_EQ(loaded.buttons_for("confirm"), std::vector<std::string>{"a"});
    EXPECT_FALSE(loaded.was_reset);
}

}  // namespace
}  // namespace moravel
