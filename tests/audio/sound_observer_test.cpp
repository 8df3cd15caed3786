// The engine's diagnostics observer hears every start, and every stop, pause and resume of a
// sound that holds a source, at the moment it happens (a start and stop within one frame too).
#include <gtest/gtest.h>

#include "audio/engine.h"
#include "support/loopback.h"

namespace moravel {
namespace {

TEST(SoundObserver, HearsEveryTransitionOfASoundThatHoldsASource) {
    test::LoopbackEngine engine;
    std::vector<std::string> heard;
    engine->sound_observer = [&](const Sound& sound, std::string_view event) {
        heard.push_back(sound.name() + " " + std::string(event));
    };
    SoundSpec spec;
    spec.name = "chime";
    spec.path =
        (std::filesystem::path(MORAVEL_FIXTURES) / "gamedata" / "sfx" / "chime.wav").string();
    auto chime = engine->load(spec);
    chime->stop();   // holds no source yet: nothing to tell
    chime->pause();  // likewise
    chime->play();
    chime->stop();  // started and stopped before any audio was rendered
    chime->play();
    chime->pause();
    chime->resume();
    engine.render_seconds(0.5);  // the 0.3 s chime has ended, its source still held
    chime->resume();             // a finished sound starts over: a new play
    chime->stop();
    EXPECT_EQ(heard,
              (std::vector<std::string>{"chime play", "chime stop", "chime play", "chime pause",
                                        "chime resume", "chime play", "chime stop"}));
    engine->sound_observer = nullptr;
}

}  // namespace
}  // namespace moravel
