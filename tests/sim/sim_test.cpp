// The simulator end to end: fixture levels (tests/fixtures/sim/gamedata) played through
// sim_main with scripts, on the loopback engine, judged from the trace and the rendered WAV.
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/sim_script.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"
#include "util/version.h"

namespace moravel {
namespace {

// Root of the fixture data tree, passed as --data on every run; the last test passes a second
// --data in `extra`, which comes after this one in the argument list.
const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
// HRTF sets from the build tree, passed as --hrtf-dir so runs do not depend on an installed copy.
const std::filesystem::path HRTF = std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";

using Json = nlohmann::json;

// Query helpers over the trace records of one finished run; each helper keeps record order, so
// index 0 is the earliest matching record and back() the latest.
struct SimRun : test::SimTrace {
    // Records that carry `key` (equal to `value` when given).
    std::vector<Json> with(const std::string& key, const Json& value = nullptr) const {
        std::vector<Json> found;
        for (const auto& r : records) {
            // `contains` is checked first because nlohmann's const operator[] on a missing key is
            // undefined.
            if (r.contains(key) && (value.is_null() || r[key] == value)) found.push_back(r);
        }
        return found;
    }
    // `event` is the value of the "sound" key, such as "play" or "stop"; the name must match
    // exactly, not as a prefix.
    std::vector<Json> sounds(const std::string& event, const std::string& name) const {
        std::vector<Json> found;
        for (const auto& r : with("sound", event)) {
            if (r["name"] == name) found.push_back(r);
        }
        return found;
    }
    // Bus records by full message name, e.g. "KTX_ACTION_OneStep", not the short form a
    // --bus-filter accepts.
    std::vector<Json> bus(const std::string& name) const { return with("bus", name); }
};

// Each test gets a fresh temporary directory for its scripts, config roots, traces and WAVs.
struct SimTest : ::testing::Test {
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;

    std::filesystem::path write(const std::string& name, const std::string& text) {
        std::filesystem::path file = dir.path() / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file) << text;
        return file;
    }

