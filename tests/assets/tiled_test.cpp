/*
 * Tests the Tiled JSON level reader and the trigger parsing that runs on its objects.
 * parse_trigger_statement turns one "Message:key=value;..." statement into a Trigger.
 * parse_triggers takes from an object's properties only the trigger names its type accepts and
 * splits each value on "|". load_level reads a map file into LevelData, moving positions into a
 * frame centred on the Room and attaching each object's triggers. The TiledFiles fixture writes
 * maps into a fresh temporary folder per test, and failures are checked as LevelFileError,
 * LevelJsonError or LevelFrameError, each carrying the path.
 */
#include "assets/tiled.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Fixture maps checked into the source tree, including the editor-saved copies under tiled_saved.
const fs::path LEVELS = fs::path(MORAVEL_FIXTURES) / "levels";
// The expected count when the written value is too large for a 64-bit integer; for example,
// count=1e30 is expected to give this maximum.
constexpr std::int64_t NO_LIMIT_MAX = std::numeric_limits<std::int64_t>::max();

// A fresh folder per test, removed afterwards.
class TiledFiles : public ::testing::Test {
  protected:
    // Each test gets its own uniquely named folder under the system temporary directory, so files
    // written by one test never meet another's.
    void SetUp() override { dir = make_unique_folder(fs::temp_directory_path(), "moravel-tiled-"); }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path write(const std::string& file, const std::string& text) {
        // Binary mode writes byte-order marks, bad UTF-8 and line ends exactly as given. The
        // temporary stream is flushed and closed at the end of this statement, before the path is
        // returned and read.
        fs::path path = dir / file;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A map with one object layer named "Level" holding `objects` (a JSON array text).
    fs::path write_map(const std::string& file, const std::string& objects) {
        // The layer is named "Level" so that it is not skipped the way a ToolBar layer is.
        return write(file, R"({"type":"map","layers":[{"type":"objectgroup","name":"Level",)"
                           R"("objects":)" +
                               objects + "}]}");
    }
    fs::path dir;
};

// The Room used by the geometry cases: map (100, 50), 400 x 300, centre (300, 200).
const std::string ROOM = R"({"type":"Room","name":"hall","x":100,"y":50,"width":400,"height":300})";

std::string message(const std::exception& error) {
    // Lets the failure checks search an exception's text as a std::string.
    return error.what();
}

// --- Statements ----------------------------------------------------------------------------

struct StatementCase {
    // The statement text as written in the property, before trimming.
    std::string statement;
    // The expected message name, with the KTX_MESSAGE_ prefix.
    std::string message;
    // The key/value pairs left after the count, afterCount and afterDelay keys are taken out.
    TextMap parameters;
    // Unset when count is absent or unreadable.
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> after_count;
    // 0.0 when afterDelay is absent or unreadable.
    double after_delay;
    bool malformed;
};

// Rules shown by the cases: numbers are cut toward zero (2.9 gives 2, -2.9 gives -2), and spaces
// around a number are allowed. Text, an empty value, inf and nan give no count. Key names are
// case-sensitive, so Count=2 stays an ordinary parameter. A malformed pair is dropped while the
// rest of the statement is still read.
TEST(TriggerStatement, ReadsEachFormAndOption) {
    // clang-format off
    const std::vector<StatementCase> cases = {
        // Well-formed statements.
        {"FollowPathWithName:name=path1", "KTX_MESSAGE_FollowPathWithName", {{"name", "path1"}},
         {}, {}, 0.0, false},
        {"ApplyProximityRadiusToPlayer:value=40", "KTX_MESSAGE_ApplyProximityRadiusToPlayer",
         {{"value", "40"}}, {}, {}, 0.0, false},
        {"AlertAllEnemies", "KTX_MESSAGE_AlertAllEnemies", {}, {}, {}, 0.0, false},
        {"KTX_MESSAGE_AlertAllEnemies", "KTX_MESSAGE_AlertAllEnemies", {}, {}, {}, 0.0, false},
        {"KTX_MESSAGE_ApplyBpmConstraint:value=50", "KTX_MESSAGE_ApplyBpmConstraint",
         {{"value", "50"}}, {}, {}, 0.0, false},
        {"  PlaySound:name=a;gain=0.5  ", "KTX_MESSAGE_PlaySound", {{"name", "a"}, {"gain", "0.5"}},
         {}, {}, 0.0, false},
        // Keys and values are kept exactly as written inside the statement.
        {"PlaySound:name = a", "KTX_MESSAGE_PlaySound", {{"name ", " a"}}, {}, {}, 0.0, false},
        {"PlaySound:name=", "KTX_MESSAGE_PlaySound", {{"name", ""}}, {}, {}, 0.0, false},
        {"PlaySound:Count=2", "KTX_MESSAGE_PlaySound", {{"Count", "2"}}, {}, {}, 0.0, false},
        // The three trigger keys.
        {"PlaySound:name=a;count=1", "KTX_MESSAGE_PlaySound", {{"name", "a"}}, 1, {}, 0.0, false},
        {"PlaySound:count=2.9", "KTX_MESSAGE_PlaySound", {}, 2, {}, 0.0, false},
        {"PlaySound:count=-1", "KTX_MESSAGE_PlaySound", {}, -1, {}, 0.0, false},
        {"PlaySound:count=-2.9", "KTX_MESSAGE_PlaySound", {}, -2, {}, 0.0, false},
        {"PlaySound:count= 3 ", "KTX_MESSAGE_PlaySound", {}, 3, {}, 0.0, false},
        {"PlaySound:count=many", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:count=", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:count=inf", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:count=nan", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:count=1e30", "KTX_MESSAGE_PlaySound", {}, NO_LIMIT_MAX, {}, 0.0, false},
        {"PlaySound:afterCount=3", "KTX_MESSAGE_PlaySound", {}, {}, 3, 0.0, false},
        {"PlaySound:afterCount=2.5", "KTX_MESSAGE_PlaySound", {}, {}, 2, 0.0, false},
        {"PlaySound:afterCount=later", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:afterDelay=20", "KTX_MESSAGE_PlaySound", {}, {}, {}, 20.0, false},
        {"PlaySound:afterDelay=0.25", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.25, false},
        {"PlaySound:afterDelay=soon", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"PlaySound:afterDelay=nan", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, false},
        {"LoadLevelWithName:name=mv1_2;afterDelay=2;count=1;afterCount=4",
         "KTX_MESSAGE_LoadLevelWithName", {{"name", "mv1_2"}}, 1, 4, 2.0, false},
        // Malformed: the pairs that read are kept and the message is still sent.
        {"PlaySound:", "KTX_MESSAGE_PlaySound", {}, {}, {}, 0.0, true},
        {"PlaySound:name=a;", "KTX_MESSAGE_PlaySound", {{"name", "a"}}, {}, {}, 0.0, true},
        {"PlaySound:;name=a", "KTX_MESSAGE_PlaySound", {{"name", "a"}}, {}, {}, 0.0, true},
        {"PlaySound:name=a=b;gain=2", "KTX_MESSAGE_PlaySound", {{"gain", "2"}}, {}, {}, 0.0, true},
        {"PlaySound:name;count=1", "KTX_MESSAGE_PlaySound", {}, 1, {}, 0.0, true},
        // Extra colons: the whole text becomes the name, which reaches nobody.
        {"PlaySound:name=a:b", "KTX_MESSAGE_PlaySound:name=a:b", {}, {}, {}, 0.0, true},
        {"KTX_MESSAGE_PlaySound::", "KTX_MESSAGE_PlaySound::", {}, {}, {}, 0.0, true},
    };
    // clang-format on
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.statement);
        // The trigger type passed in is copied unchanged into every trigger, so it can be any
        // property name.
        Trigger trigger = parse_trigger_statement("OnEnter", c.statement);
        EXPECT_EQ(trigger.trigger_type, "OnEnter");
        EXPECT_EQ(trigger.notification_name, c.message);
        EXPECT_EQ(trigger.parameters, c.parameters);
        EXPECT_EQ(trigger.count, c.count);
        EXPECT_EQ(trigger.after_count, c.after_count);
        EXPECT_DOUBLE_EQ(trigger.after_delay, c.after_delay);
        EXPECT_EQ(trigger.malformed, c.malformed);
        // raw keeps the statement with only its outer spaces trimmed.
        EXPECT_EQ(trigger.raw, trim(c.statement));
    }
}

