// What the menu and flow tests share: the whole shell as the program holds it, on real files in
// a temporary writable root (keys.json, controller.json, settings.json, audio.json,
// progress.json), the loopback engine, the real driver over the menu fixtures, scripted input on
// a virtual clock, and a reporter whose null speech records every spoken line. Times are seconds
// on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "game/game.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "input/scripted.h"
#include "save/progress.h"
#include "shell/console.h"
#include "shell/flows.h"
#include "support/loopback.h"
#include "util/clock.h"
#include "util/paths.h"
#include "util/settings.h"
#include "world/level.h"

namespace moravel::test {

inline const std::filesystem::path MENU_DATA =
    std::filesystem::path(MORAVEL_FIXTURES) / "menus" / "gamedata";

struct ShellWorld : ::testing::Test {
    LoopbackEngine engine;  // first: it points the writable root at its temporary folder
    VirtualClock clock;
    KeyMap keymap = KeyMap::load();
    PadMap padmap = PadMap::load();
    Settings settings;
    GameProgress progress{config_dir()};
    ScriptedInput input{clock, &keymap, &padmap};
    Reporter reporter{std::make_unique<NullSpeech>()};
    RandomSource random{1};
    Game game{*engine, MENU_DATA, &progress, &random};
    FlowContext context{game,     input,    reporter,  clock,   &engine.engine(),
                        settings, progress, MENU_DATA, &keymap, &padmap};
    // The mix of everything the clock has passed over, when `render_audio` is set.
    bool render_audio = false;
    std::vector<float> mix;

    ShellWorld() {
        clock.on_advance = [this](double from, double to) {
            if (!render_audio) return;
            const auto frames = std::lround(to * 44100.0) - std::lround(from * 44100.0);
            if (frames <= 0) return;
            const auto rendered = engine->render(static_cast<int>(frames));
            mix.insert(mix.end(), rendered.begin(), rendered.end());
        };
    }
    ~ShellWorld() override { game.unload(); }

    const std::vector<std::string>& spoken() {
        return dynamic_cast<NullSpeech&>(reporter.speech()).spoken;
    }
    // A script never runs dry: the window closes in the end, so a menu can never wait forever.
    void close_window_at(double time) { input.quit(time); }

    // Loads the level and updates it until its script has ended it.
    void finish_level(const std::string& stem) {
        game.load(stem, 0.0);
        for (int frame = 1; frame < 10 && !game.finished(); ++frame) game.update(frame / 120.0);
        ASSERT_TRUE(game.finished()) << stem;
    }
    // The progress as the next run reads it from disk.
    std::unique_ptr<GameProgress> progress_on_disk() const {
        return std::make_unique<GameProgress>(config_dir());
    }
};

// The strength of a pure tone of `hz` in one channel of a stereo float mix (Goertzel), as an
// RMS amplitude, over frames [from, to).
inline double tone_level(const std::vector<float>& stereo, double hz, std::size_t from,
                         std::size_t to, int channel = 0) {
    to = std::min(to, stereo.size() / 2);
    if (to <= from) return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / 44100.0;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = stereo[2 * i + channel] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double n = static_cast<double>(to - from);
    return std::sqrt(2.0 * power) / n;
}

}  // namespace moravel::test