    // Arguments go defaults first, then `extra`, then the level last as the positional argument;
    // run("walk", {"--until", "5"}) gives --data D --hrtf-dir H --until 5 walk.
    SimRun run(const std::string& level, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--data", DATA.string(), "--hrtf-dir", HRTF.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(level);
        return SimRun{test::run_sim(args)};
    }
    // The script always lands in script.txt, so a second call in the same test overwrites the
    // first; run_sim has already returned its trace by then.
    SimRun run_script(const std::string& level, const std::string& script,
                      std::vector<std::string> extra = {}) {
        extra.push_back("--script");
        extra.push_back(write("script.txt", script).string());
        return run(level, extra);
    }
};

// --- The script ----------------------------------------------------------------------------

TEST(SimScript, ReadsEventsWithDefaultPhaseCommentsAndBlankLines) {
    std::istringstream in(
        "# a walk\n\n0.5 turn_left\n1.25 turn_left up  # stop turning\n"
        "1.25 foot_left down\n2 menu_up\n");
    auto events = parse_script(in);
    // Comment and blank lines yield no events, leaving four from six lines.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].time, 0.5);
    EXPECT_EQ(events[0].action, Action::TURN_LEFT);
    EXPECT_EQ(events[0].phase, "down");
    EXPECT_EQ(events[1].phase, "up");
    EXPECT_EQ(events[2].line, 5);
    EXPECT_EQ(events[3].action, Action::MENU_UP);
}

TEST(SimScript, FaultsNameTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 foot_left\n2 walk_fast\n", "script:2: unknown action 'walk_fast'"},
        {"\n\nsoon skip\n", "script:3: unreadable time 'soon'"},
        {"1.0x skip\n", "script:1: unreadable time '1.0x'"},
        {"2 skip\n1 skip\n", "script:2: time 1 goes backwards"},
        {"1 skip sideways\n", "script:1: unknown phase 'sideways' (down or up)"},
        {"1 skip down now\n", "script:1: unexpected text 'now'"},
        {"1\n", "script:1: missing action"},
    };
    for (const auto& [text, message] : cases) {
        std::istringstream in(text);
        try {
            parse_script(in);
            // ADD_FAILURE is non-fatal, so the remaining cases still run after one is wrongly
            // accepted.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ScriptError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST_F(SimTest, ABadScriptStopsBeforeAnythingRuns) {
    // The first two lines are valid; only the third faults, yet nothing is played.
    SimRun r = run_script("narrate", "0.5 skip\n0.7 jump up\n0.9 dance\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "script:3: unknown action 'dance'\n");
    // Empty standard output shows no trace record was written before the parse failed.
    EXPECT_EQ(r.out, "");
}

TEST_F(SimTest, UsageErrorsExitWithTwo) {
    // No level, a zero frame rate, a negative end time, options missing or with unreadable values,
    // and two levels without --rotate all count as usage errors.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"--fps", "0", "walk"},
                                                         {"--until", "-1", "walk"},
                                                         {"--speed", "walk"},
                                                         {"walk", "narrate"},
                                                         {"walk", "--seed"},
                                                         {"--stats", "often", "walk"},
                                                         {"--rotate", "-5", "walk", "quiet"}};
    for (const auto& args : cases) {
        std::ostringstream out, err;
        // sim_main is called directly with in-memory streams rather than through run_sim.
        EXPECT_EQ(sim_main(args, out, err), 2) << ::testing::PrintToString(args);
        EXPECT_NE(err.str().find("usage: moravel-sim"), std::string::npos);
    }
}

TEST_F(SimTest, HelpAndVersionAnswerOnStandardOutputAndExitWithZero) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, "usage: moravel-sim"},
        {{"walk", "-h"}, "usage: moravel-sim"},
        {{"--version"}, "moravel-sim " + std::string(program_version()) + "\n"},
    };
    for (const auto& [args, start] : cases) {
        std::ostringstream out, err;
        // Help is answered even when a level comes before -h.
        EXPECT_EQ(sim_main(args, out, err), 0) << args.front();
        EXPECT_TRUE(out.str().starts_with(start)) << out.str();
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(SimTest, AMissingLevelExitsWithOne) {
    SimRun r = run("nowhere");
    // A missing level exits with 1, apart from the 2 kept for usage errors.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "There is no level called nowhere.\n");
}

// --- Play ----------------------------------------------------------------------------------

TEST_F(SimTest, AWalkTurnsReachesTheBeaconAndRingsThePrize) {
    // turn_left is held from 0.5 s until its release at 1.25 s, then five steps alternate feet
    // every half second; the fifth, at 3.5 s, reaches the beacon.
    SimRun r = run_script("walk",
                          "0.5 turn_left\n1.25 turn_left up\n"
                          "1.5 foot_left\n2.0 foot_right\n2.5 foot_left\n3.0 foot_right\n"
                          "3.5 foot_left\n",
                          {"--until", "5"});
    // ASSERT ends the test at once, so the indexing below never runs on an empty trace.
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.front()["level"], "loaded");
    EXPECT_EQ(r.records.front()["name"], "walk");
    // What the load itself delivers is traced too, right after the "loaded" record.
    ASSERT_EQ(r.bus("KTX_MESSAGE_LevelInited").size(), 1u);
    EXPECT_EQ(r.bus("KTX_MESSAGE_LevelInited")[0]["p"]["name"], "walk");
    ASSERT_EQ(r.sounds("play", "beacon").size(), 1u);
    // The beacon starts at time zero, looping, at map position (-100, -180).
    EXPECT_EQ(r.sounds("play", "beacon")[0]["t"], 0.0);
    EXPECT_EQ(r.sounds("play", "beacon")[0]["loop"], true);
    EXPECT_EQ(r.sounds("play", "beacon")[0]["pos"], Json::array({-100.0, -180.0}));

    auto steps = r.bus("KTX_ACTION_OneStep");
    // One OneStep action and one position message per foot event, five of each.
    ASSERT_EQ(steps.size(), 5u);
    auto moves = r.bus("KTX_MESSAGE_PlayerMovedToPosition");
    ASSERT_EQ(moves.size(), 5u);
    // The last position equals the beacon's position.
    auto last = moves.back()["p"]["position"];
    EXPECT_NEAR(last[0].get<double>(), -100.0, 1e-6);
    EXPECT_NEAR(last[1].get<double>(), -180.0, 1e-6);
    // One footstep per step, the collision, then the beacon stops and the prize rings.
    int footsteps = 0;
    for (const auto& s : r.with("sound", "play")) {
        // rfind with position 0 is a prefix test: it counts every sound whose name starts with
        // foot_racetrack_.
        if (s["name"].get<std::string>().rfind("foot_racetrack_", 0) == 0) ++footsteps;
    }
    EXPECT_EQ(footsteps, 5);
    auto stops = r.sounds("stop", "beacon");
    ASSERT_EQ(stops.size(), 1u);
    auto prize = r.sounds("play", "chime");
    ASSERT_EQ(prize.size(), 1u);
    // The prize rings within 0.1 s of the fifth step at 3.5 s.
    EXPECT_GE(prize[0]["t"].get<double>(), 3.5);
    EXPECT_LT(prize[0]["t"].get<double>(), 3.6);

    const Json& end = r.records.back()["end"];
    EXPECT_EQ(end["level"], "walk");
    // 600 frames over the 5 s of --until is 120 frames a second.
    EXPECT_EQ(end["frames"], 600);
    EXPECT_NEAR(end["player"]["x"].get<double>(), -100.0, 1e-6);
    EXPECT_NEAR(end["player"]["bearing"].get<double>(), 180.0, 1e-6);
    // The closing record carries the --until time.
    EXPECT_EQ(r.records.back()["t"], 5.0);
}