TEST(TriggerStatement, MessageNameAddsTheScriptPrefixOnlyWhenMissing) {
    // The prefix check is case-sensitive, so a lower-case ktx_message_ gets the prefix added in
    // front of it.
    EXPECT_EQ(message_name("PlaySound"), "KTX_MESSAGE_PlaySound");
    EXPECT_EQ(message_name("KTX_MESSAGE_PlaySound"), "KTX_MESSAGE_PlaySound");
    EXPECT_EQ(message_name("ktx_message_PlaySound"), "KTX_MESSAGE_ktx_message_PlaySound");
    // Level data cannot reach the input or engine-private families.
    EXPECT_EQ(message_name("KTX_ACTION_OneStep"), "KTX_MESSAGE_KTX_ACTION_OneStep");
    EXPECT_EQ(message_name("KTX_INTERNAL_ChangeState"), "KTX_MESSAGE_KTX_INTERNAL_ChangeState");
}

// --- Which properties are triggers ----------------------------------------------------------

TEST(TriggerProperties, EachTypeReadsOnlyItsOwnTriggerNames) {
    // Each type has its own list of accepted trigger property names, and even the empty type name
    // accepts some, OnDeactivate among them. The last two cases show that a change of case or a
    // trailing space makes the property an ordinary one.
    struct Case {
        const char* type;
        const char* property;
        bool is_trigger;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"Sound", "OnSoundEnd", true},          {"Sound", "OnShoot", false},
        {"Collectible", "OnCollide", true},     {"Collectible", "OnActivate", true},
        {"Monster", "OnShootMissed", true},     {"Monster", "OnSoundEnd", false},
        {"ForgetfulMan", "OnShoot", true},      {"Dilemma", "OnCollide", true},
        {"NPC", "OnShoot", false},              {"Summoner", "OnEnteringShootRange", true},
        {"Beatable", "OnShoot", true},          {"Beatable", "OnCollide", false},
        {"Position", "OnLoad", true},           {"TagPlayer", "OnCollide", false},
        {"Player", "OnTrip", true},             {"Player", "OnShootMissed", true},
        {"Player", "OnActivate", false},        {"PlayerListener", "OnStartToRun", true},
        {"PlayerListener", "OnWallCollision", true}, {"PlayerListener", "OnActivate", false},
        {"Room", "OnButtonPressed", true},      {"Room", "OnTrip", false},
        {"Surface", "OnExitJumping", true},     {"ActionSurface", "OnExitNotJumping", true},
        {"ActionSurface", "OnActivate", false}, {"Path", "OnActivate", false},
        {"Path", "OnPathEnd", false},           {"Lantern", "OnPathEnd", true},
        {"Lantern", "OnCollide", false},        {"", "OnDeactivate", true},
        // Property names match exactly, case included.
        {"Room", "onEnter", false},             {"Sound", "OnActivate ", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.property);
        // Only the property name decides here; any well-formed statement would serve.
        Params properties = {{c.property, std::string("PlaySound:name=a")}};
        std::vector<Trigger> triggers = parse_triggers(c.type, properties);
        // ASSERT keeps triggers[0] from being read when no trigger was produced.
        ASSERT_EQ(triggers.size(), c.is_trigger ? 1u : 0u);
        if (c.is_trigger) {
            EXPECT_EQ(triggers[0].trigger_type, c.property);
        }
    }
}

