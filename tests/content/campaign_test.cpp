// The shipped campaign, played by the real moravel-sim program on the built content: every
// walkthrough ends its level the way the campaign list says, the whole campaign plays through
// from mv1_1 to the end of the game in one --follow run, the player's progress file afterwards
// holds what a player's would, and tripping into the hound really fails the kennel.
// Times are seconds; a run's trace is one JSON record a line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/sim_child.h"
#include "support/temp_dir.h"
#include "support/walkthroughs.h"
#include "util/sysaudio.h"

namespace moravel {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const fs::path SOURCE = MORAVEL_SOURCE_DIR;
const fs::path DATA = SOURCE / "gamedata";
constexpr int FPS = test::WALKTHROUGH_FPS;
using test::Attempt;
using test::read_campaign;
using test::read_walkthrough;
using test::write_events;
// Far above what the longest run (the whole campaign) takes on a busy machine.
constexpr double SIM_TIME_LIMIT = 900.0;

struct Trace {
    int code = -1;       // the simulator's exit status; -1 when it did not exit on its own
    std::string errors;  // what it wrote on its standard error
    std::vector<Json> records;

    std::vector<Json> levels(const std::string& event) const {
        std::vector<Json> found;
        for (const auto& r : records) {
            if (r.contains("level") && r["level"] == event) found.push_back(r);
        }
        return found;
    }
    // How many records of a kind name `name`: sound plays by sound name, bus messages by
    // message name (with `sender` when given).
    int plays(const std::string& sound) const {
        int n = 0;
        for (const auto& r : records) {
            n += r.contains("sound") && r["sound"] == "play" && r["name"] == sound;
        }
        return n;
    }
    int messages(const std::string& name, const std::string& sender = "") const {
        int n = 0;
        for (const auto& r : records) {
            if (!r.contains("bus") || r["bus"] != name) continue;
            if (!sender.empty() &&
                (!r["p"].contains("senderName") || r["p"]["senderName"] != sender))
                continue;
            ++n;
        }
        return n;
    }
};

struct CampaignTest : ::testing::Test {
    test::TempDir dir;

    // Runs the simulator to its end (bounded, its whole process group killed past the limit).
    // A run that fails is reported here with its exit status and its standard error, so that
    // whatever a test then finds missing in the trace has its cause beside it.
    Trace run_sim(const std::string& level, const fs::path& script, double until,
                  const std::vector<std::string>& extra = {}) {
        const test::SimChild child = test::run_sim_child(
            dir.path(), std::to_string(runs_++), DATA, level, script, until, extra, SIM_TIME_LIMIT);
        Trace result;
        result.code = child.code;
        result.errors = child.errors;
        EXPECT_TRUE(child.outcome.started) << "moravel-sim could not be started";
        EXPECT_FALSE(child.outcome.timed_out)
            << "moravel-sim " << level << " ran past " << SIM_TIME_LIMIT << " s; standard error:\n"
            << result.errors;
        EXPECT_EQ(result.code, 0) << "moravel-sim " << level << " with " << script.filename()
                                  << " failed; standard error:\n"
                                  << result.errors;
        for (const std::string& line : child.trace) result.records.push_back(Json::parse(line));
        return result;
    }

    // One attempt played on its own, its walkthrough put on the frame grid as in the campaign;
    // played once for the whole suite.
    const Trace& run_attempt(const Attempt& a) {
        static std::map<std::string, Trace> alone;
        auto found = alone.find(a.walkthrough);
        if (found != alone.end()) return found->second;
        fs::path script = dir.path() / ("alone_" + a.walkthrough);
        std::ofstream out(script);
        write_events(out, read_walkthrough(a.walkthrough), 0);
        out.close();
        return alone[a.walkthrough] = run_sim(a.level, script, 300.0);
    }

