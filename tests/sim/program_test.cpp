// The whole program in the simulator (moravel-sim --program): start-up, the opening menus, the
// frame loop, the flows and shutdown, on the virtual clock with scripted keys, judged from the
// say and show records of the trace, their exact texts and their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/sim.h"
#include "sim/sim_script.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path DATA = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

struct ProgramRun : test::SimTrace {
    // Every printed line, "say: TEXT" or "show: TEXT", in order.
    std::vector<std::string> console;

    bool said(const std::string& text) const {
        return std::find(console.begin(), console.end(), "say: " + text) != console.end();
    }
    bool shown(const std::string& text) const {
        return std::find(console.begin(), console.end(), "show: " + text) != console.end();
    }
    // The position of the line in the console, or -1.
    long at(const std::string& line) const {
        auto found = std::find(console.begin(), console.end(), line);
        return found == console.end() ? -1 : static_cast<long>(found - console.begin());
    }
    // The said lines, in the order heard.
    std::vector<std::string> said_from() const {
        std::vector<std::string> lines;
        for (const std::string& line : console) {
            if (line.starts_with("say: ")) lines.push_back(line.substr(5));
        }
        return lines;
    }
};

struct ProgramTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;

    ProgramRun run(const std::string& script, std::vector<std::string> extra = {}) {
        std::ofstream(dir.path() / "script.txt") << script;
        std::vector<std::string> args = {"--program",
                                         "--data",
                                         DATA.string(),
                                         "--hrtf-dir",
                                         HRTF.string(),
                                         "--script",
                                         (dir.path() / "script.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun result{test::run_sim(args), {}};
        for (const Json& record : result.records) {
            if (record.contains("say"))
                result.console.push_back("say: " + record["say"].get<std::string>());
            if (record.contains("show"))
                result.console.push_back("show: " + record["show"].get<std::string>());
        }
        return result;
    }
};

const std::vector<std::string> START_UP = {
    "show: Moravel - Linux port",
    "show: ==============================================",
    "show: output device : Loopback",
    // Ours first; the sets after it (the system's, the player's) depend on the machine.
    "show: HRTF          : enabled ['moravel_ircam_1050' ...]",
    "show: volume        : +2.9 dB",
    // The loopback device's name holds a hint of a routing device, so the check warns.
    "say: Warning. Output is going to Loopback, which looks like a virtual or routing device "
    "rather than headphones.",
    "show: turn speed    : 120 deg/s",
    "show: speech        : null",
    "show: ",
    "show: Controls  (edit config/keys.json to change any of them):",
    "show:   a                      left foot   (left hand)",
    "show:   d                      right foot  (left hand)",
    "show:   left                   turn left   (right hand)",
    "show:   right                  turn right  (right hand)",
    "show:   return or keypad enter skip narration",
    "show:   page up or =           volume up",
    "show:   page down or -         volume down",
    "show:   escape or p            pause and resume",
    "show:   escape or backspace    quit",
    "show: ",
};

const std::string GREETING =
    "say: Moravel. Put your headphones on. Your left hand walks: a is your left foot, d is your "
    "right. You must alternate them. A foot you have just used will not step again, so if nothing "
    "happens, it is the turn of the other foot. Stop for two seconds and you will hear yourself "
    "shuffle, and then either foot may start. Your right hand turns with the arrow keys. Press "
    "return or keypad enter to skip narration.";

TEST_F(ProgramTest, NamedLevelPlaysFromStartUpToShutdown) {
    ProgramRun r =
        run("12 key a\n12.5 key d\n"
            "13 key \"page up\"\n"
            "14 key escape\n15 key escape\n"  // the pause menu, and back out of it
            "21 quit\n",
            {"walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_GE(r.console.size(), START_UP.size());
    std::vector<std::string> start(r.console.begin(), r.console.begin() + START_UP.size());
    for (std::string& line : start) {
        const std::string ours = "'moravel_ircam_1050'";
        if (line.starts_with("show: HRTF") && line.find(ours) != std::string::npos)
            line = line.substr(0, line.find(ours) + ours.size()) + " ...]";
    }
    EXPECT_EQ(start, START_UP);
    const std::vector<std::string> rest(r.console.begin() + START_UP.size(), r.console.end());
    const std::vector<std::string> expected = {
        // No splash and no main menu: the level at once, after the greeting's second.
        "show: ",
        "show: --- walk: <Level 'walk' 2 agents, 0 surfaces> ---",
        "show:     room 400 x 400, footsteps (default)",
        // The warning is heard whole (6.9 s at 15 characters a second): the greeting and the
        // title wait for it, in order, while the shown lines are printed at once.
        GREETING,
        "say: Moravel, walk.",
        "say: Volume +5 decibels.",
        // Level time 10 s is first passed in the frame at run time 13.
        "show:   t=  10.0s  walk  (    0.0, -140.0)  facing  90.0  bpm  120.0",
        "show:   [Paused]",
        "say: Paused. Resume",
        "say: Resumed.",
        "show: ",
        "show: levels played: walk",
        "say: Stopped.",
        "say: Finished. Press Enter to close this window.",
    };
    EXPECT_EQ(rest, expected);

    // The greeting waits a second; the title 1.2 s; the level starts between them.
    for (const auto& record : r.records) {
        ASSERT_TRUE(record.contains("run")) << record;
        if (record.value("level", "") == "loaded") {
            EXPECT_DOUBLE_EQ(record["at"].get<double>(), 3.0);
        }
        if (record.value("say", "").starts_with("Warning.")) {
            EXPECT_DOUBLE_EQ(record["run"].get<double>(), 0.0);
        }
        if (record.value("show", "").starts_with("turn speed")) {
            EXPECT_DOUBLE_EQ(record["run"].get<double>(), 2.0);
        }
    }
    EXPECT_EQ(r.records.back()["end"]["exit"], 0);
}

// A name with a path in it is a level that does not exist, even where the path leads to a map:
// nothing outside the exports folder is loaded or recorded.
TEST_F(ProgramTest, UnknownLevelSaysSoAndEndsWithOne) {
    const std::string walk_map = (DATA / "Exports" / "Moravel" / "walk").string();
    for (const std::string& name : {std::string("no_such_level"), std::string("../Moravel/walk"),
                                    std::string("..\\Moravel\\walk"), walk_map}) {
        SCOPED_TRACE(name);
        ProgramRun r = run("", {name});
        EXPECT_EQ(r.code, 1);
        ASSERT_GE(r.console.size(), 2u);
        const std::string refusal = "say: There is no level called " + name + ".";
        EXPECT_EQ(r.console[r.console.size() - 2], refusal);
        EXPECT_EQ(r.console.back(), "say: Finished. Press Enter to close this window.");
        EXPECT_EQ(r.at("show: turn speed    : 120 deg/s") + 1, r.at("show: speech        : null"));
        EXPECT_EQ(r.at("show: speech        : null") + 1, r.at(refusal));
        EXPECT_FALSE(r.shown("Controls  (edit config/keys.json to change any of them):"));
        for (const Json& record : r.records) {
            EXPECT_FALSE(record.contains("level") && record["level"] == "loaded") << record.dump();
        }
    }
}

// A file standing where the config folder should be (no one, root included, can write below
// it): the player hears once why the progress is not kept, and plays on.
TEST_F(ProgramTest, ProgressThatCannotBeSavedIsSaidOnceAndPlayGoesOn) {
    const fs::path root = dir.path() / "player";
    fs::create_directories(root);
    std::ofstream(root / "config") << "not a folder";
    ProgramRun r = run("12 key a\n12.5 key d\n21 quit\n", {"--config", root.string(), "walk"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string failure = "say: Your progress could not be saved. Not a directory.";
    EXPECT_EQ(std::count(r.console.begin(), r.console.end(), failure), 1);
    EXPECT_LT(r.at(failure), r.at("say: Moravel, walk."));
    EXPECT_TRUE(r.said("Stopped."));
    EXPECT_TRUE(fs::is_regular_file(root / "config"));
}

TEST_F(ProgramTest, LeavingTheMainMenuAtStartSaysGoodbye) {
    ProgramRun r = run("5 key escape\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.said("Goodbye."));
    EXPECT_LT(r.at("say: Moravel. Put your headphones on. Your left hand walks: a is your left "
                   "foot, d is your right. You must alternate them. A foot you have just used "
                   "will not step again, so if nothing happens, it is the turn of the other foot. "
                   "Stop for two seconds and you will hear yourself shuffle, and then either foot "
                   "may start. Your right hand turns with the arrow keys. Press return or keypad "
                   "enter to skip narration."),
              r.at("say: Goodbye."));
    EXPECT_FALSE(r.said("Stopped."));
    for (const auto& line : r.console) EXPECT_FALSE(line.starts_with("show: levels played"));
}

TEST_F(ProgramTest, NextLevelFromTheLevelEndMenuIsStartedAndAnnounced) {
    // chain1 ends as soon as it starts and names chain2; Return takes the menu's first row.
    ProgramRun r = run("6 key return\n30 quit\n", {"chain1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.said("Moravel, chain2."));
    EXPECT_LT(r.at("say: Moravel, chain1."), r.at("say: Moravel, chain2."));
    EXPECT_TRUE(r.shown("levels played: chain1 -> chain2"));
    // The new level starts its status line over: its first comes 10 s after its own load.
    for (const auto& record : r.records) {
        if (record.value("show", "").starts_with("  t=")) {
            EXPECT_TRUE(record["show"].get<std::string>().find("chain2") != std::string::npos);
        }
    }
}

TEST_F(ProgramTest, ResetAndClashingKeysAreAnnouncedAtStart) {
    struct Case {
        std::string keys;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {R"({"_version": 2, "foot_left": ["q"]})",
         {"show:   key bindings were reset for this version",
          "say: Your key bindings were reset, because the default keys changed in this version."}},
        {R"({"_version": 3, "foot_left": ["space"], "clap": ["space"]})",
         {"say: Warning: keys bound twice: space is foot_left and clap"}},
    };
    for (const auto& c : cases) {
        test::TempDir config;
        fs::create_directories(config.path() / "config");
        std::ofstream(config.path() / "config" / "keys.json") << c.keys;
        ProgramRun r = run("", {"--config", config.path().string(), "--until", "5", "walk"});
        EXPECT_EQ(r.code, 0) << r.err;
        long volume = r.at("show: volume        : +2.9 dB");
        long turn = r.at("show: turn speed    : 120 deg/s");
        for (const auto& line : c.lines) {
            long found = r.at(line);
            EXPECT_GT(found, volume) << line;
            // Printed at once; a said line is heard first, or right after the loopback's
            // warning where the device draws one (OpenAL Soft 1.19's "Loopback").
            if (line.starts_with("show: ")) {
                EXPECT_LT(found, turn) << line;
            } else {
                const std::vector<std::string> said = r.said_from();
                ASSERT_FALSE(said.empty());
                const std::size_t first = said[0].starts_with("Warning. ") ? 1 : 0;
                ASSERT_GT(said.size(), first);
                EXPECT_EQ(said[first], line.substr(5));
            }
        }
    }
}

TEST_F(ProgramTest, ConnectedControllerIsNamedAndDescribedBeforePlay) {
    ProgramRun r = run("", {"--pad", "Xbox Controller", "--until", "6", "walk"});
    EXPECT_EQ(r.code, 0) << r.err;
    long named = r.at("show: controller    : Xbox Controller");
    ASSERT_GE(named, 0);
    EXPECT_EQ(r.console[named + 1], "show: ");
    EXPECT_EQ(r.console[named + 2], "show: --- walk: <Level 'walk' 2 agents, 0 surfaces> ---");
    // Heard after the loopback's warning, which is heard whole: the greeting, the controller's
    // description, the title.
    const std::vector<std::string> said = r.said_from();
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ("say: " + said[1], GREETING);
    EXPECT_TRUE(said[2].find("Xbox Controller") != std::string::npos) << said[2];
    EXPECT_EQ(said[3], "Moravel, walk.");
    for (const auto& record : r.records) {
        if (record.value("level", "") == "loaded") {
            EXPECT_DOUBLE_EQ(record["at"].get<double>(), 4.0);
        }
    }
}

// --- The script's program-mode lines ------------------------------------------------------------

TEST(ProgramScript, KeysButtonsAndQuitAreRead) {
    std::istringstream in(
        "1 key a\n2 key \"page up\" up\n3 button dpleft\n4 quit  # the window\n5 foot_left\n");
    auto events = parse_script(in);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, ScriptEvent::Kind::KEY);
    EXPECT_EQ(events[1].name, "page up");
    EXPECT_EQ(events[1].phase, "up");
    EXPECT_EQ(events[2].kind, ScriptEvent::Kind::BUTTON);
    EXPECT_EQ(events[2].name, "dpleft");
    EXPECT_EQ(events[3].kind, ScriptEvent::Kind::QUIT);
    EXPECT_EQ(events[4].kind, ScriptEvent::Kind::ACTION);
    EXPECT_EQ(events[4].action, Action::FOOT_LEFT);
}

TEST(ProgramScript, FaultsNameTheirLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"1 key \"page up\n", "script:1: unclosed quote"},
        {"1 key\n", "script:1: missing key"},
        {"1 button a sideways\n", "script:1: unknown phase 'sideways' (down or up)"},
        {"1 quit now\n", "script:1: unexpected text 'now'"},
    };
    for (const auto& [text, message] : cases) {
        std::istringstream in(text);
        try {
            parse_script(in);
            ADD_FAILURE() << text;
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST_F(ProgramTest, LevelRunsRefuseProgramLines) {
    std::ofstream(dir.path() / "keys.txt") << "1 foot_left\n2 key a\n";
    std::ostringstream out, err;
    int code =
        sim_main({"--data", DATA.string(), "--script", (dir.path() / "keys.txt").string(), "walk"},
                 out, err);
    EXPECT_EQ(code, SIM_EXIT_USAGE);
    EXPECT_EQ(err.str(), "script:2: keys, buttons and quit need --program\n");
}

}  // namespace
}  // namespace moravel
