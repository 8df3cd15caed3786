// The program's lines whose form depends on numbers and tables: the announcement's missing
// content, the volume answer's rounding and sign, the status line's columns.
#include "play/texts.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

TEST(ProgramTexts, MissingContentIsCountedByTypeInNameOrder) {
    const std::map<std::string, int> missing = {{"Waterfall", 1}, {"Bird", 3}};
    EXPECT_EQ(missing_content_shown(missing),
              "    NOT YET IMPLEMENTED in this level: 3 Bird, 1 Waterfall");
    EXPECT_EQ(missing_content_said(missing),
              "Note: this level contains 3 birds, 1 waterfall, which the port does not build "
              "yet. You can walk through it, but that content is missing.");
    EXPECT_EQ(missing_content_shown({}), "");
    EXPECT_EQ(missing_content_said({}), "");
}

TEST(ProgramTexts, VolumeIsSaidInWholeDecibelsWithItsSign) {
    const std::pair<double, std::string> cases[] = {
        {4.9, "Volume +5 decibels."},    {-2.0, "Volume -2 decibels."},
        {0.0, "Volume +0 decibels."},    {-0.4, "Volume +0 decibels."},
        {18.06, "Volume +18 decibels."}, {-12.04, "Volume -12 decibels."},
    };
    for (const auto& [db, text] : cases) EXPECT_EQ(volume_said(db), text) << db;
    EXPECT_EQ(volume_line(-3.0), "volume        : -3.0 dB");
    EXPECT_EQ(volume_line(0.0), "volume        : +0.0 dB");
}

TEST(ProgramTexts, StatusLineKeepsItsColumns) {
    EXPECT_EQ(status_line(125.25, "mv1_5", -1234.56, 7.0, 359.96, 96.0),
              "  t= 125.2s  mv1_5  (-1234.6,    7.0)  facing 360.0  bpm   96.0");
    EXPECT_EQ(levels_played({"mv1_1", "mv1_2", "mv1_1"}), "levels played: mv1_1 -> mv1_2 -> mv1_1");
    EXPECT_EQ(hrtf_line("disabled", {}), "HRTF          : disabled []");
    // The speech backend's kind lines up with the other start-up values.
    EXPECT_EQ(speech_line("nvda-rpc"), "speech        : nvda-rpc");
    EXPECT_EQ(speech_line("null").find(':'), volume_line(0.0).find(':'));
    EXPECT_EQ(room_line(640, 480.4, "wood"), "    room 640 x 480, footsteps wood");
}

}  // namespace
}  // namespace moravel