    int runs_ = 0;
};

TEST(Campaign, ListStartsAtTheFirstLevelAndEndsTheGame) {
    auto attempts = read_campaign();
    ASSERT_GE(attempts.size(), 9u);
    EXPECT_EQ(attempts.front().level, "mv1_1");
    EXPECT_EQ(attempts.back().outcome, "game_complete");
    for (std::size_t i = 0; i + 1 < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i].next, attempts[i + 1].level) << "attempt " << i + 1;
    }
}

// Each walkthrough on its own run: it ends its level as the list says, and shows a player the
// mechanisms the level is there for.
TEST_F(CampaignTest, EveryWalkthroughEndsItsLevelAndShowsItsMechanisms) {
    std::map<std::string, Trace> runs;
    for (const Attempt& a : read_campaign()) {
        SCOPED_TRACE(a.walkthrough);
        const Trace& t = runs[a.walkthrough] = run_attempt(a);
        ASSERT_EQ(t.code, 0) << "standard error:\n" << t.errors;
        auto finished = t.levels("finished");
        ASSERT_EQ(finished.size(), 1u) << "the walkthrough does not end its level";
        EXPECT_EQ(finished[0]["outcome"], a.outcome);
        if (a.next == "-") {
            EXPECT_TRUE(finished[0]["next"].is_null());
        } else {
            EXPECT_EQ(finished[0]["next"], a.next);
        }
    }

    const Trace& lantern = runs["mv1_1.txt"];
    EXPECT_EQ(lantern.messages("KTX_MESSAGE_SetControlSettingsToDefault", "intro"), 1);
    EXPECT_GE(lantern.plays("nag_bell_ahead"), 1);
    EXPECT_GE(lantern.plays("nag_wall_bell"), 1);  // the nag list changed after the first bell
    EXPECT_EQ(lantern.plays("hitwall"), 1);
    EXPECT_EQ(lantern.messages("KTX_MESSAGE_ShutDownLevel", "door"), 1);

    const Trace& cellar = runs["mv1_1b.txt"];
    EXPECT_EQ(cellar.plays("mv1_1b_stair"), 1);         // OnEnter, latched
    EXPECT_EQ(cellar.plays("mv1_1b_cellar_floor"), 1);  // OnExit, latched
    EXPECT_EQ(cellar.plays("grate_clank"), 2);          // multipleOnEnter: both crossings
    EXPECT_GE(cellar.plays("water_below"), 2);          // OnStep
    EXPECT_EQ(cellar.plays("mv1_1b_grate"), 1);         // OnExit with count=1
    EXPECT_GE(cellar.plays("foot_metalbridge_s1_L_a") + cellar.plays("foot_metalbridge_s1_L_b") +
                  cellar.plays("foot_metalbridge_s1_L_c") +
                  cellar.plays("foot_metalbridge_s1_R_a") +
                  cellar.plays("foot_metalbridge_s1_R_b") + cellar.plays("foot_metalbridge_s1_R_c"),
              1);

    const Trace& shore = runs["mv1_2.txt"];
    EXPECT_EQ(shore.messages("KTX_MESSAGE_PlayerStartsToRun"), 1);
    EXPECT_EQ(shore.messages("KTX_MESSAGE_PlayerDidTrip"), 1);
    EXPECT_EQ(shore.plays("foot_reeds-water_trip"), 1);
    EXPECT_EQ(shore.plays("mv1_2_fell"), 1);  // the player's OnTrip

    const Trace& caught = runs["mv1_3.caught.txt"];
    EXPECT_EQ(caught.messages("KTX_MESSAGE_PlayerDidTrip"), 1);
    EXPECT_EQ(caught.plays("hound_aware"), 1);
    EXPECT_EQ(caught.messages("KTX_MESSAGE_ShutDownLevel", "hound"), 1);

    const Trace& kennel = runs["mv1_3.txt"];
    ASSERT_FALSE(kennel.records.empty());
    bool skipped = false;
    for (const auto& r : kennel.records)
        skipped = skipped || (r.contains("skip") && r["skip"] == true);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(kennel.plays("hound_aware"), 0);

    const Trace& well = runs["mv1_4.txt"];
    EXPECT_EQ(well.plays("door_telephone_living"), 1);
    EXPECT_EQ(well.plays("child_alert"), 1);
    EXPECT_EQ(well.plays("child_thanks"), 1);
    EXPECT_EQ(well.messages("KTX_MESSAGE_ApplyBpmConstraint"), 1);
    EXPECT_EQ(well.messages("KTX_MESSAGE_PlayerDidTrip"), 0);
    EXPECT_EQ(well.plays("dilemmaOutcome_1"), 1);

    const Trace& tower = runs["mv1_5.txt"];
    EXPECT_EQ(tower.messages("KTX_MESSAGE_PlayerDidTrip"), 1);
    EXPECT_EQ(tower.plays("warden_sniff"), 1);  // searched where the player fell
    EXPECT_EQ(tower.messages("KTX_MESSAGE_AlertEnemyWithName", "landing"), 1);
    EXPECT_EQ(tower.plays("warden_chase"), 2);  // to the fall, then after the player
    EXPECT_EQ(tower.messages("KTX_MESSAGE_ShutDownLevel", "warden"), 0);

    const Trace& bridge = runs["mv1_6.txt"];
    EXPECT_EQ(bridge.plays("mv1_6_halfway"), 1);  // an invisible trigger, once

    const Trace& chapel = runs["mv1_17.txt"];
    EXPECT_EQ(chapel.plays("note_brass_01_dry_d_living_+5"), 1);  // the third note's own sound
    EXPECT_EQ(chapel.plays("door_telephone_living"), 1);
    EXPECT_EQ(chapel.plays("keeper_alert"), 1);
    EXPECT_EQ(chapel.plays("keeper_abandon"), 1);
    EXPECT_EQ(chapel.plays("mv1_17_farewell"), 1);
    EXPECT_EQ(chapel.messages("KTX_MESSAGE_PresentAdiosVC", "farewell"), 1);
}