TEST(TriggerProperties, TableOrderThenStatementOrderSkippingBlankStatements) {
    // Output follows the Monster type's own trigger-name order, not the order of these properties.
    // Each value is split on "|" and trimmed, and blank pieces are skipped, so " A:name=x |  | |B
    // ||" gives A:name=x and B. The empty and all-blank values give nothing, and the non-string
    // speed is ignored.
    Params properties = {
        {"OnShootMissed", std::string("D")},
        {"OnCollide", std::string("C")},
        {"OnActivate", std::string(" A:name=x |  | |B ||")},
        {"OnDeactivate", std::string("")},
        {"OnPathEnd", std::string("  |  ")},
        {"speed", 3.0},
    };
    std::vector<Trigger> triggers = parse_triggers("Monster", properties);
    ASSERT_EQ(triggers.size(), 4u);
    EXPECT_EQ(triggers[0].trigger_type, "OnActivate");
    EXPECT_EQ(triggers[0].raw, "A:name=x");
    EXPECT_EQ(triggers[1].trigger_type, "OnActivate");
    EXPECT_EQ(triggers[1].notification_name, "KTX_MESSAGE_B");
    EXPECT_EQ(triggers[2].trigger_type, "OnCollide");
    EXPECT_EQ(triggers[3].trigger_type, "OnShootMissed");
}

TEST(TriggerProperties, SettableLeavesOutEverythingBeginningWithOn) {
    // OnTrip is not one of Room's trigger names, yet it is still excluded, because settable drops
    // every name starting with On, whatever the type.
    LevelObject object;
    object.properties = {{"OnEnter", std::string("A")},
                         {"OnTrip", std::string("B")},  // not a Room trigger, still not settable
                         {"footstepsPrefix", std::string("stone")},
                         {"z", 2.0}};
    EXPECT_EQ(object.settable(), (Params{{"footstepsPrefix", std::string("stone")}, {"z", 2.0}}));
}

TEST_F(TiledFiles, AnExportNestedThousandsDeepIsRefusedAsBrokenJson) {
    // A property value nested a hundred thousand deep used to exhaust the stack when the
    // reader kept it as text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // ROOM.substr drops the Room's closing brace so that a properties member can be appended; the
    // trailing "}}]" then closes the properties object, the Room and the array.
    const fs::path file = write_map("deep.json", "[" + ROOM.substr(0, ROOM.size() - 1) +
                                                     R"(,"properties":{"x":)" + deep + "}}]");
    try {
        load_level(file);
        ADD_FAILURE() << "the deep export was accepted";
    } catch (const LevelJsonError& error) {
        // The rejection must name the nesting limit, and error.path must be the file.
        EXPECT_NE(message(error).find("more than 256 deep"), std::string::npos) << message(error);
        EXPECT_EQ(error.path, file);
    }
    // Ordinary nesting in a property's value is read as its JSON text.
    const fs::path fine = write_map(
        "fine.json", "[" + ROOM.substr(0, ROOM.size() - 1) + R"(,"properties":{"x":[[1]]}}])");
    // A property value that is an array is stored as its compact JSON text, not as a number or a
    // list.
    EXPECT_EQ(load_level(fine).room->properties.at("x"), Value(std::string("[[1]]")));
}

// --- Geometry -------------------------------------------------------------------------------

