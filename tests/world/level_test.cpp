// The Room's properties as the level reads them, on a level that loads no map.
#include "world/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "support/loopback.h"

namespace moravel {
namespace {

struct RoomPropertiesTest : ::testing::Test {
    test::LoopbackEngine engine;
    MessageBus bus;
    SoundBank bank{*engine, engine.root()};
    Level level{bus, bank};
};

TEST_F(RoomPropertiesTest, NumbersThatDoNotReadGiveZero) {
    const Value unreadable[] = {std::string("soon"), std::string(""), std::string("nan"),
                                std::numeric_limits<double>::quiet_NaN()};
    for (const Value& value : unreadable) {
        Level room(bus, bank);
        room.apply_room_properties({{"inactivityTime", value},
                                    {"tripBPM", value},
                                    {"runBPM", value},
                                    {"z", value},
                                    {"surfaceId", value}});
        const std::string shown = value_text(value);
        // 0 switches the nag off, where "nan" would have nagged on every frame.
        EXPECT_EQ(room.inactivity_time(), 0.0) << shown;
        EXPECT_EQ(room.trip_bpm, 0.0) << shown;
        EXPECT_EQ(room.run_bpm, 0.0) << shown;
        EXPECT_EQ(room.z, 0) << shown;
        EXPECT_EQ(room.surface_id, 0) << shown;
    }
}

TEST_F(RoomPropertiesTest, TheRoomReadsTheGroundKeysAndItsOwn) {
    level.apply_room_properties({{"footstepsPrefix", std::string("foot_snowb")},
                                 {"tripBPM", std::string("250")},
                                 {"multipleOnEnter", std::string("yes")},
                                 {"hitWallSound", std::string("thud")},
                                 {"inactivityTime", std::string("30")},
                                 {"inactivitySounds", std::string("nag_a&&nag_b&")},
                                 {"OnEnter", std::string("Welcome")},
                                 {"speed", std::string("3")}});
    EXPECT_EQ(level.footsteps_prefix, "foot_snowb");
    EXPECT_EQ(level.trip_bpm, 250.0);
    EXPECT_TRUE(level.multiple_on_enter);
    EXPECT_EQ(level.hit_wall_sound(), "thud");
    EXPECT_EQ(level.inactivity_time(), 30.0);
    EXPECT_EQ(level.inactivity_sounds(), (std::vector<std::string>{"nag_a", "nag_b"}));
    EXPECT_EQ(level.current_inactivity_sound(), 0u);
    EXPECT_EQ(level.run_bpm, DEFAULT_RUN_BPM);  // a key the Room lacks keeps the default
}

// The list of handled types and the agents a level builds are one rule: every agent type of
// the format is either built or counted as missing content, never listed and silently dropped.
TEST(LevelObjectTypes, AnAgentTypeIsHandledExactlyWhenALevelBuildsIt) {
    MessageBus bus;
    for (std::string_view type : AGENT_TYPES) {
        SCOPED_TRACE(std::string(type));
        LevelObject object;
        object.type = std::string(type);
        object.name = "thing";
        const bool built = make_agent(object, bus, nullptr, nullptr) != nullptr;
        const bool handled = std::find(IMPLEMENTED_TYPES.begin(), IMPLEMENTED_TYPES.end(), type) !=
                             IMPLEMENTED_TYPES.end();
        EXPECT_EQ(built, handled);
    }
}

}  // namespace
}  // namespace moravel
