/*
 * Tests Surface: how the enter and exit triggers latch, how level properties are read into fields,
 * which number and flag texts count, and how the rectangle is tested and centred. The fixture
 * subscribes one handler that records every notification name. make builds a 10 by 10 patch,
 * applies the given properties and attaches five triggers, each posting its own message.
 * visit_twice fires them twice over and then drains the bus, so the counts are read only after
 * delivery.
 */
#include "world/surface.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace moravel {
namespace {

// Builds a trigger that posts the given message when the surface fires the given trigger type.
Trigger on(const char* type, const char* message) {
    Trigger t;
    t.trigger_type = type;
    t.notification_name = message;
    return t;
}

struct SurfaceTest : ::testing::Test {
    MessageBus bus;
    std::vector<std::string> received;
    void SetUp() override {
        // std::nullopt as the name filter is what lets this one handler see Enter, Exit, Step and
        // both exit kinds.
        bus.subscribe(std::nullopt,
                      [this](const std::string& n, Params&) { received.push_back(n); });
    }
    std::unique_ptr<Surface> make(const Params& properties = {}) {
        auto s = std::make_unique<Surface>(bus, LevelRect{0, 0, 10, 10}, 1, 0, "patch");
        s->apply_properties(properties);
        s->add_triggers({on("OnEnter", "Enter"), on("OnExit", "Exit"), on("OnStep", "Step"),
                         on("OnExitNotJumping", "NotJumping"), on("OnExitJumping", "Jumping")});
        return s;
    }
    void visit_twice(Surface& s) {
        for (int i = 0; i < 2; ++i) {
            s.trigger_on_enter();
            s.trigger_on_step();
            s.trigger_on_exit();
            s.trigger_on_exit_not_jumping();
        }
        bus.drain();
    }
    long count(const std::string& name) const {
        return std::count(received.begin(), received.end(), name);
    }
};

TEST_F(SurfaceTest, EnterAndExitLatchOnceUnlessMultipleOnEnter) {
    auto once = make();
    visit_twice(*once);
    // Without multipleOnEnter the second round's enter and exit post nothing, while Step fires
    // both times.
    EXPECT_EQ(count("Enter"), 1);
    EXPECT_EQ(count("Exit"), 1);
    EXPECT_EQ(count("Step"), 2);
    EXPECT_EQ(count("NotJumping"), 2);  // no latch on the exit kind
    received.clear();
    // The flag text is padded and mixed case on purpose, so it must be trimmed and compared
    // without case.
    auto many = make({{"multipleOnEnter", std::string(" Yes ")}});
    visit_twice(*many);
    EXPECT_EQ(count("Enter"), 2);
    EXPECT_EQ(count("Exit"), 2);
}

TEST_F(SurfaceTest, PropertiesReadAsLevelDataSays) {
    // The keys mix good, unreadable and irrelevant values; OnEnter and unknown keys must not make
    // apply_properties throw.
    auto s = make({{"footstepsPrefix", std::string("foot_snowb")},
                   {"tripBPM", std::string("oops")},
                   {"runBPM", std::string("150.5")},
                   {"tripSound", std::string("fall_snow")},
                   {"shuffleSound", std::string("shuffle_snow")},
                   {"z", std::string("2.9")},
                   {"surfaceId", std::string("-3.7")},
                   {"OnEnter", std::string("ignored")},
                   {"unknown", std::string("1")}});
    EXPECT_EQ(s->footsteps_prefix, "foot_snowb");
    // An unreadable tempo gives 0, not the default that an absent key gives below.
    EXPECT_DOUBLE_EQ(s->trip_bpm, 0.0);
    EXPECT_DOUBLE_EQ(s->run_bpm, 150.5);
    EXPECT_EQ(s->trip_sound, "fall_snow");
    EXPECT_EQ(s->shuffle_sound, "shuffle_snow");
    EXPECT_EQ(s->z, 2);
    // Whole numbers truncate toward zero: 2.9 gives 2 and -3.7 gives -3, not -4 as floor would.
    EXPECT_EQ(s->surface_id, -3);
    auto defaults = make();
    EXPECT_DOUBLE_EQ(defaults->trip_bpm, DEFAULT_TRIP_BPM);
    EXPECT_DOUBLE_EQ(defaults->run_bpm, DEFAULT_RUN_BPM);
    EXPECT_FALSE(defaults->multiple_on_enter);
}

TEST_F(SurfaceTest, NumbersThatDoNotReadGiveZero) {
    struct Case {
        Value value;
        double bpm;          // tripBPM and runBPM
        std::int64_t whole;  // z and surfaceId
    };
    const double inf = std::numeric_limits<double>::infinity();
    // "12 bpm" fails because trailing text spoils the whole number, " -NaN " is trimmed and caught
    // as NaN whatever its sign or case, and " 7.9 " reads as 7.9 and 7.
    const Case cases[] = {
        {std::string("oops"), 0.0, 0},
        {std::string(""), 0.0, 0},
        {std::string("12 bpm"), 0.0, 0},
        {std::string("nan"), 0.0, 0},
        {std::string(" -NaN "), 0.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 0},
        // An infinite tempo limit is a real one (this ground never trips anybody); an infinite
        // stacking order or id is no integer.
        {std::string("inf"), inf, 0},
        {std::string(" 7.9 "), 7.9, 7},
    };
    for (const Case& c : cases) {
        auto s = make(
            {{"tripBPM", c.value}, {"runBPM", c.value}, {"z", c.value}, {"surfaceId", c.value}});
        const std::string shown = value_text(c.value);
        EXPECT_EQ(s->trip_bpm, c.bpm) << shown;
        EXPECT_EQ(s->run_bpm, c.bpm) << shown;
        EXPECT_EQ(s->z, c.whole) << shown;
        EXPECT_EQ(s->surface_id, c.whole) << shown;
    }
}

TEST_F(SurfaceTest, MultipleOnEnterFlagTexts) {
    for (const char* yes : {"yes", "TRUE", " 1 ", "Yes\n"}) {
        EXPECT_TRUE(make({{"multipleOnEnter", std::string(yes)}})->multiple_on_enter) << yes;
    }
    // Only the exact words count, so "2", "y" and "1.0" are false even though they look numeric or
    // start like yes.
    for (const char* no : {"no", "2", "", "y", "1.0"}) {
        EXPECT_FALSE(make({{"multipleOnEnter", std::string(no)}})->multiple_on_enter) << no;
    }
}

TEST_F(SurfaceTest, RectangleIsHalfOpenAndCentredPosition) {
    // With x -5, width 10, y -5, height 4, the right edge x = 5 and the bottom edge y = -1 are
    // excluded, and the centre is (-5 + 10/2, -5 + 4/2) = (0, -3).
    Surface s(bus, LevelRect{-5, -5, 10, 4});
    EXPECT_TRUE(s.contains(-5, -5));
    EXPECT_TRUE(s.contains(4.999, -1.001));
    EXPECT_FALSE(s.contains(5, -3));
    EXPECT_FALSE(s.contains(0, -1));
    EXPECT_EQ(s.position, (Pair{0, -3}));
    // Typed values, as Tiled's own files carry them, read the same as text.
    auto typed = make({{"z", std::int64_t{3}}, {"multipleOnEnter", true}, {"tripBPM", 200.0}});
    EXPECT_EQ(typed->z, 3);
    EXPECT_TRUE(typed->multiple_on_enter);
    EXPECT_DOUBLE_EQ(typed->trip_bpm, 200.0);
}

}  // namespace
}  // namespace moravel