TEST_F(TiledFiles, ConvertsMapPixelsToTheRoomCentredWorldFrame) {
    // The Room's centre, map (300, 200), becomes the origin: world x = map x - 300 and world y =
    // 200 - map y, so y points up. For a sized object the point taken is its box centre; for
    // example, grass at (250, 150) sized 100 x 20 has centre (300, 160), giving (0, 40). The box
    // at (110, 60) sized 20 x 40 has centre (120, 80), giving (-180, 120). Polyline points are
    // offsets from the object, so (200, 100) + (100, 100) = (300, 200) gives (0, 0).
    fs::path path = write_map("frame.json", "[" + ROOM + R"(,
        {"type":"Sound","name":"above","x":300,"y":100},
        {"type":"Sound","name":"below","x":300,"y":300},
        {"type":"Surface","name":"grass","x":250,"y":150,"width":100,"height":20},
        {"type":"Monster","name":"box","x":110,"y":60,"width":20,"height":40},
        {"type":"Path","name":"path1","x":200,"y":100,
         "polyline":[{"x":0,"y":0},{"x":100,"y":0},{"x":100,"y":100}]}])");
    LevelData level = load_level(path);

    // The rectangle holds the lower-left corner and then width and height: (300 - 200, 200 - 150)
    // gives (-200, -150) for a 400 x 300 room.
    EXPECT_EQ(level.rect, (LevelRect{-200, -150, 400, 300}));
    EXPECT_EQ(level.mid_room_on_tiled, (Pair{300, 200}));
    ASSERT_TRUE(level.room);
    EXPECT_EQ(level.room->position(), (Pair{0, 0}));
    EXPECT_EQ(level.room->name, "hall");

    ASSERT_EQ(level.objects.size(), 5u);
    EXPECT_EQ(level.objects[0].position(), (Pair{0, 100}));
    EXPECT_EQ(level.objects[1].position(), (Pair{0, -100}));
    // tiled_x and tiled_y keep the raw map coordinates alongside the converted position.
    EXPECT_EQ(level.objects[1].tiled_x, 300);
    EXPECT_EQ(level.objects[1].tiled_y, 300);

    const LevelObject& grass = level.objects[2];
    EXPECT_EQ(grass.position(), (Pair{0, 40}));
    EXPECT_EQ(grass.width, 100);
    EXPECT_EQ(grass.height, 20);
    ASSERT_TRUE(grass.rect);
    // Left edge 0 - 50 = -50 and bottom edge 40 - 10 = 30 for a floor centred at (0, 40).
    EXPECT_EQ(*grass.rect, (LevelRect{-50, 30, 100, 20}));

    const LevelObject& box = level.objects[3];
    EXPECT_EQ(box.position(), (Pair{-180, 120}));
    EXPECT_FALSE(box.rect);  // only floors carry a rectangle
    // Without a rect, contains is false even at the object's own position.
    EXPECT_FALSE(box.contains(-180, 120));

    EXPECT_EQ(level.objects[4].polyline, (std::vector<Pair>{{-100, 100}, {0, 100}, {0, 0}}));
    EXPECT_TRUE(level.objects[1].polyline.empty());
}

TEST(LevelGeometry, WallTestsAreHalfOpen) {
    // Half-open: the left and bottom edges count as inside and the right and top edges do not, so
    // two rooms sharing an edge never both claim a point on it.
    LevelRect room{-200, -150, 400, 300};
    EXPECT_TRUE(room.contains(-200, 0));
    EXPECT_FALSE(room.contains(200, 0));
    EXPECT_TRUE(room.contains(0, -150));
    EXPECT_FALSE(room.contains(0, 150));
    EXPECT_TRUE(room.contains(199.999, 149.999));
    EXPECT_FALSE(room.contains(-200.001, 0));

    LevelData level;
    level.rect = room;
    // LevelData::contains tests the level's rect under the same half-open rule.
    EXPECT_TRUE(level.contains(-200, -150));
    EXPECT_FALSE(level.contains(200, 150));

    LevelObject floor;
    floor.rect = LevelRect{-50, 30, 100, 20};
    // LevelObject::contains tests the object's own rect under the same rule.
    EXPECT_TRUE(floor.contains(-50, 30));
    EXPECT_TRUE(floor.contains(49.9, 49.9));
    EXPECT_FALSE(floor.contains(50, 30));
    EXPECT_FALSE(floor.contains(-50, 50));
}

// --- Layers and objects ---------------------------------------------------------------------

TEST_F(TiledFiles, ReadsLiveObjectLayersInFileOrder) {
    // ToolBar layers are skipped and listed, including the empty one. The tile layer is ignored
    // without being listed, and so is the unnamed Empty layer. Comment, untyped and empty-typed
    // objects are dropped. Only the first Room and the first Player in file order are kept, and
    // both are held apart from objects. p1 appears before the Room's frame is known in the file,
    // yet still gets a converted position.
    fs::path path = write("layers.json", R"({"layers":[
        {"type":"objectgroup","name":"ToolBar","objects":[
            {"type":"Room","x":0,"y":0,"width":10,"height":10},
            {"type":"Sound","name":"template"}]},
        {"type":"tilelayer","name":"Ground","data":[0,0],"objects":[{"type":"Sound","name":"no"}]},
        {"type":"objectgroup","name":"First","objects":[
            {"type":"Sound","name":"a"},
            {"type":"Comment","name":"note"},
            {"name":"untyped"},
            {"type":"","name":"empty type"},
            )" + ROOM + R"(,
            {"type":"Player","name":"p1","x":300,"y":300},
            {"type":"Room","name":"second","x":0,"y":0,"width":1,"height":1}]},
        {"type":"objectgroup","name":"Second","objects":[
            {"type":"Player","name":"p2"},
            {"type":"PlayerListener","name":"b"},
            {"type":"Path","name":"c"},
            {"type":"Lantern","name":"d"}]},
        {"type":"objectgroup","name":"ToolBar"},
        {"type":"objectgroup","name":"Empty"}]})");
    LevelData level = load_level(path);

    EXPECT_EQ(level.skipped_layers, (std::vector<std::string>{"ToolBar", "ToolBar"}));
    EXPECT_EQ(level.room->name, "hall");  // the ToolBar's Room does not count
    EXPECT_EQ(level.rect, (LevelRect{-200, -150, 400, 300}));
    ASSERT_TRUE(level.player);
    EXPECT_EQ(level.player->name, "p1");
    EXPECT_EQ(level.player->position(), (Pair{0, -100}));
    std::vector<std::string> names;
    for (const LevelObject& object : level.objects) names.push_back(object.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));

    // of_type returns matches in file order, not in the order the types are asked for: b before c.
    auto listeners_and_paths = level.of_type({"Path", "PlayerListener"});
    ASSERT_EQ(listeners_and_paths.size(), 2u);
    EXPECT_EQ(listeners_and_paths[0]->name, "b");
    EXPECT_EQ(listeners_and_paths[1]->name, "c");
    EXPECT_EQ(level.of_type("Sound").size(), 1u);
    EXPECT_TRUE(level.of_type("Comment").empty());
    ASSERT_NE(level.by_name("d"), nullptr);
    EXPECT_EQ(level.by_name("d")->type, "Lantern");
    // Objects in skipped layers are not found by name.
    EXPECT_EQ(level.by_name("template"), nullptr);
    EXPECT_EQ(level.by_name("nobody"), nullptr);
}