// Same script as the walk, on a level whose goal is a collectible instead of a prize.
TEST_F(SimTest, AWalkReachesACollectibleAndCollectsIt) {
    SimRun r = run_script("collect",
                          "0.5 turn_left\n1.25 turn_left up\n"
                          "1.5 foot_left\n2.0 foot_right\n2.5 foot_left\n3.0 foot_right\n"
                          "3.5 foot_left\n",
                          {"--until", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto beacon = r.sounds("play", "beacon");
    ASSERT_EQ(beacon.size(), 1u);
    EXPECT_EQ(beacon[0]["pos"], Json::array({-100.0, -180.0}));
    auto markers = r.bus("KTX_MESSAGE_Marker");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0]["p"]["tag"], "touched");
    // The touch comes with the fifth step at 3.5 s.
    EXPECT_DOUBLE_EQ(markers[0]["t"].get<double>(), 3.5);
    // The collect sound (0.3 s) plays in the head, and its end finishes the collection.
    auto collect = r.sounds("play", "chime");
    ASSERT_EQ(collect.size(), 1u);
    EXPECT_EQ(collect[0]["spatial"], false);
    EXPECT_EQ(markers[1]["p"]["tag"], "collected");
    // Collection ends with the 0.3 s sound: 3.5 + 0.3 = 3.8 s.
    EXPECT_NEAR(markers[1]["t"].get<double>(), 3.8, 1e-9);
    ASSERT_EQ(r.sounds("stop", "beacon").size(), 1u);
    // The beacon stops at the touch, not at the end of the collection.
    EXPECT_DOUBLE_EQ(r.sounds("stop", "beacon")[0]["t"].get<double>(), 3.5);
}

