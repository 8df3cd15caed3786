// The spoken direction: which thing is said, and how its place is said, from agents the level's
// own builder makes; then a level read from a map, its player placed and turned by the map.
#include "world/direction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "core/messages.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "support/loopback.h"
#include "support/made_up_language.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace moravel {
namespace {

// One agent of a case: its map type and name, where it stands, and how it stands.
struct Thing {
    std::string type;
    std::string name;
    Pair at;
    std::string spoken_name = {};
    bool active = true;
    bool collected = false;
};

struct Case {
    std::string what;
    double bearing;  // degrees, 0 facing world +x
    std::vector<Thing> things;
    std::string said;
};

std::vector<std::unique_ptr<GameAgent>> build(MessageBus& bus, const std::vector<Thing>& things) {
    std::vector<std::unique_ptr<GameAgent>> agents;
    for (const Thing& thing : things) {
        LevelObject object;
        object.type = thing.type;
        object.name = thing.name;
        object.x = thing.at.x;
        object.y = thing.at.y;
        std::unique_ptr<GameAgent> agent = make_agent(object, bus, nullptr, nullptr);
        if (!thing.spoken_name.empty())
            agent->apply_properties({{"spokenName", thing.spoken_name}});
        agent->active = thing.active;
        if (auto* collectible = dynamic_cast<Collectible*>(agent.get()))
            collectible->collected = thing.collected;
        if (auto* character = dynamic_cast<Dilemma*>(agent.get()))
            character->collected = thing.collected;
        agents.push_back(std::move(agent));
    }
    return agents;
}

// The player stands at the origin and a step is 10 level units; the bearing is the case's.
TEST(SpokenDirection, SaysTheNearestThingToFindByClockAndSteps) {
    const Case cases[] = {
        {"ahead", 90, {{"Collectible", "bell", {0, 100}}}, "bell, 12 o'clock, 10 steps."},
        {"right", 90, {{"Collectible", "bell", {100, 0}}}, "bell, 3 o'clock, 10 steps."},
        {"behind", 90, {{"Collectible", "bell", {0, -100}}}, "bell, 6 o'clock, 10 steps."},
        {"left", 90, {{"Collectible", "bell", {-100, 0}}}, "bell, 9 o'clock, 10 steps."},
        {"facing world +x, a thing at world +y is on the left",
         0,
         {{"Collectible", "bell", {0, 100}}},
         "bell, 9 o'clock, 10 steps."},
        {"facing world -y, a thing at world +x is on the left",
         270,
         {{"Collectible", "bell", {100, 0}}},
         "bell, 9 o'clock, 10 steps."},
        {"two hours right, by its spoken name",
         90,
         {{"Collectible", "bell", {103.923, 60}, "Bell"}},
         "Bell, 2 o'clock, 12 steps."},
        {"a character, underscores read as spaces",
         90,
         {{"Dilemma", "lost_child", {-60, -103.923}}},
         "lost child, 7 o'clock, 12 steps."},
        {"closer than a step is one step",
         90,
         {{"Collectible", "bell", {0, 3}}},
         "bell, 12 o'clock, 1 step."},
        {"the nearest of several",
         90,
         {{"Collectible", "far", {0, 300}}, {"Dilemma", "near", {50, 0}}},
         "near, 3 o'clock, 5 steps."},
        {"of two as near, the first",
         90,
         {{"Collectible", "first", {-80, 0}}, {"Collectible", "second", {80, 0}}},
         "first, 9 o'clock, 8 steps."},
        {"monsters and placed sounds are never said",
         90,
         {{"Monster", "wolf", {0, 10}},
          {"ForgetfulMan", "man", {0, 10}},
          {"Sound", "hum", {0, 10}},
          {"Collectible", "bell", {0, -200}}},
         "bell, 6 o'clock, 20 steps."},
        {"collected, carried and inactive things are not to find",
         90,
         {{"Collectible", "taken", {0, 10}, "", true, true},
          {"Dilemma", "carried", {0, 10}, "", true, true},
          {"Collectible", "asleep", {0, 10}, "", false},
          {"Dilemma", "resting", {10, 0}}},
         "resting, 3 o'clock, 1 step."},
        {"nothing to find", 90, {{"Monster", "wolf", {0, 10}}}, "Nothing to find nearby."},
        {"an empty level", 90, {}, "Nothing to find nearby."},
    };
    for (const Case& c : cases) {
        MessageBus bus;
        const auto agents = build(bus, c.things);
        EXPECT_EQ(spoken_direction(agents, {0, 0}, c.bearing, 10.0), c.said) << c.what;
    }
}

// The made-up language says the hour as a phrase of its own, puts it first, and has a form for
// one step, one for two and one for more.
TEST(SpokenDirection, IsSaidWholeInThePlayersLanguage) {
    const test::MadeUpLanguage language;
    const std::pair<Pair, std::string> cases[] = {
        {{103.923, 60}, "deux heures ✓ : bell, 12 pas (many)"},
        {{5.196, 3}, "deux heures ✓ : bell, 1 pas (one)"},
        {{17.321, 10}, "deux heures ✓ : bell, 2 pas (two)"},
        // An hour the catalogue lacks stays English inside the translated sentence.
        {{100, 0}, "3 o'clock : bell, 10 pas (many)"},
    };
    for (const auto& [at, said] : cases) {
        MessageBus bus;
        const auto agents = build(bus, {{"Collectible", "bell", at}});
        EXPECT_EQ(spoken_direction(agents, {0, 0}, 90, 10.0), said);
    }
    MessageBus bus;
    EXPECT_EQ(spoken_direction(build(bus, {}), {0, 0}, 90, 10.0), "Rien à trouver ✓");
    // A designer's spokenName comes from the game data's catalogue; a plain name is never
    // looked up.
    const auto named = build(bus, {{"Collectible", "lamp", {100, 0}, "The Lantern Room"}});
    EXPECT_EQ(spoken_direction(named, {0, 0}, 90, 10.0),
              "3 o'clock : La Sala del Farol, 10 pas (many)");
    const auto plain = build(bus, {{"Collectible", "The_Lantern_Room", {100, 0}}});
    EXPECT_EQ(spoken_direction(plain, {0, 0}, 90, 10.0),
              "3 o'clock : The Lantern Room, 10 pas (many)");
}

TEST(SpokenDirection, HoursAreRoundedToTheNearestAndNeverZero) {
    const std::pair<double, int> cases[] = {
        {0, 12},   {14.9, 12}, {15.1, 1}, {44, 1},     {46, 2},     {90, 3},     {180, 6},
        {-180, 6}, {-90, 9},   {270, 9},  {-15.1, 11}, {-14.9, 12}, {345.1, 12}, {359.9, 12},
    };
    for (const auto& [degrees, hour] : cases) EXPECT_EQ(clock_hour(degrees), hour) << degrees;
}

TEST(SpokenDirection, StepsAreTheDistanceOverTheStepLength) {
    EXPECT_EQ(step_count(100, 20), 5);
    EXPECT_EQ(step_count(109, 20), 5);
    EXPECT_EQ(step_count(111, 20), 6);
    EXPECT_EQ(step_count(0, 20), 1);
    // A map's step of 0 never moves the player; the default step gives a distance still.
    EXPECT_EQ(step_count(100, 0), 20);
}

// The map gives the player's place, facing and step, and the bell's spoken name; the level's
// start activates what the map marks active.
TEST(SpokenDirection, ALevelSaysItFromItsPlayer) {
    test::LoopbackEngine engine;
    test::TempDir dir;
    const auto map = dir.path() / "find.json";
    std::ofstream(map) << R"({"layers": [{"type": "objectgroup", "objects": [
        {"type": "Room", "name": "find", "x": 0, "y": 0, "width": 400, "height": 400},
        {"type": "Player", "name": "player", "x": 200, "y": 380, "width": 0, "height": 0,
         "properties": {"startAngle": "90", "pixelsPerStep": "20"}},
        {"type": "Monster", "name": "wolf", "x": 200, "y": 340, "width": 0, "height": 0,
         "properties": {"active": "yes"}},
        {"type": "Collectible", "name": "bell", "x": 373, "y": 280, "width": 0, "height": 0,
         "properties": {"active": "yes", "spokenName": "Bell"}},
        {"type": "Collectible", "name": "door", "x": 200, "y": 300, "width": 0, "height": 0}
    ]}]})";
    MessageBus bus;
    SoundBank bank(*engine, engine.root());
    Level level(bus, bank);
    level.load(map);
    level.start();
    EXPECT_EQ(spoken_direction(level), "Bell, 2 o'clock, 10 steps.");
}

}  // namespace
}  // namespace moravel
