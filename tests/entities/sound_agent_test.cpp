#include "entities/sound_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/sound.h"
#include "entities/agent_world.h"

namespace moravel {
namespace {

class SoundAgentTest : public test::AgentWorld {
  protected:
    void SetUp() override {
        AgentWorld::SetUp();
        bus.subscribe(KTX_MESSAGE_ShowSkipButton, [this](const std::string&, Params& params) {
            skip_buttons.push_back(param_text(params, "soundName"));
        });
    }

    SoundAgent& sound_agent(const std::string& name, Pair position, const Params& props) {
        SoundAgent& agent = make<SoundAgent>(name, position, props);
        on(agent, "OnSoundEnd", name + " ended");
        return agent;
    }
    void activate(const std::string& name) {
        send(KTX_MESSAGE_ActivateAgentWithName, {{"name", name}});
    }
    void deactivate(const std::string& name) {
        send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", name}});
    }
    int count_delivered(std::string_view message) const {
        int n = 0;
        for (const std::string& name : delivered) n += name == message;
        return n;
    }

    std::vector<std::string> skip_buttons;
};

// --- Atmospheres ---------------------------------------------------------------------------

TEST_F(SoundAgentTest, LoopingAtmosphereIsHeardFromItsPlaceAndNeverEnds) {
    declare("wind", 0.2);
    SoundAgent& agent = sound_agent(
        "atmo", {0.0, 100.0},  // on the listener's left
        {{"soundList", "wind"}, {"spatialized", "yes"}, {"looping", "yes"}, {"gain", "0.5"}});
    activate("atmo");
    Sound* wind = bank->sound("wind");
    ASSERT_EQ(agent.sound, wind);
    EXPECT_TRUE(wind->playing());
    EXPECT_TRUE(wind->looping());
    EXPECT_TRUE(wind->spatialized());
    EXPECT_EQ(wind->gain(), 0.5);
    EXPECT_EQ(wind->planar(), (Point3{0.0, 100.0, 0.0}));
    EXPECT_FALSE(agent.monitoring);

    for (double now = 0.25; now <= 2.0; now += 0.25) {
        test::Hearing heard = hear(0.25);  // well past the sound's length each time
        EXPECT_GT(heard.left_over_right_db(), 3.0) << now;
        frame(now);
    }
    EXPECT_TRUE(wind->playing());
    EXPECT_EQ(count("atmo ended"), 0);

    deactivate("atmo");
    EXPECT_EQ(agent.sound, nullptr);
    EXPECT_FALSE(wind->playing());
    EXPECT_TRUE(silent_now());
    frame(2.25);
    EXPECT_EQ(count("atmo ended"), 0);
}

TEST_F(SoundAgentTest, UnpositionedSoundPlaysInTheHeadAtTheAgentGain) {
    declare("hum", 1.0, /*spatialized=*/true, /*gain=*/0.8);
    SoundAgent& plain =
        sound_agent("plain", {0.0, 300.0}, {{"soundList", "hum"}, {"looping", "1"}});
    activate("plain");
    EXPECT_FALSE(plain.sound->spatialized());  // the agent's flag wins over the playlist's
    EXPECT_EQ(plain.sound->gain(), 1.0);       // the agent's gain, default 1.0
    deactivate("plain");

    // Levels low enough that the output limiter leaves them alone.
    std::vector<test::Hearing> heard;
    for (const char* agent_gain : {"0.4", "0.1"}) {
        SoundAgent& agent =
            sound_agent(std::string("hum at ") + agent_gain, {0.0, 300.0},
                        {{"soundList", "hum"}, {"looping", "1"}, {"gain", agent_gain}});
        activate(agent.name);
        EXPECT_EQ(agent.sound->gain(), std::stod(agent_gain));
        hear(0.05);  // let the mixer settle on the new source
        heard.push_back(hear(0.5));
        EXPECT_NEAR(heard.back().left, heard.back().right, 0.02 * heard.back().left)
            << "in the head, not on the left";
        deactivate(agent.name);
    }
    EXPECT_NEAR(heard[1].left / heard[0].left, 0.25, 0.01);
}

// --- Narration -----------------------------------------------------------------------------

TEST_F(SoundAgentTest, NarrationEndsInTheFirstUpdateAfterItStops) {
    declare("story", 0.25);
    SoundAgent& agent = sound_agent("narrator", {50.0, 0.0}, {{"soundList", "story"}});
    activate("narrator");
    Sound* story = bank->sound("story");
    EXPECT_TRUE(agent.monitoring);
    EXPECT_FALSE(story->looping());

    EXPECT_FALSE(hear(0.1).silent());
    frame(0.1);
    EXPECT_EQ(count("narrator ended"), 0);
    hear(0.3);  // the sound has run out
    EXPECT_FALSE(story->playing());
    EXPECT_EQ(count("narrator ended"), 0);  // nobody noticed yet: ends are polled
    frame(0.4);
    ASSERT_EQ(count("narrator ended"), 1);
    EXPECT_EQ(fired.back().time, 0.4);
    EXPECT_FALSE(agent.monitoring);
    EXPECT_TRUE(agent.active);  // still active, now silent

    // The image is removed just before the end's own statements are delivered.
    auto removed = std::find(delivered.begin(), delivered.end(),
                             std::string(KTX_MESSAGE_RemoveFullScreenImage));
    auto ended = std::find(delivered.begin(), delivered.end(), std::string(test::PROBE));
    EXPECT_LT(removed, ended);
    EXPECT_EQ(count_delivered(KTX_MESSAGE_RemoveFullScreenImage), 1);

    for (double now : {0.5, 0.6, 0.7}) frame(now);
    EXPECT_EQ(count("narrator ended"), 1);
    // Not skippable: nothing is remembered.
    EXPECT_FALSE(progress->can_skip_sound("story"));
}

TEST_F(SoundAgentTest, DeactivationDuringNarrationStopsItWithoutAnEnd) {
    declare("story", 1.0);
    SoundAgent& agent = sound_agent("narrator", {50.0, 0.0}, {{"soundList", "story"}});
    on(agent, "OnDeactivate", "deactivated");
    activate("narrator");
    frame(0.1);
    deactivate("narrator");
    EXPECT_FALSE(bank->sound("story")->playing());
    for (double now : {0.2, 0.3}) frame(now);
    EXPECT_EQ(events(), (std::vector<std::string>{"deactivated"}));
    EXPECT_EQ(count_delivered(KTX_MESSAGE_RemoveFullScreenImage), 0);
}

TEST_F(SoundAgentTest, SkippableNarrationHeardOnceShowsTheSkipButtonNextTime) {
    declare("story", 0.1);
    SoundAgent& agent =
        sound_agent("narrator", {50.0, 0.0}, {{"soundList", "story"}, {"skippable", "yes"}});
    SoundAgent& plain = sound_agent("plain", {50.0, 0.0}, {{"soundList", "story"}});
    activate("narrator");
    EXPECT_TRUE(skip_buttons.empty());  // never heard before
    hear(0.2);
    frame(0.25);
    EXPECT_EQ(count("narrator ended"), 1);
    EXPECT_TRUE(progress->can_skip_sound("story"));  // kept in the saved progress

    deactivate("narrator");
    activate("narrator");
    EXPECT_EQ(skip_buttons, (std::vector<std::string>{"story"}));
    EXPECT_TRUE(agent.monitoring);

    // Only skippable agents ask.
    deactivate("narrator");
    activate("plain");
    EXPECT_TRUE(plain.monitoring);
    EXPECT_EQ(skip_buttons.size(), 1u);
}

TEST_F(SoundAgentTest, WithoutSavedProgressSkippableSoundsAreNeverRemembered) {
    declare("story", 0.1);
    SoundAgent agent(bus, "narrator", {50.0, 0.0}, bank.get(), nullptr);
    agent.apply_properties({{"soundList", "story"}, {"skippable", "yes"}});
    on(agent, "OnSoundEnd", "ended");
    agent.activate();
    hear(0.2);
    agent.update(0.25, 0.25);
    bus.drain();
    EXPECT_EQ(count("ended"), 1);
    agent.deactivate();
    agent.activate();
    EXPECT_TRUE(skip_buttons.empty());
    EXPECT_TRUE(agent.skip());  // the skip itself needs no memory
    EXPECT_FALSE(progress->can_skip_sound("story"));
}

TEST_F(SoundAgentTest, SkipCutsASkippableNarrationShortAndEndsItOnce) {
    declare("story", 2.0);
    SoundAgent& agent =
        sound_agent("narrator", {50.0, 0.0}, {{"soundList", "story"}, {"skippable", "true"}});
    activate("narrator");
    frame(0.25);
    EXPECT_FALSE(hear(0.1).silent());

    EXPECT_TRUE(agent.skip());  // accepted though never heard before
    EXPECT_TRUE(silent_now());
    EXPECT_FALSE(agent.monitoring);
    EXPECT_EQ(count_delivered(KTX_MESSAGE_RemoveFullScreenImage), 1);
    EXPECT_TRUE(progress->can_skip_sound("story"));
    bus.drain();
    EXPECT_EQ(count("narrator ended"), 1);

    for (double now : {0.5, 0.75, 1.0}) frame(now);
    EXPECT_FALSE(agent.skip());
    EXPECT_EQ(count("narrator ended"), 1);
    EXPECT_EQ(count_delivered(KTX_MESSAGE_RemoveFullScreenImage), 1);
}

TEST_F(SoundAgentTest, SkipIsRefusedUnlessASkippableOneShotIsPlaying) {
    declare("story", 2.0);
    struct Case {
        const char* what;
        Params props;
    } cases[] = {
        {"looping", {{"soundList", "story"}, {"skippable", "yes"}, {"looping", "yes"}}},
        {"not skippable", {{"soundList", "story"}}},
        {"no sound", {{"skippable", "yes"}}},
        {"missing sound", {{"soundList", "absent"}, {"skippable", "yes"}}},
    };
    for (const Case& c : cases) {
        SoundAgent agent(bus, "narrator", {50.0, 0.0}, bank.get(), level.get());
        agent.apply_properties(c.props);
        on(agent, "OnSoundEnd", "ended");
        agent.activate();
        bool was_playing = agent.sound && agent.sound->playing();
        EXPECT_FALSE(agent.skip()) << c.what;
        EXPECT_EQ(agent.sound && agent.sound->playing(), was_playing) << c.what;
        bus.drain();
        EXPECT_EQ(count("ended"), 0) << c.what;
        agent.deactivate_no_callback();
    }
    EXPECT_EQ(count_delivered(KTX_MESSAGE_RemoveFullScreenImage), 0);
}

// --- Choosing the sound --------------------------------------------------------------------

TEST_F(SoundAgentTest, SoundListWithAnEmptyEntryDrawsAmongItsNamesOnEachActivation) {
    for (const char* name : {"a", "b", "c"}) declare(name, 0.5);
    SoundAgent& agent = sound_agent("radio", {0.0, 0.0}, {{"soundList", "a&&b&c"}});
    std::set<std::string> heard;
    for (int i = 0; i < 40; ++i) {
        activate("radio");
        ASSERT_NE(agent.sound, nullptr);
        EXPECT_TRUE(agent.sound->playing());
        heard.insert(agent.sound->name());
        deactivate("radio");
    }
    EXPECT_EQ(heard, (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(SoundAgentTest, ReactivationPicksAfreshFromAChangedList) {
    declare("first", 1.0);
    declare("second", 1.0);
    SoundAgent& agent =
        sound_agent("radio", {0.0, 0.0}, {{"soundList", "first"}, {"looping", "yes"}});
    activate("radio");
    send(KTX_MESSAGE_ChangeSoundListOnAgentWithName, {{"name", "radio"}, {"soundList", "second"}});
    EXPECT_EQ(agent.sound->name(), "first");  // takes effect at the next activation
    deactivate("radio");
    activate("radio");
    EXPECT_EQ(agent.sound->name(), "second");
    EXPECT_FALSE(bank->sound("first")->playing());
    EXPECT_TRUE(bank->sound("second")->playing());
}

TEST_F(SoundAgentTest, ActivatingAnActiveAgentDirectlyLeavesNoVoiceBehind) {
    declare("first", 1.0);
    declare("second", 1.0);
    SoundAgent& agent =
        sound_agent("radio", {0.0, 0.0}, {{"soundList", "first"}, {"looping", "yes"}});
    agent.activate();
    agent.sound_list = "second";
    agent.activate();
    EXPECT_FALSE(bank->sound("first")->playing());
    agent.deactivate();
    EXPECT_TRUE(silent_now());
}

TEST_F(SoundAgentTest, MissingSoundLeavesTheAgentActiveSilentAndNeverEnding) {
    SoundAgent& agent = sound_agent("narrator", {0.0, 0.0}, {{"soundList", "not_declared"}});
    activate("narrator");
    EXPECT_TRUE(agent.active);
    EXPECT_EQ(agent.sound, nullptr);
    EXPECT_FALSE(agent.monitoring);
    for (double now : {0.5, 1.0, 1.5}) frame(now);
    EXPECT_TRUE(silent_now());
    EXPECT_EQ(count("narrator ended"), 0);
}

TEST_F(SoundAgentTest, InvisibleTriggerCollidesWithoutAnySound) {
    SoundAgent& agent = sound_agent("gate", {200.0, 0.0}, {{"collideRadius", "30"}});
    on(agent, "OnCollide", "entered");
    activate("gate");
    EXPECT_EQ(agent.sound, nullptr);
    player_at(150.0, 0.0);
    frame(0.25);
    EXPECT_EQ(count("entered"), 0);
    player_at(175.0, 0.0);
    frame(0.5);
    EXPECT_EQ(count("entered"), 1);
    EXPECT_EQ(fired.back().time, 0.5);
    EXPECT_EQ(count("gate ended"), 0);
}

// --- Rails ---------------------------------------------------------------------------------

TEST_F(SoundAgentTest, RailedSoundsSlideToStayLevelWithThePlayer) {
    declare("river", 1.0);
    declare("wall", 1.0);
    SoundAgent& river = sound_agent(
        "river", {0.0, 200.0},
        {{"soundList", "river"}, {"looping", "yes"}, {"spatialized", "yes"}, {"onXrail", "yes"}});
    SoundAgent& wall = sound_agent(
        "wall", {300.0, 0.0},
        {{"soundList", "wall"}, {"looping", "yes"}, {"spatialized", "yes"}, {"onYrail", "yes"}});
    SoundAgent& both =
        sound_agent("shadow", {-50.0, -50.0}, {{"onXrail", "yes"}, {"onYrail", "yes"}});
    for (const char* name : {"river", "wall", "shadow"}) activate(name);

    for (double x : {10.0, 15.0, 20.0}) {
        player_at(x, 5.0);
        EXPECT_EQ(river.position, (Pair{x, 200.0}));
        EXPECT_EQ(river.sound->planar(), (Point3{x, 200.0, 0.0}));
        EXPECT_EQ(wall.position, (Pair{300.0, 5.0}));
        EXPECT_EQ(wall.sound->planar(), (Point3{300.0, 5.0, 0.0}));
        EXPECT_EQ(both.position, (Pair{x, 5.0}));
    }
    // With the listener on the player, the river is straight to the left at every step.
    wall.deactivate();
    engine->set_listener(20.0, 5.0, 0.0);
    EXPECT_GT(hear(0.2).left_over_right_db(), 3.0);

    // A move message without a position moves nothing.
    bus.post(KTX_MESSAGE_PlayerMovedToPosition, Params{{"position", "somewhere"}});
    EXPECT_EQ(river.position, (Pair{20.0, 200.0}));
    EXPECT_EQ(both.position, (Pair{20.0, 5.0}));
}

}  // namespace
}  // namespace moravel