TEST_F(TiledFiles, PlayerIsOptional) {
    // Without a Player, player is empty and the Room does not appear in objects.
    LevelData level = load_level(write_map("noplayer.json", "[" + ROOM + "]"));
    EXPECT_FALSE(level.player);
    EXPECT_TRUE(level.objects.empty());
}

TEST_F(TiledFiles, UnreadableNumbersCountAsZeroAndGidIsKept) {
    // A missing x or y reads as 0, giving position (0 - 300, 200 - 0) = (-300, 200). Strings
    // holding numbers are read, surrounding spaces included, so "310" and " 190 " give (10, 10).
    // Text, booleans, null, arrays, objects and "nan" read as 0. gid is kept as a 64-bit value,
    // and a polyline point of the wrong kind reads as (0, 0).
    fs::path path = write_map("numbers.json", "[" + ROOM + R"(,
        {"type":"Sound","name":"missing"},
        {"type":"Sound","name":"text","x":"310","y":" 190 ","width":"abc","height":true},
        {"type":"Sound","name":"odd","x":null,"y":[1],"width":{"a":1},"height":"nan"},
        {"type":"Sound","name":"tile","x":300,"y":200,"gid":2147483690},
        {"type":"Path","name":"p","x":300,"y":200,"polyline":[{"x":"a"},5,{"y":10}]}])");
    LevelData level = load_level(path);
    ASSERT_EQ(level.objects.size(), 5u);
    EXPECT_EQ(level.objects[0].position(), (Pair{-300, 200}));
    EXPECT_EQ(level.objects[1].position(), (Pair{10, 10}));
    EXPECT_EQ(level.objects[1].width, 0);
    EXPECT_EQ(level.objects[1].height, 0);
    EXPECT_EQ(level.objects[2].position(), (Pair{-300, 200}));
    EXPECT_FALSE(level.objects[0].gid);
    EXPECT_EQ(level.objects[3].gid, 2147483690);
    // The third point, {"y":10}, is 10 below the object at map y 200, so world y is 200 - 210 =
    // -10.
    EXPECT_EQ(level.objects[4].polyline, (std::vector<Pair>{{0, 0}, {0, 0}, {0, -10}}));
}

TEST_F(TiledFiles, ObjectsGetTheirTypesTriggers) {
    // Player accepts OnTrip but not OnActivate. Surface splits OnStep into two triggers and does
    // not accept OnCollide.
    fs::path path = write_map("triggers.json", "[" + ROOM + R"(,
        {"type":"Player","x":300,"y":200,"properties":{"OnTrip":"AlertAllEnemies","OnActivate":"X"}},
        {"type":"Surface","x":300,"y":200,"properties":{"OnStep":"A | B:count=1","OnCollide":"X"}}])");
    LevelData level = load_level(path);
    // The Player's triggers are stored on level.player, since the Player is not held in objects.
    ASSERT_EQ(level.player->triggers.size(), 1u);
    EXPECT_EQ(level.player->triggers[0].notification_name, "KTX_MESSAGE_AlertAllEnemies");
    ASSERT_EQ(level.objects[0].triggers.size(), 2u);
    EXPECT_EQ(level.objects[0].triggers[1].count, 1);
}

// --- Properties in either of the editor's forms ---------------------------------------------