TEST_F(CampaignTest, TrippingIntoTheHoundFailsTheKennelAndPlaysItAgain) {
    fs::path script = dir.path() / "caught.txt";
    {
        std::ofstream out(script);
        write_events(out, read_walkthrough("mv1_3.caught.txt"), 0);
    }
    Trace t = run_sim("mv1_3", script, 40.0, {"--follow"});
    ASSERT_EQ(t.code, 0);
    auto finished = t.levels("finished");
    ASSERT_GE(finished.size(), 1u);
    EXPECT_EQ(finished[0]["outcome"], "failed");
    EXPECT_EQ(finished[0]["next"], "mv1_3");
    auto loaded = t.levels("loaded");
    ASSERT_EQ(loaded.size(), 2u);  // the kennel, then the kennel again
    EXPECT_EQ(loaded[1]["name"], "mv1_3");

    // The fall comes first, and what catches the player is the hound, in its attack.
    double trip = -1, caught = -1, attack = -1;
    for (const auto& r : t.records) {
        if (r.contains("bus") && r["bus"] == "KTX_MESSAGE_PlayerDidTrip" && trip < 0)
            trip = r["t"].get<double>();
        if (r.contains("bus") && r["bus"] == "KTX_MESSAGE_ShutDownLevel" && caught < 0) {
            EXPECT_EQ(r["p"]["senderName"], "hound");
            caught = r["t"].get<double>();
        }
        if (r.contains("sound") && r["sound"] == "play" && r["name"] == "hound_attack" &&
            attack < 0)
            attack = r["t"].get<double>();
    }
    ASSERT_GE(trip, 0.0);
    EXPECT_GT(caught, trip);
    EXPECT_GE(attack, caught);
}

