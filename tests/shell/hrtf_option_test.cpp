// The options menu's "3D sound" row on a loopback engine: each step is applied to the device at
// once, said in the row's label and kept in the settings.
#include "shell/hrtf_option.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "audio/engine.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "util/settings.h"

namespace moravel {
namespace {

// Where the row is, whatever rows come before it.
const std::size_t HRTF_ROW = static_cast<std::size_t>(
    std::find(std::begin(OPTION_ROWS), std::end(OPTION_ROWS), OptionRow::HRTF) -
    std::begin(OPTION_ROWS));

TEST(HrtfOption, StepsAreHeardSaidAndKept) {
    test::LoopbackEngine engine;
    Settings settings(engine.root() / "config" / "settings.json");
    Menu menu = options_menu(settings, &engine.engine());
    menu.index = HRTF_ROW;
    EXPECT_EQ(menu.speak_current(), "3D sound, Moravel's own");

    EXPECT_EQ(menu.adjust_current(-1), "3D sound, off");
    EXPECT_EQ(engine->hrtf_in_use(), "");
    EXPECT_EQ(Settings(settings.path).get_text(HRTF_KEY), "off");

    EXPECT_EQ(menu.adjust_current(+1), "3D sound, Moravel's own");
    EXPECT_EQ(engine->hrtf_in_use(), "moravel_ircam_1050");
    EXPECT_EQ(Settings(settings.path).get_text(HRTF_KEY), "");

    // Another set found here (the system's), by its own name.
    const std::string next = engine->hrtf_choices().at(1);
    if (next == HRTF_OFF) GTEST_SKIP() << "no other data set found here";
    const std::optional<std::string> label = menu.adjust_current(+1);
    EXPECT_EQ(label, hrtf_choice_label(engine->hrtf_choice()));
    EXPECT_EQ(engine->hrtf_in_use(), engine->hrtf_choice());
    EXPECT_EQ(Settings(settings.path).get_text(HRTF_KEY), engine->hrtf_choice());
}

TEST(HrtfOption, WithoutAnEngineTheRowIsUnavailable) {
    test::TempDir root;
    Settings settings(root.path() / "settings.json");
    Menu menu = options_menu(settings, nullptr);
    menu.index = HRTF_ROW;
    EXPECT_EQ(menu.speak_current(), "3D sound, unavailable");
    EXPECT_EQ(menu.adjust_current(+1), "3D sound, unavailable");
    EXPECT_EQ(settings.get_text(HRTF_KEY), "");
}

TEST(HrtfOption, TheMissingSetIsNamed) {
    EXPECT_EQ(hrtf_missing_said("my_ears"),
              "The 3D sound my_ears was not found; Moravel's own is used.");
}

}  // namespace
}  // namespace moravel