TEST_F(TiledFiles, PropertyObjectAndPropertyArrayReadTheSame) {
    // The same properties are written once in the object form and once in the array form of
    // entries with name, type and value. The array form also names its type through "class".
    fs::path as_object = write_map("object.json", "[" + ROOM + R"(,
        {"type":"Sound","name":"s","properties":{
            "soundList":"a,b","gain":0.5,"z":3,"looping":true,"empty":"","none":null,
            "nested":{"k":1},"OnCollide":"PlaySound:name=a;count=2"}}])");
    fs::path as_array = write_map("array.json", "[" + ROOM + R"(,
        {"class":"Sound","name":"s","properties":[
            {"name":"soundList","type":"string","value":"a,b"},
            {"name":"gain","type":"float","value":0.5},
            {"name":"z","type":"int","value":3},
            {"name":"looping","type":"bool","value":true},
            {"name":"empty","type":"string","value":""},
            {"name":"none","type":"string","value":null},
            {"name":"nested","type":"class","value":{"k":1}},
            {"name":"OnCollide","type":"string","value":"PlaySound:name=a;count=2"},
            {"type":"string","value":"nameless entries are dropped"},
            "not an entry"]}])");
    // Both forms must yield this one map: numbers become doubles (3 gives 3.0), booleans stay
    // booleans, a nested object becomes its compact JSON text, and nameless or non-object array
    // entries are dropped.
    const Params expected = {{"soundList", std::string("a,b")},
                             {"gain", 0.5},
                             {"z", 3.0},
                             {"looping", true},
                             {"empty", std::string()},
                             {"nested", std::string(R"({"k":1})")},
                             {"OnCollide", std::string("PlaySound:name=a;count=2")}};
    // "none" is null: the editor writes null for a number JSON cannot hold (infinity), so it
    // reads as no value at all, and the receiver's default applies.
    for (const fs::path& path : {as_object, as_array}) {
        SCOPED_TRACE(path.filename().string());
        LevelData level = load_level(path);
        ASSERT_EQ(level.objects.size(), 1u);
        EXPECT_EQ(level.objects[0].type, "Sound");
        EXPECT_EQ(level.objects[0].properties, expected);
        ASSERT_EQ(level.objects[0].triggers.size(), 1u);
        // The trigger is read from the properties in both forms, and its count key is taken out of
        // the parameters.
        EXPECT_EQ(level.objects[0].triggers[0].count, 2);
    }
}

TEST_F(TiledFiles, ClassNamesTheTypeWhenTypeIsMissingOrEmpty) {
    // The layer has no name and is still read. When type is missing or empty, class gives the
    // type; when both are present, type wins, so "both" stays a Sound.
    fs::path path = write("class.json", R"({"layers":[{"type":"objectgroup","objects":[
        {"class":"Room","x":100,"y":50,"width":400,"height":300},
        {"type":"","class":"Player","name":"p"},
        {"type":"Sound","class":"Monster","name":"both"}]}]})");
    LevelData level = load_level(path);
    EXPECT_EQ(level.room->type, "Room");
    ASSERT_TRUE(level.player);
    EXPECT_EQ(level.player->name, "p");
    ASSERT_EQ(level.objects.size(), 1u);
    EXPECT_EQ(level.objects[0].type, "Sound");
}

// --- Names and failures ---------------------------------------------------------------------

TEST_F(TiledFiles, NamesTheLevelByCallerOrFileStem) {
    fs::path path = write_map("mv1_3.json", "[" + ROOM + "]");
    // Without a name argument, or with an empty one, the level takes the file stem.
    EXPECT_EQ(load_level(path).name, "mv1_3");
    EXPECT_EQ(load_level(path, "reckoner").name, "reckoner");
    EXPECT_EQ(load_level(path, "").name, "mv1_3");
}

TEST_F(TiledFiles, LevelWithoutRoomFailsNamingTheLevel) {
    // A Room found only in a ToolBar layer or in a tile layer does not count. A map with no
    // layers, or whose top level is an array, likewise has no Room, so each of these fails with
    // the same message, built from the stem.
    const std::vector<std::pair<std::string, std::string>> maps = {
        {"no_room.json", R"({"layers":[{"type":"objectgroup","objects":[{"type":"Sound"}]}]})"},
        {"toolbar_room.json",
         R"({"layers":[{"type":"objectgroup","name":"ToolBar","objects":[)" + ROOM + "]}]}"},
        {"tile_room.json", R"({"layers":[{"type":"tilelayer","objects":[)" + ROOM + "]}]}"},
        {"no_layers.json", R"({"type":"map"})"},
        {"array.json", "[1, 2]"},
    };
    for (const auto& [file, text] : maps) {
        SCOPED_TRACE(file);
        fs::path path = write(file, text);
        std::string stem = path.stem().string();
        try {
            load_level(path);
            ADD_FAILURE() << "loaded a level without a Room";
        } catch (const LevelFrameError& error) {
            EXPECT_EQ(message(error), stem + ": no Room object; cannot establish level frame");
            EXPECT_EQ(error.path, path);
        }
    }
    try {
        load_level(write("x.json", "{}"), "mv1_9");
        ADD_FAILURE() << "loaded a level without a Room";
    } catch (const LevelFrameError& error) {
        // A name given by the caller replaces the stem in the message.
        EXPECT_EQ(message(error), "mv1_9: no Room object; cannot establish level frame");
    }
}

TEST_F(TiledFiles, MissingOrUnreadableFileFailsNamingTheFile) {
    // Both a missing file and a path that is a folder must fail as unreadable files, with the path
    // in the message.
    for (const fs::path& path : {dir / "absent.json", dir}) {
        SCOPED_TRACE(path.string());
        try {
            load_level(path);
            ADD_FAILURE() << "read a level from nothing";
        } catch (const LevelFileError& error) {
            EXPECT_NE(message(error).find(path.string()), std::string::npos) << message(error);
            EXPECT_EQ(error.path, path);
        }
    }
    fs::path locked = write_map("locked.json", "[" + ROOM + "]");
    fs::permissions(locked, fs::perms::none);
    // The superuser reads everything, and Windows keeps no read permission in these bits.
    if (!std::ifstream(locked)) {
        EXPECT_THROW(load_level(locked), LevelFileError);
    }
}