TEST_F(SimTest, ANarrationEndsOnTheVirtualClockOrWhenSkipped) {
    // Left alone, the narration's end marker comes at 2.0 s.
    SimRun whole = run("narrate", {"--until", "3"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    auto ends = whole.bus("KTX_MESSAGE_Marker");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_DOUBLE_EQ(ends[0]["t"].get<double>(), 2.0);

    SimRun skipped = run_script("narrate", "0.5 skip\n1.0 skip\n", {"--until", "3"});
    ASSERT_EQ(skipped.code, 0) << skipped.err;
    auto skips = skipped.with("skip");
    ASSERT_EQ(skips.size(), 2u);
    EXPECT_EQ(skips[0]["skip"], true);
    // The second skip at 1.0 s comes after the narration stopped at 0.5 s.
    EXPECT_EQ(skips[1]["skip"], false);  // nothing left to skip
    auto stop = skipped.sounds("stop", "narration");
    ASSERT_EQ(stop.size(), 1u);
    // The 0.01 s tolerance covers about one frame at 120 frames a second.
    EXPECT_NEAR(stop[0]["t"].get<double>(), 0.5, 0.01);
    auto marker = skipped.bus("KTX_MESSAGE_Marker");
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_NEAR(marker[0]["t"].get<double>(), 0.5, 0.01);
}

TEST_F(SimTest, ALevelPausedForThirtySecondsDoesNotNagAtOnce) {
    // With no input, the quiet level nags once, at 5 s.
    SimRun idle = run("quiet", {"--until", "6"});
    ASSERT_EQ(idle.code, 0) << idle.err;
    auto nags = idle.sounds("play", "nag");
    ASSERT_EQ(nags.size(), 1u);
    EXPECT_NEAR(nags[0]["t"].get<double>(), 5.0, 0.01);

    // Paused from 1 s to 31 s; the nag at 36 = 31 + 5 shows the full 5 s idle wait runs again
    // after resuming, not the 4 s that were left.
    SimRun paused = run_script("quiet", "1 pause\n31 pause\n", {"--until", "37"});
    ASSERT_EQ(paused.code, 0) << paused.err;
    auto levels = paused.with("level");
    // Three level records: loaded, paused and resumed.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1]["level"], "paused");
    EXPECT_EQ(levels[2]["level"], "resumed");
    nags = paused.sounds("play", "nag");
    ASSERT_EQ(nags.size(), 1u);
    EXPECT_NEAR(nags[0]["t"].get<double>(), 36.0, 0.02);
}

TEST_F(SimTest, FollowingAChainOfTwoLevelsEndsTheGame) {
    // A config root of the test's own, so progress is written under the temporary directory.
    std::filesystem::path config = dir.path() / "root";
    SimRun r = run("chain1", {"--follow", "--config", config.string(), "--until", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto levels = r.with("level");
    // Loaded chain1, finished chain1 pointing to chain2, loaded chain2, finished chain2 with
    // game_complete.
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0]["name"], "chain1");
    EXPECT_EQ(levels[1]["level"], "finished");
    EXPECT_EQ(levels[1]["outcome"], "completed");
    EXPECT_EQ(levels[1]["next"], "chain2");
    EXPECT_EQ(levels[2]["level"], "loaded");
    EXPECT_EQ(levels[2]["name"], "chain2");
    EXPECT_EQ(levels[2]["t"], 0.0);
    // The new level's "t" starts again at zero, while "at" holds the run's elapsed time, 0.3 s.
    EXPECT_NEAR(levels[2]["at"].get<double>(), 0.3, 0.01);
    EXPECT_EQ(levels[3]["outcome"], "game_complete");
    EXPECT_TRUE(levels[3]["next"].is_null());
    EXPECT_EQ(r.records.back()["end"]["level"], "chain2");
    // The run stops when the game completes, well before the 600 frames of --until 5.
    EXPECT_LT(r.records.back()["end"]["frames"].get<int>(), 100);

    std::ifstream progress_file(config / "config" / "progress.json");
    ASSERT_TRUE(progress_file.good());
    std::string progress((std::istreambuf_iterator<char>(progress_file)), {});
    EXPECT_NE(progress.find("chain1"), std::string::npos);
    EXPECT_NE(progress.find("chain2"), std::string::npos);
    // The end of the game counts the last level as completed, as the game's own flow does.
    EXPECT_NE(progress.find("\"chain2_completed\": true"), std::string::npos) << progress;

    // Without --follow, chain1 finishes and nothing more loads, leaving two level records and the
    // end on chain1.
    SimRun alone = run("chain1", {"--until", "5"});
    ASSERT_EQ(alone.code, 0);
    EXPECT_EQ(alone.with("level").size(), 2u);
    EXPECT_EQ(alone.records.back()["end"]["level"], "chain1");
}

TEST_F(SimTest, AFailedLevelLoadsAgainWhenFollowing) {
    SimRun r = run("retry", {"--follow", "--until", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto loads = r.with("level", "loaded");
    // The retry level fails every 0.3 s and each failure loads it again, so --until 1 allows four
    // loads.
    ASSERT_EQ(loads.size(), 4u);  // at 0, 0.3, 0.6 and 0.9 s
    for (const auto& f : r.with("level", "finished")) EXPECT_EQ(f["outcome"], "failed");
}

TEST_F(SimTest, VolumeKeysChangeTheMasterVolumeByTwoDecibels) {
    // One step up and two down: relative to the first reading the later ones sit at -2 and -4 dB.
    SimRun r = run_script("quiet", "0.1 volume_up\n0.2 volume_down\n0.3 volume_down\n",
                          {"--until", "0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto volumes = r.with("volume_db");
    ASSERT_EQ(volumes.size(), 3u);
    double first = volumes[0]["volume_db"].get<double>();
    EXPECT_NEAR(volumes[1]["volume_db"].get<double>(), first - 2.0, 1e-6);
    EXPECT_NEAR(volumes[2]["volume_db"].get<double>(), first - 4.0, 1e-6);
}

TEST_F(SimTest, BusFiltersKeepOnlyMatchingMessagesAndEveryOtherRecord) {
    // The filter "OneStep" is a part of the full name KTX_ACTION_OneStep.
    SimRun r = run_script("walk", "0.1 foot_left\n", {"--until", "0.5", "--bus-filter", "OneStep"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& b : r.with("bus")) EXPECT_EQ(b["bus"], "KTX_ACTION_OneStep");
    EXPECT_EQ(r.bus("KTX_ACTION_OneStep").size(), 1u);
    // Records other than bus messages pass the filter untouched.
    EXPECT_FALSE(r.with("sound").empty());
    EXPECT_TRUE(r.records.back().contains("end"));
}

// --- Sameness and the rendered mix ---------------------------------------------------------

std::string read_bytes(const std::filesystem::path& file) {
    // Binary mode keeps bytes untranslated, so WAV sizes and byte comparisons are exact.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Three of the walk's five steps, ending at 2.5 s, so a 3 s run does not reach the beacon.
const char* WALK_SCRIPT =
    "0.5 turn_left\n1.25 turn_left up\n1.5 foot_left\n2.0 foot_right\n2.5 foot_left\n";

// What passes quietly for the player is traced for the designer: here two config files the run
// cannot use, while the run itself goes on with the defaults.
TEST_F(SimTest, ConfigFilesThatCannotBeUsedAreTracedAsNotes) {
    const std::filesystem::path config = dir.path() / "root" / "config";
    // A directory named settings.json cannot be read as a file, and audio.json holds text that is
    // not JSON.
    std::filesystem::create_directories(config / "settings.json");
    std::ofstream(config / "audio.json") << "{broken";
    SimRun result = run("walk", {"--until", "0.5", "--config", (dir.path() / "root").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    std::vector<std::string> notes;
    for (const Json& record : result.with("note")) {
        // A note record holds exactly two keys, "t" and "note".
        EXPECT_EQ(record.size(), 2u) << record.dump();
        EXPECT_TRUE(record["t"].is_number()) << record.dump();
        notes.push_back(record["note"]);
    }
    // Counts the notes that mention `text` anywhere.
    auto mentions = [&](const std::string& text) {
        return std::count_if(notes.begin(), notes.end(), [&](const std::string& note) {
            return note.find(text) != std::string::npos;
        });
    };
    EXPECT_GE(mentions("audio.json"), 1) << ::testing::PrintToString(notes);
    EXPECT_GE(mentions("settings.json"), 1) << ::testing::PrintToString(notes);
    std::stringstream audio;
    audio << std::ifstream(config / "audio.json").rdbuf();
    EXPECT_EQ(audio.str(), "{broken") << "the player's broken file stays";
    EXPECT_TRUE(std::filesystem::is_directory(config / "settings.json"));
}

TEST_F(SimTest, TheSameRunGivesTheSameBytes) {
    auto once = [&](const std::string& tag) {
        // Separate file names per tag, so the second run cannot overwrite the first one's output.
        auto trace = dir.path() / ("trace" + tag + ".jsonl");
        auto wav = dir.path() / ("mix" + tag + ".wav");
        SimRun r = run_script(
            "walk", WALK_SCRIPT,
            {"--until", "3", "--seed", "5", "--trace", trace.string(), "--wav", wav.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        // With --trace naming a file, nothing goes to standard output.
        EXPECT_EQ(r.out, "");
        return std::make_pair(read_bytes(trace), read_bytes(wav));
    };
    auto a = once("a");
    auto b = once("b");
    EXPECT_FALSE(a.first.empty());
    EXPECT_EQ(a.first, b.first);
    // 44-byte header plus 3 s of 44100 frames at 4 bytes each (two 16-bit channels): 529,244
    // bytes.
    EXPECT_EQ(a.second.size(), 44u + 3u * 44100u * 4u);
    // EXPECT_TRUE on == avoids printing both half-megabyte buffers on a mismatch.
    EXPECT_TRUE(a.second == b.second);
}

// RMS of one channel of a 16-bit stereo WAV body between two times.
double rms(const std::string& wav, int channel, double from, double to) {
    const int rate = 44100;
    // Times become frame indices, e.g. 0.1 s is frame 4410.
    auto first = static_cast<std::size_t>(from * rate), last = static_cast<std::size_t>(to * rate);
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        // Frames interleave left and right after the 44-byte header; frame 4410 on channel 1
        // starts at byte 44 + (8820 + 1) * 2 = 17686.
        std::size_t at = 44 + (i * 2 + channel) * 2;
        // Little-endian: the low byte comes first, and the cast to int16_t restores the sign.
        auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) |
                                                (static_cast<unsigned char>(wav[at + 1]) << 8));
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(last - first));
}

TEST_F(SimTest, TheMixHoldsTheBeaconOnTheLeftAndTheFootsteps) {
    auto wav_file = dir.path() / "walk.wav";
    SimRun r = run_script("walk", WALK_SCRIPT, {"--until", "3", "--wav", wav_file.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string wav = read_bytes(wav_file);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    // Facing up the map, the beacon lies on the left.
    double left = rms(wav, 0, 0.1, 0.5), right = rms(wav, 1, 0.1, 0.5);
    EXPECT_GT(left, 1.5 * right) << left << " vs " << right;
    // After the quarter turn it lies straight ahead.
    double ahead_left = rms(wav, 0, 1.3, 1.5), ahead_right = rms(wav, 1, 1.3, 1.5);
    // The turn has ended by 1.25 s; within 3 dB between ears counts as straight ahead.
    EXPECT_LT(std::abs(20 * std::log10(ahead_left / ahead_right)), 3.0);
    // Each footstep is a loud burst in both ears over the beacon.
    for (double t : {1.5, 2.0, 2.5}) {
        for (int channel : {0, 1}) {
            // The quiet window ends 20 ms before the step so the burst is not counted in it.
            double before = rms(wav, channel, t - 0.1, t - 0.02);
            double during = rms(wav, channel, t, t + 0.06);
            // More than twice the RMS is a rise of over 6 dB.
            EXPECT_GT(during, 2.0 * before) << "step at " << t << " channel " << channel;
        }
    }
}

TEST_F(SimTest, TheLastLevelOfAChainIsPlayedAgainWhenFollowing) {
    // A level whose chime ends it with no successor: the level-end menu's first row replays it.
    std::filesystem::path data = dir.path() / "data";
    // A data tree of the test's own, holding only the new level, its playlist and the fixture
    // sounds.
    std::filesystem::create_directories(data / "Exports" / "Moravel");
    std::filesystem::create_directories(data / "meta" / "OrbPlayListModel");
    // The sounds are linked from the fixtures rather than copied.
    std::filesystem::create_directory_symlink(DATA / "sfx", data / "sfx");
    std::ifstream retry(DATA / "Exports" / "Moravel" / "retry.json");
    std::string level((std::istreambuf_iterator<char>(retry)), {});
    const std::string ending = "LoadLevelWithName:name=retry";
    // Dropping the retry level's own name from its ending leaves the level with no successor when
    // it completes.
    level.replace(level.find(ending), ending.size(), "LoadLevelWithName");
    std::ofstream(data / "Exports" / "Moravel" / "last.json") << level;
    // The playlist for "last" names the chime, unspatialized.
    std::ofstream(data / "meta" / "OrbPlayListModel" / "last.OrbPlayListModel#0.sexp")
        << "(playlist (name \"last\") (sound (spatialized false)\n"
           "  (bundle (path \"sfx\") (name \"chime\") (extension \"wav\"))))\n";

    SimRun followed = run("last", {"--data", data.string(), "--follow", "--until", "1"});
    ASSERT_EQ(followed.code, 0) << followed.err;
    auto finished = followed.with("level", "finished");
    ASSERT_GE(finished.size(), 2u);
    EXPECT_EQ(finished[0]["outcome"], "completed");
    EXPECT_TRUE(finished[0]["next"].is_null());
    // Each finish is followed by a new load, plus the first load at the start.
    EXPECT_EQ(followed.with("level", "loaded").size(), finished.size() + 1);
    EXPECT_EQ(followed.records.back()["end"]["level"], "last");

    SimRun alone = run("last", {"--data", data.string(), "--until", "1"});
    ASSERT_EQ(alone.code, 0) << alone.err;
    // Without --follow the level finishes once and is not loaded again.
    EXPECT_EQ(alone.with("level", "finished").size(), 1u);
}

TEST_F(SimTest, StatsCountTheSourcesBuffersAndMemoryAtTheirInterval) {
    SimRun r = run("crowd", {"--stats", "1", "--until", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto stats = r.with("stats");
    // --stats 1 over 3 s samples at 0, 1, 2 and 3 s, the end time included.
    ASSERT_EQ(stats.size(), 4u);  // at 0, 1, 2 and 3 s
    for (std::size_t i = 0; i < stats.size(); ++i) {
        EXPECT_DOUBLE_EQ(stats[i]["t"].get<double>(), static_cast<double>(i));
        const Json& s = stats[i]["stats"];
        // The "run" figure equals the record's time.
        EXPECT_DOUBLE_EQ(s["run"].get<double>(), static_cast<double>(i));
        EXPECT_GE(s["sources"].get<int>(), 50);  // fifty looping beacons hold a source each
        // With at least 50 sources busy, at most the rest can be free.
        EXPECT_LE(s["sources_free"].get<int>(), s["sources"].get<int>() - 50);
        EXPECT_GE(s["buffers"].get<int>(), 1);
        EXPECT_GE(s["live_sounds"].get<int>(), 50);
        EXPECT_GT(s["rss_kb"].get<long long>(), 0);
    }
    // Without --stats no stats records are written.
    EXPECT_TRUE(run("crowd", {"--until", "1"}).with("stats").empty());
}

TEST_F(SimTest, RotationStartsTheNextLevelInTurnAtItsInterval) {
    // run() appends "walk" after "quiet", so the levels are quiet then walk, and rotation starts
    // with quiet.
    SimRun r = run("walk", {"--rotate", "1", "--until", "2.5", "quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto loads = r.with("level", "loaded");
    ASSERT_EQ(loads.size(), 3u);
    const char* names[] = {"quiet", "walk", "quiet"};
    for (std::size_t i = 0; i < loads.size(); ++i) {
        EXPECT_EQ(loads[i]["name"], names[i]);
        // One load per second of --rotate 1: at 0, 1 and 2 s; the run ends at 2.5 s on quiet.
        EXPECT_DOUBLE_EQ(loads[i]["at"].get<double>(), static_cast<double>(i));
    }
    EXPECT_EQ(r.records.back()["end"]["level"], "quiet");
    // One missing level among the rotation's levels fails the whole run with 1.
    EXPECT_EQ(run("walk", {"--rotate", "1", "--until", "1", "nowhere"}).code, 1);
}

}  // namespace
}  // namespace moravel
