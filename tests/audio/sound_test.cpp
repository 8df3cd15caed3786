// The head-relative transform and its mapping into OpenAL's frame: pure geometry, no device.
#include "audio/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace moravel {
namespace {

struct HeadCase {
    const char* what;
    Point3 source;
    Point3 head;
    double bearing;
    Point3 openal;  // expected OpenAL-frame position
};

// PrintTo lets gtest name a failing case by its what text instead of dumping the struct's bytes.
void PrintTo(const HeadCase& c, std::ostream* out) {
    *out << c.what;
}

class HeadTransform : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTransform, PlacesTheSourceWhereTheListenerHearsIt) {
    const HeadCase& c = GetParam();
    // The cases fix the whole mapping: the offset from the head is turned by the bearing and
    // scaled by 0.008 into a frame with x ahead and y to the left. head_to_openal then sends head
    // x to OpenAL -z, head y to -x and height to y. So a source 100 ahead lands at z -0.8.
    const Point3 at = head_to_openal(normalize_to_head(c.source, c.head, c.bearing));
    EXPECT_NEAR(at.x, c.openal.x, 1e-9) << c.what;
    EXPECT_NEAR(at.y, c.openal.y, 1e-9) << c.what;
    EXPECT_NEAR(at.z, c.openal.z, 1e-9) << c.what;
}

// In the moved-head row the offset (100, 100) at bearing 45 lies straight ahead at 100√2, giving z
// -0.8√2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadTransform,
    ::testing::Values(
        HeadCase{"ahead at bearing 0", {100, 0, 0}, {0, 0, 0}, 0, {0, 0, -0.8}},
        HeadCase{"world +y is the left at bearing 0", {0, 100, 0}, {0, 0, 0}, 0, {-0.8, 0, 0}},
        HeadCase{"world -y is the right at bearing 0", {0, -100, 0}, {0, 0, 0}, 0, {0.8, 0, 0}},
        HeadCase{"behind at bearing 0", {-100, 0, 0}, {0, 0, 0}, 0, {0, 0, 0.8}},
        HeadCase{"facing +y puts world +y ahead", {0, 100, 0}, {0, 0, 0}, 90, {0, 0, -0.8}},
        HeadCase{"facing +y puts world +x on the right", {100, 0, 0}, {0, 0, 0}, 90, {0.8, 0, 0}},
        HeadCase{"facing -x puts world -y on the left", {0, -100, 0}, {0, 0, 0}, 180, {-0.8, 0, 0}},
        HeadCase{"bearing 270 turns like -90", {100, 0, 0}, {0, 0, 0}, 270, {-0.8, 0, 0}},
        HeadCase{"relative to a moved head",
                 {150, 250, 0},
                 {50, 150, 0},
                 45,
                 {0.0, 0, -0.8 * std::sqrt(2.0)}},
        HeadCase{"height stays up", {0, 0, 1}, {0, 0, 0}, 0, {0, 0.008, 0}},
        HeadCase{"height under a turned head", {0, 0, -10}, {0, 0, 0}, 123, {0, -0.08, 0}},
        HeadCase{"on the head: nudged toward world +y", {7, 7, 0}, {7, 7, 0}, 0, {-0.0004, 0, 0}},
        HeadCase{"on the head, turned: the nudge turns too",
                 {7, 7, 0},
                 {7, 7, 0},
                 90,
                 {0, 0, -0.0004}}));

// Inside the 0.01 guard the source is replaced by a fixed 0.05 toward head +y. After scaling that
// is 0.0004, which becomes x -0.0004 in the on-the-head rows.
TEST(HeadTransform, GuardOnlyBelowTheSinglePrecisionHundredth) {
    // Just outside the guard the real (tiny) offset counts, even along x only.
    const Point3 outside = normalize_to_head({0.0100001, 0, 0}, {0, 0, 0}, 0);
    EXPECT_NEAR(outside.x, 0.0100001 * 0.008, 1e-12);
    EXPECT_NEAR(outside.y, 0.0, 1e-12);
    // Just inside it the source goes to the fixed offset, whatever its own x.
    const Point3 inside = normalize_to_head({0.0099999, 0, 0}, {0, 0, 0}, 0);
    EXPECT_NEAR(inside.y, 0.05 * 0.008, 1e-12);
}

// A fourth argument replaces the default 0.008 scale, so a source 100 ahead at 0.5 comes out at
// 50.
TEST(HeadTransform, DistanceScaleIsApplied) {
    const Point3 head = normalize_to_head({100, 0, 0}, {0, 0, 0}, 0, 0.5);
    EXPECT_NEAR(head.x, 50.0, 1e-9);
}

}  // namespace
}  // namespace moravel