TEST_F(TiledFiles, TextThatIsNotJsonFailsNamingTheFileAndLine) {
    // Each text must be refused as JSON: prose, empty text, a cut-off document, a trailing comma,
    // invalid UTF-8, and a number too large for a double.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"prose.json", "this is a level"},
        {"empty.json", ""},
        {"cut.json", "{\"layers\": [\n{\"type\": \"objectgroup\",\n"},
        {"trailing.json", "{\"layers\": []} ,"},
        {"bad_utf8.json", "{\"name\": \"\xff\xfe\"}"},
        {"overflow.json", "{\"x\": 1e999}"},
    };
    for (const auto& [file, text] : texts) {
        SCOPED_TRACE(file);
        fs::path path = write(file, text);
        try {
            load_level(path);
            ADD_FAILURE() << "read text that is not JSON";
        } catch (const LevelJsonError& error) {
            EXPECT_NE(message(error).find(path.string()), std::string::npos) << message(error);
            EXPECT_EQ(error.path, path);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "wrong kind of failure: " << error.what();
        }
    }
    try {
        load_level(write("lines.json", "{\n\"layers\": [\n  oops\n]}"));
    } catch (const LevelJsonError& error) {
        EXPECT_NE(message(error).find("line 3"), std::string::npos) << message(error);
    }
}

TEST_F(TiledFiles, ByteOrderMarkIsAccepted) {
    // A UTF-8 byte-order mark before the JSON is skipped, and the map still reads in full.
    fs::path path =
        write("bom.json",
              "\xEF\xBB\xBF{\"layers\":[{\"type\":\"objectgroup\",\"objects\":[" + ROOM + "]}]}");
    EXPECT_EQ(load_level(path).rect, (LevelRect{-200, -150, 400, 300}));
}

// --- A level saved by the editor --------------------------------------------------------------

void expect_same_trigger(const Trigger& a, const Trigger& b) {
    // Comparing field by field makes a mismatch name the field that differs, which one operator==
    // would not. after_delay is compared exactly, since both sides parse the same text.
    EXPECT_EQ(a.trigger_type, b.trigger_type);
    EXPECT_EQ(a.notification_name, b.notification_name);
    EXPECT_EQ(a.parameters, b.parameters);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.after_count, b.after_count);
    EXPECT_EQ(a.after_delay, b.after_delay);
    EXPECT_EQ(a.raw, b.raw);
    EXPECT_EQ(a.malformed, b.malformed);
}

void expect_same_object(const LevelObject& a, const LevelObject& b) {
    // The trace prefixes every failure below with the object's type and name.
    SCOPED_TRACE(a.type + " " + a.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.position(), b.position());
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.properties, b.properties);
    // An ASSERT here returns only from this helper, so the trigger loop never indexes past the
    // shorter list, while the caller goes on comparing.
    ASSERT_EQ(a.triggers.size(), b.triggers.size());
    for (std::size_t i = 0; i < a.triggers.size(); ++i) {
        expect_same_trigger(a.triggers[i], b.triggers[i]);
    }
    EXPECT_EQ(a.polyline, b.polyline);
    EXPECT_EQ(a.rect, b.rect);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.tiled_x, b.tiled_x);
    EXPECT_EQ(a.tiled_y, b.tiled_y);
}

void expect_same_level(const LevelData& a, const LevelData& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.rect, b.rect);
    EXPECT_EQ(a.mid_room_on_tiled, b.mid_room_on_tiled);
    EXPECT_EQ(a.skipped_layers, b.skipped_layers);
    // Presence is compared before the optional Room and Player are dereferenced.
    ASSERT_EQ(a.room.has_value(), b.room.has_value());
    if (a.room) expect_same_object(*a.room, *b.room);
    ASSERT_EQ(a.player.has_value(), b.player.has_value());
    if (a.player) expect_same_object(*a.player, *b.player);
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (std::size_t i = 0; i < a.objects.size(); ++i) {
        expect_same_object(a.objects[i], b.objects[i]);
    }
}

// Our hand-written map, as the editor saved it, reads into the same level.
TEST(TiledRoundTrip, EditorSavedMapReadsTheSame) {
    // The hand-written map and the editor's save of it must produce identical LevelData.
    LevelData ours = load_level(LEVELS / "roundtrip.json");
    LevelData saved = load_level(LEVELS / "tiled_saved" / "roundtrip.json");
    expect_same_level(ours, saved);
}

