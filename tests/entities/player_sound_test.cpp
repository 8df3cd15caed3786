// What the player makes heard: footsteps by ground, pace and foot, the shuffle, the fall and
// the level's play-sound message, played from a real sound bank over WAV files declared by a
// playlist in a fresh folder and rendered by the loopback engine. Times are level-clock seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "audio/engine.h"
#include "audio/sound.h"
#include "core/messages.h"
#include "entities/agent_world.h"
#include "entities/player.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

constexpr int RATE = 44100;

struct Room : PlayerLevel {
    bool contains(double x, double y) const override {
        return -1000 <= x && x < 1000 && -1000 <= y && y < 1000;
    }
};

// The values a floor hands the player on every move.
struct Ground {
    std::string prefix;
    std::string trip_sound;
    std::string shuffle_sound;
    double trip_bpm = Player::INITIAL_TRIP_BPM;
};

// Takes of one ground: prefix_s1_L_a ... for the given pace labels, both feet, three takes.
std::vector<std::string> takes(const std::string& prefix, std::vector<std::string> paces) {
    std::vector<std::string> names;
    for (const std::string& pace : paces)
        for (const char* foot : {"L", "R"})
            for (const char* take : {"a", "b", "c"})
                names.push_back(prefix + "_" + pace + "_" + foot + "_" + take);
    return names;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class PlayerSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        loopback = std::make_unique<test::LoopbackEngine>();
        loopback->engine().set_listener(0.0, 0.0, 0.0);
        bank = std::make_unique<SoundBank>(loopback->engine(), data.path(), std::nullopt, &random);
        // The level's part: the ground under the new position, handed over on every move
        // (subscribed before the player, as the level is built before it).
        bus.subscribe(KTX_MESSAGE_PlayerMovedToPosition, [this](const std::string&, Params& p) {
            auto at = param_pair(p, "position");
            const Ground& ground = at && at->x >= border ? east : west;
            player->footsteps_prefix = ground.prefix;
            player->trip_sound = ground.trip_sound;
            player->shuffle_sound = ground.shuffle_sound;
            player->set_trip_bpm(ground.trip_bpm);
            heard_at_move.push_back(playing());
        });
        player = std::make_unique<Player>(bus, room, random);
        player->pixels_per_step = 10.0;
        player->playlist = bank.get();
    }

    void TearDown() override {
        player.reset();
        bank.reset();
        loopback.reset();
    }

    // Writes the WAVs and a playlist declaring them (in the head unless `spatialized`), then
    // loads it. `flags` go on every declaration, e.g. "(gain 0.8)".
    void declare(const std::vector<std::string>& names, const std::string& flags = "",
                 double seconds = 1.0) {
        std::string text = "(playlist\n";
        for (const std::string& name : names) {
            fs::create_directories(data.path() / "sfx");
            std::ofstream(data.path() / "sfx" / (name + ".wav"), std::ios::binary)
                << test::noise_wav(seconds, ++seed);
            text += "  (sound (spatialized yes) " + flags + " (bundle (path \"sfx\") (name \"" +
                    name + "\") (extension wav)))\n";
        }
        text += ")\n";
        const std::string stem = "part" + std::to_string(++playlists);
        fs::path meta = default_playlist_dir(data.path());
        fs::create_directories(meta);
        std::ofstream(meta / (stem + ".OrbPlayListModel#0.sexp"), std::ios::binary) << text;
        ASSERT_EQ(bank->load_playlist(stem), names.size());
    }

    // Names of the bank's sounds playing now.
    std::set<std::string> playing() const {
        std::set<std::string> names;
        for (Sound* sound : bank->live_sounds())
            if (sound->playing()) names.insert(sound->name());
        return names;
    }

    // What one step makes heard: every sound is stopped first, so only what it starts plays.
    std::set<std::string> step(const std::string& foot, double time) {
        bank->stop_all();
        heard_at_move.clear();
        EXPECT_TRUE(player->move_forward_one_step(foot, time));
        return playing();
    }

    std::set<std::string> send(std::string_view message, Params params = {}) {
        bank->stop_all();
        bus.post(message, params);
        return playing();
    }

    // Root-mean-square level of both ears over `seconds` of the mix.
    double loudness(double seconds) {
        loopback->engine().update_positions(bank->live_sounds());
        std::vector<float> mix =
            loopback->engine().render(static_cast<int>(std::lround(seconds * RATE)));
        double sum = 0.0;
        for (float sample : mix) sum += double(sample) * sample;
        return std::sqrt(sum / std::max<double>(1.0, double(mix.size())));
    }

    // Nothing is heard once the mixer has taken in the latest stop (one mixing period later).
    bool silent_now() {
        loudness(0.02);
        return loudness(0.1) < 1e-6;
    }

    Sound& sound(const std::string& name) {
        Sound* found = bank->sound(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    test::TempDir data;
    RandomSource random{20240611};
    std::unique_ptr<test::LoopbackEngine> loopback;
    std::unique_ptr<SoundBank> bank;
    MessageBus bus;
    Room room;
    std::unique_ptr<Player> player;
    // Grounds west and east of x = border.
    Ground west{"foot_bone", "", "", Player::INITIAL_TRIP_BPM};
    Ground east{"foot_sand", "", "", Player::INITIAL_TRIP_BPM};
    double border = 1e9;
    // The sounds playing when each move was announced.
    std::vector<std::set<std::string>> heard_at_move;

  private:
    std::uint32_t seed = 0;
    int playlists = 0;
};

// --- Footsteps ---------------------------------------------------------------------------------

TEST_F(PlayerSoundTest, WalkingLeftFootOnBoneDrawsAmongItsThreeTakesAtHalfGain) {
    declare(takes("foot_bone", {"s1", "s3"}));
    declare({"foot_bone_shuffle", "foot_bone_trip"});
    step("L", 0.0);  // fresh history: the second step is labelled "s3"
    step("R", 0.5);
    std::set<std::string> left_takes;
    for (int i = 0; i < 40; ++i) {
        const double time = 1.0 + i * 0.5;  // 120 steps a minute: walking takes
        const std::string foot = i % 2 == 0 ? "L" : "R";
        std::set<std::string> heard = step(foot, time);
        ASSERT_EQ(player->speed, "s1");
        ASSERT_EQ(heard.size(), 1u) << "at " << time;
        const std::string take = *heard.begin();
        EXPECT_TRUE(starts_with(take, "foot_bone_s1_" + foot + "_")) << take;
        if (foot == "L") left_takes.insert(take);
        Sound& played = sound(take);
        EXPECT_DOUBLE_EQ(played.gain(), 0.5);
        EXPECT_TRUE(played.send_to_reverb());
        EXPECT_DOUBLE_EQ(played.wet_gain(), 0.5);
        EXPECT_TRUE(played.spatialized());  // positioned as its playlist declares
    }
    EXPECT_EQ(left_takes,
              (std::set<std::string>{"foot_bone_s1_L_a", "foot_bone_s1_L_b", "foot_bone_s1_L_c"}));
    EXPECT_GT(loudness(0.1), 1e-4);
}

TEST_F(PlayerSoundTest, FirstStepWalksAndTheStepAfterAFreshHistoryRuns) {
    declare(takes("foot_bone", {"s1", "s3"}));
    std::set<std::string> first = step("L", 0.0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(starts_with(*first.begin(), "foot_bone_s1_L_")) << *first.begin();
    // One recorded time gives no tempo to read, so the next step draws running takes.
    std::set<std::string> second = step("R", 2.0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(starts_with(*second.begin(), "foot_bone_s3_R_")) << *second.begin();
    // Likewise after any clearing of the history (here the return to stillness).
    step("L", 4.0);
    step("R", 4.5);
    player->change_state(Player::STATE_STILL);
    step("L", 5.0);
    std::set<std::string> after = step("R", 5.5);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(starts_with(*after.begin(), "foot_bone_s3_R_")) << *after.begin();
}

TEST_F(PlayerSoundTest, RunningOnAGroundWithoutRunningTakesDrawsWalkingTakesOfEitherFoot) {
    declare(takes("foot_sand", {"s1"}));
    west.prefix = "foot_sand";
    step("L", 0.0);
    std::set<std::string> feet_heard_on_left;
    for (int i = 1; i <= 24; ++i) {
        const std::string foot = i % 2 == 0 ? "L" : "R";
        std::set<std::string> heard = step(foot, i * 0.125);  // 480 a minute: running label
        ASSERT_EQ(player->speed, "s3");
        ASSERT_EQ(heard.size(), 1u);
        const std::string take = *heard.begin();
        EXPECT_TRUE(starts_with(take, "foot_sand_s1_")) << take;
        if (foot == "L") feet_heard_on_left.insert(take.substr(13, 1));
        EXPECT_DOUBLE_EQ(sound(take).gain(), 0.5);
        EXPECT_DOUBLE_EQ(sound(take).wet_gain(), 0.5);
    }
    // The left / right alternation is lost.
    EXPECT_EQ(feet_heard_on_left, (std::set<std::string>{"L", "R"}));
}

TEST_F(PlayerSoundTest, EmptyPrefixUsesTheRacetrackAndAGroundWithNoTakesIsSilent) {
    declare(takes("foot_racetrack", {"s1"}));
    west.prefix = "";
    std::set<std::string> heard = step("L", 0.0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(starts_with(*heard.begin(), "foot_racetrack_s1_L_")) << *heard.begin();

    west.prefix = "foot_moss";  // nothing of this ground in the bank
    EXPECT_TRUE(step("R", 1.0).empty());
    EXPECT_TRUE(silent_now());
}

TEST_F(PlayerSoundTest, TheFootstepIsOfTheGroundJustEntered) {
    declare(takes("foot_bone", {"s1", "s3"}));
    declare(takes("foot_sand", {"s1", "s3"}));
    border = 15.0;  // the second step (from x = 10 to 20) enters the sand
    std::set<std::string> on_bone = step("L", 0.0);
    std::set<std::string> on_sand = step("R", 0.5);
    ASSERT_EQ(on_bone.size(), 1u);
    ASSERT_EQ(on_sand.size(), 1u);
    EXPECT_TRUE(starts_with(*on_bone.begin(), "foot_bone_")) << *on_bone.begin();
    EXPECT_TRUE(starts_with(*on_sand.begin(), "foot_sand_")) << *on_sand.begin();
    // The footstep follows the announcement of the move.
    ASSERT_EQ(heard_at_move.size(), 1u);
    EXPECT_TRUE(heard_at_move[0].empty());
}

TEST_F(PlayerSoundTest, AStepIntoTheWallOrWithoutAFootIsSilent) {
    declare(takes("foot_bone", {"s1", "s3"}));
    player->move_player_to_position(995.0, 0.0);
    bank->stop_all();
    EXPECT_FALSE(player->move_forward_one_step("L", 0.0));
    EXPECT_TRUE(playing().empty());
    player->move_player_to_position(0.0, 0.0);
    EXPECT_TRUE(player->move_forward_one_step("N", 1.0));
    EXPECT_TRUE(playing().empty());
}

// --- Shuffle -----------------------------------------------------------------------------------

TEST_F(PlayerSoundTest, ShuffleDefaultsToThePrefixAndIsFetchedByExactName) {
    declare({"foot_bone_shuffle", "foot_bone_shuffle_b"}, "(gain 0.8)");
    step("L", 0.0);
    ASSERT_EQ(player->footsteps_prefix, "foot_bone");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(send(KTX_ACTION_Shuffle), std::set<std::string>{"foot_bone_shuffle"});
    }
    EXPECT_EQ(player->shuffle_sound, "foot_bone_shuffle");
    Sound& shuffle = sound("foot_bone_shuffle");
    EXPECT_FALSE(shuffle.spatialized());
    EXPECT_TRUE(shuffle.send_to_reverb());
    EXPECT_DOUBLE_EQ(shuffle.wet_gain(), 0.75);
    EXPECT_DOUBLE_EQ(shuffle.gain(), 0.8);  // the playlist's own gain stands
    EXPECT_GT(loudness(0.1), 1e-4);
}

TEST_F(PlayerSoundTest, ShuffleCases) {
    declare({"foot_bone_shuffle", "gravel_scuff", "gravel_scuff_2", "foot_sand_s1_L_a"});
    struct Case {
        const char* what;
        std::string prefix;
        std::string shuffle_sound;
        bool paused;
        std::set<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"a ground without its shuffle sound", "foot_sand", "", false, {}},
        {"an unknown named shuffle", "foot_bone", "gravel", false, {}},
        {"paused", "foot_bone", "", true, {}},
        {"the ground names its shuffle", "foot_bone", "gravel_scuff", false, {"gravel_scuff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->footsteps_prefix = c.prefix;
        player->shuffle_sound = c.shuffle_sound;
        c.paused ? player->pause() : player->resume();
        EXPECT_EQ(send(KTX_ACTION_Shuffle), c.heard);
        EXPECT_EQ(silent_now(), c.heard.empty());
    }
}

// --- The fall ----------------------------------------------------------------------------------

TEST_F(PlayerSoundTest, ANamedTripSoundIsPlayedExactlyAndInTheHead) {
    declare({"foot_bone_trip", "foot_sand_trip", "trip_long"}, "(gain 0.7)");
    player->trip_sound = "foot_bone_trip";
    for (int i = 0; i < 5; ++i) {
        bank->stop_all();
        player->trip();
        EXPECT_EQ(playing(), std::set<std::string>{"foot_bone_trip"});
    }
    Sound& fall = sound("foot_bone_trip");
    EXPECT_FALSE(fall.spatialized());
    EXPECT_DOUBLE_EQ(fall.gain(), 0.7);
    EXPECT_FALSE(fall.looping());
    EXPECT_FALSE(fall.send_to_reverb());

    player->trip_sound = "foot_moss_trip";  // unknown: the fall is silent, the trip goes on
    bank->stop_all();
    player->trip();
    EXPECT_TRUE(playing().empty());
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
}

TEST_F(PlayerSoundTest, WithoutANamedTripSoundAnySoundContainingTripIsDrawn) {
    declare({"foot_bone_trip", "foot_sand_trip", "foot_bone_shuffle", "foot_bone_s1_L_a"});
    std::set<std::string> drawn;
    for (int i = 0; i < 12; ++i) {
        bank->stop_all();
        player->trip();
        std::set<std::string> heard = playing();
        ASSERT_EQ(heard.size(), 1u);
        drawn.insert(*heard.begin());
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"foot_bone_trip", "foot_sand_trip"}));
}

TEST_F(PlayerSoundTest, TrippingStepPlaysTheOldGroundsFallThenTheNewGroundsFootstep) {
    declare(takes("foot_bone", {"s1", "s3"}));
    declare(takes("foot_sand", {"s1", "s3"}));
    declare({"foot_bone_trip", "foot_sand_trip"});
    west.trip_sound = "foot_bone_trip";
    west.trip_bpm = 250.0;
    east.trip_sound = "foot_sand_trip";
    east.trip_bpm = 250.0;
    border = 35.0;  // the fourth step enters the sand
    step("L", 0.0);
    step("R", 0.1);
    step("L", 0.2);
    std::set<std::string> heard = step("R", 0.3);  // 600 a minute: the fall
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
    EXPECT_DOUBLE_EQ(player->position.x, 40.0);  // the tripping step still moves
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard.count("foot_bone_trip"));
    const std::string footstep = *heard.rbegin();
    EXPECT_TRUE(starts_with(footstep, "foot_sand_s")) << footstep;
    // The fall was already sounding when the move was announced; the footstep was not.
    ASSERT_EQ(heard_at_move.size(), 1u);
    EXPECT_EQ(heard_at_move[0], std::set<std::string>{"foot_bone_trip"});
}

// --- The play-sound message -------------------------------------------------------------------

TEST_F(PlayerSoundTest, PlaySoundPicksOneOfTheJoinedNames) {
    declare({"bell", "gong", "wind"}, "(gain 0.9)", 0.5);
    std::set<std::string> picked;
    for (int i = 0; i < 12; ++i) {
        std::set<std::string> heard =
            send(KTX_MESSAGE_PlaySound, {{"soundName", std::string("bell&&gong&")}});
        ASSERT_EQ(heard.size(), 1u);
        picked.insert(*heard.begin());
    }
    EXPECT_EQ(picked, (std::set<std::string>{"bell", "gong"}));
    for (const char* name : {"bell", "gong"}) {
        EXPECT_FALSE(sound(name).spatialized());
        EXPECT_FALSE(sound(name).looping());
        EXPECT_DOUBLE_EQ(sound(name).gain(), 0.9);  // no gain given: the sound's own
    }
}

TEST_F(PlayerSoundTest, PlaySoundLoopsOnlyWhenAskedAndAppliesAGivenGain) {
    declare({"hum"}, "", 0.2);
    struct Case {
        Value loop;
        bool looping;
    };
    const std::vector<Case> cases = {{std::string("YES"), true}, {std::string(" true "), true},
                                     {std::string("1"), true},   {true, true},
                                     {std::string("no"), false}, {std::string("0"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(value_text(c.loop));
        send(KTX_MESSAGE_PlaySound,
             {{"soundName", std::string("hum")}, {"gain", std::string("0.3")}, {"loop", c.loop}});
        EXPECT_EQ(sound("hum").looping(), c.looping);
        EXPECT_DOUBLE_EQ(sound("hum").gain(), 0.3);
        loudness(0.5);  // well past the sound's 0.2 s
        EXPECT_EQ(sound("hum").playing(), c.looping);
    }
    send(KTX_MESSAGE_PlaySound, {{"soundName", std::string("hum")}, {"gain", 0.6}});
    EXPECT_DOUBLE_EQ(sound("hum").gain(), 0.6);
    EXPECT_FALSE(sound("hum").looping());
    // Text that is no number leaves the gain as it was rather than silencing the sound.
    send(KTX_MESSAGE_PlaySound, {{"soundName", std::string("hum")}, {"gain", std::string("x")}});
    EXPECT_DOUBLE_EQ(sound("hum").gain(), 0.6);
    EXPECT_TRUE(sound("hum").playing());
}

TEST_F(PlayerSoundTest, APlaySoundNameEndingInUnderscoreADrawsAmongTheTakes) {
    declare({"crow_a", "crow_b", "crow_c", "raven_a"});
    std::set<std::string> drawn;
    for (int i = 0; i < 15; ++i) {
        Sound* played = player->play_sound("crow_a");
        ASSERT_NE(played, nullptr);
        EXPECT_TRUE(played->playing());
        EXPECT_TRUE(starts_with(played->name(), "crow_")) << played->name();
        drawn.insert(played->name());
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"crow_a", "crow_b", "crow_c"}));
    // Other names are fetched exactly.
    EXPECT_EQ(player->play_sound("crow_b")->name(), "crow_b");
}

TEST_F(PlayerSoundTest, UnknownOrEmptyNamesPlayNothing) {
    declare({"bell"});
    EXPECT_EQ(player->play_sound("bel"), nullptr);
    EXPECT_EQ(player->play_sound(""), nullptr);
    EXPECT_EQ(player->play_sound("&&"), nullptr);
    EXPECT_EQ(player->play_sound("owl_a"), nullptr);
    EXPECT_TRUE(send(KTX_MESSAGE_PlaySound, {{"soundName", std::string("nothing")}}).empty());
    EXPECT_TRUE(send(KTX_MESSAGE_PlaySound, {}).empty());
    EXPECT_TRUE(silent_now());
}

TEST_F(PlayerSoundTest, WithoutABankThePlayerIsSilentAndStillWorks) {
    declare(takes("foot_bone", {"s1", "s3"}));
    declare({"foot_bone_shuffle", "foot_bone_trip", "bell"});
    player->playlist = nullptr;
    EXPECT_TRUE(step("L", 0.0).empty());
    EXPECT_TRUE(send(KTX_ACTION_Shuffle).empty());
    EXPECT_EQ(player->shuffle_sound, "");
    player->trip();
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
    EXPECT_EQ(player->play_sound("bell"), nullptr);
    EXPECT_TRUE(send(KTX_MESSAGE_PlaySound, {{"soundName", std::string("bell")}}).empty());
    EXPECT_TRUE(silent_now());
}

}  // namespace
}  // namespace moravel