TEST_F(CampaignTest, FollowPlaysFromTheFirstLevelToTheEndOfTheGame) {
    auto attempts = read_campaign();
    ASSERT_FALSE(attempts.empty());

    // Each attempt's length, from its run on its own: the next attempt's walkthrough starts in
    // that frame of the campaign's run.
    std::vector<long long> starts;
    long long frame = 0;
    std::ostringstream combined;
    for (const Attempt& a : attempts) {
        const Trace& alone = run_attempt(a);
        ASSERT_EQ(alone.code, 0) << a.walkthrough << "; standard error:\n" << alone.errors;
        auto finished = alone.levels("finished");
        ASSERT_EQ(finished.size(), 1u) << a.walkthrough;
        starts.push_back(frame);
        write_events(combined, read_walkthrough(a.walkthrough), frame);
        frame += std::llround(finished[0]["t"].get<double>() * FPS);
    }
    fs::path script = dir.path() / "campaign.txt";
    std::ofstream(script) << combined.str();
    fs::path config = dir.path() / "player";

    Trace t = run_sim(attempts.front().level, script, static_cast<double>(frame) / FPS + 5.0,
                      {"--follow", "--config", config.string()});
    ASSERT_EQ(t.code, 0);

    auto loaded = t.levels("loaded");
    auto finished = t.levels("finished");
    ASSERT_EQ(loaded.size(), attempts.size());
    ASSERT_EQ(finished.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        SCOPED_TRACE(attempts[i].walkthrough);
        EXPECT_EQ(loaded[i]["name"], attempts[i].level);
        // A level chained to starts one frame into its clock, so an attempt may end a frame or
        // two off its own run's length; the walkthroughs leave far more room than that.
        EXPECT_NEAR(loaded[i]["at"].get<double>(), static_cast<double>(starts[i]) / FPS, 0.1);
        EXPECT_EQ(finished[i]["name"], attempts[i].level);
        EXPECT_EQ(finished[i]["outcome"], attempts[i].outcome);
    }
    // The end of the game is the last level record, and the run's end record closes the trace.
    ASSERT_FALSE(t.records.empty());
    EXPECT_EQ(finished.back()["outcome"], "game_complete");
    EXPECT_EQ(t.records.back()["end"]["level"], attempts.back().level);
    bool after_the_end = false;
    for (const auto& r : t.records) {
        if (r.contains("level") && r["level"] == "finished") {
            after_the_end = r["outcome"] == "game_complete";
        } else if (after_the_end && !r.contains("end")) {
            EXPECT_TRUE(r.contains("note") || r.contains("stats")) << r.dump();
        }
    }
    // The choices made on the way pick the ending: the child carried, the keeper left behind.
    EXPECT_EQ(t.plays("dilemmaOutcome_1_0"), 1);

    std::ifstream in(config / "config" / "progress.json");
    ASSERT_TRUE(in.good());
    Json progress = Json::parse(in);
    for (const Attempt& a : attempts) {
        EXPECT_EQ(progress.value(a.level + "_locked", false), true) << a.level;
        EXPECT_EQ(progress.value(a.level + "_completed", false), true) << a.level;
    }
    EXPECT_EQ(progress["lastLevelUnlocked"], "mv1_17");
    EXPECT_EQ(progress["lastPLaylist"], "mv1_17");
    EXPECT_EQ(progress["dilemma_1"], true);
    EXPECT_EQ(progress["dilemma_2"], false);
    for (const char* heard : {"mv1_1_intro", "mv1_1b_intro", "mv1_3_intro", "mv1_17_intro"}) {
        EXPECT_EQ(progress.value(heard, false), true) << heard;
    }
    // Only what a player's file would hold: levels, the last ones, heard narrations, choices.
    for (const auto& [key, value] : progress.items()) {
        bool known = key.rfind("mv1_", 0) == 0 || key == "lastLevelUnlocked" ||
                     key == "lastPLaylist" || key.rfind("dilemma_", 0) == 0;
        EXPECT_TRUE(known) << key;
    }
}

}  // namespace
}  // namespace moravel