// The content of the fixture, so that the comparison above compares something.
TEST(TiledRoundTrip, FixtureHoldsEveryKindOfObject) {
    // Pins the fixture's content, so that the round trip above cannot pass merely because both
    // files are empty.
    LevelData level = load_level(LEVELS / "tiled_saved" / "roundtrip.json");
    EXPECT_EQ(level.name, "roundtrip");
    EXPECT_EQ(level.skipped_layers, (std::vector<std::string>{"ToolBar"}));
    EXPECT_EQ(level.rect, (LevelRect{-200, -150, 400, 300}));
    EXPECT_EQ(level.room->properties.at("tripBPM"), Value(180.0));
    EXPECT_EQ(level.room->properties.at("multipleOnEnter"), Value(std::string("yes")));
    // The level's triggers must still carry their options after the save, such as the Room's
    // afterDelay of 1.5.
    ASSERT_EQ(level.room->triggers.size(), 2u);  // OnExit is empty, OnTrip no Room trigger
    EXPECT_EQ(level.room->triggers[0].after_delay, 1.5);
    EXPECT_EQ(level.room->triggers[1].notification_name, "KTX_MESSAGE_EnableWalk");
    EXPECT_EQ(level.player->position(), (Pair{0, -100}));
    EXPECT_EQ(level.player->triggers.size(), 1u);

    std::vector<std::string> types;
    for (const LevelObject& object : level.objects) types.push_back(object.type);
    EXPECT_EQ(types,
              (std::vector<std::string>{"Surface", "ActionSurface", "Monster", "Path", "Sound",
                                        "PlayerListener", "Lantern", "Collectible"}));

    const LevelObject* grass = level.by_name("grass");
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->rect, (LevelRect{-50, 30, 100, 20}));
    EXPECT_EQ(grass->triggers[0].trigger_type, "OnEnter");
    EXPECT_EQ(grass->triggers[0].after_count, 2);
    EXPECT_EQ(grass->triggers[1].count, 2);

    const LevelObject* ghoul = level.by_name("ghoul");
    ASSERT_NE(ghoul, nullptr);
    EXPECT_EQ(ghoul->position(), (Pair{0, 100}));
    EXPECT_EQ(ghoul->properties.at("active"), Value(true));
    EXPECT_EQ(ghoul->properties.at("speed"), Value(12.5));
    std::vector<std::string> fired;
    for (const Trigger& trigger : ghoul->triggers) {
        fired.push_back(trigger.trigger_type + " " + trigger.notification_name +
                        (trigger.malformed ? " malformed" : ""));
    }
    // The fourth entry shows a statement with extra colons: its whole text becomes the message
    // name, and it is flagged malformed.
    EXPECT_EQ(fired, (std::vector<std::string>{
                         "OnActivate KTX_MESSAGE_FollowPathWithName",
                         "OnActivate KTX_MESSAGE_PlaySpatialSoundOnAgentWithName",
                         "OnActivate KTX_MESSAGE_AlertEnemyWithName",
                         "OnPathEnd KTX_MESSAGE_StopFollowingPath:name=ghoul:now malformed",
                         "OnCollide KTX_MESSAGE_LoadLevelWithName",
                         "OnShootMissed KTX_MESSAGE_ApplyProximityRadiusToPlayer malformed"}));
    EXPECT_EQ(ghoul->triggers[1].count, 3);
    EXPECT_EQ(ghoul->triggers[1].after_count, 2);
    EXPECT_EQ(ghoul->triggers[1].parameters, (TextMap{{"name", "ghoul"}, {"soundName", "growl"}}));
    EXPECT_EQ(ghoul->triggers[2].after_delay, 20.0);
    EXPECT_EQ(ghoul->triggers[4].count, 1);

    const LevelObject* path = level.by_name("path1");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->polyline, (std::vector<Pair>{{-100, 100}, {0, 100}, {0, 0}}));
    EXPECT_TRUE(path->triggers.empty());
    EXPECT_EQ(level.by_name("listener")->triggers.size(), 2u);
    EXPECT_EQ(level.by_name("lamp")->triggers.size(), 1u);
}

// Tiled 1.9 writes an object's type as "class"; such a save must read the same too.
TEST_F(TiledFiles, EditorSaveWithClassInsteadOfTypeReadsTheSame) {
    // Rewrites the editor-saved map so that each object carries its type under "class" instead of
    // "type". Layers without objects are left alone, and dump(1) writes with one-space indents.
    std::ifstream in(LEVELS / "tiled_saved" / "roundtrip.json");
    Json document = Json::parse(in);
    for (Json& layer : document["layers"]) {
        if (!layer.contains("objects")) continue;
        for (Json& object : layer["objects"]) {
            object["class"] = object["type"];
            object.erase("type");
        }
    }
    fs::path renamed = write("roundtrip.json", document.dump(1));
    expect_same_level(load_level(LEVELS / "roundtrip.json"), load_level(renamed));
}

// Saves our map with the installed editor and reads its output.
TEST_F(TiledFiles, InstalledEditorSaveReadsTheSame) {
    // Runs only where the editor can be found on the shell's path.
    if (std::system("command -v tiled > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the Tiled editor is not installed";
    }
    fs::path saved = dir / "roundtrip.json";
    // The offscreen Qt platform lets the editor run with no display, and timeout bounds a run that
    // hangs at 120 seconds.
    std::string command = "QT_QPA_PLATFORM=offscreen timeout 120 tiled --export-map json '" +
                          (LEVELS / "roundtrip.json").string() + "' '" + saved.string() +
                          "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Json document = Json::parse(std::ifstream(saved));
    // Confirms the editor wrote the properties of layer 2's first object in the array form, so
    // that the comparison exercises that reading path.
    ASSERT_TRUE(document["layers"][2]["objects"][0]["properties"].is_array());
    expect_same_level(load_level(LEVELS / "roundtrip.json"), load_level(saved));
}

}  // namespace
}  // namespace moravel
