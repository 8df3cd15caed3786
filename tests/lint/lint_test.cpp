// The level checker on fixture game data (tests/fixtures/lint/gamedata, written by its
// make_fixtures.py): one clean level, one level per kind of finding, and the command line.
#include "lint/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "util/version.h"

namespace moravel {
namespace {

// Both roots are fixed once from the build's fixture folder; each Linter and each lint_main call
// below reads one of them.
const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "lint" / "gamedata";
const std::filesystem::path SIM_DATA = std::filesystem::path(MORAVEL_FIXTURES) / "sim" / "gamedata";

// One finding a case wants: kind and object must match exactly, while text need only appear
// somewhere in the finding's reason.
struct Expected {
    FindingKind kind;
    std::string object;
    std::string text;  // part of the reason
};

// stem names both the level to lint and the test's name; findings are listed in the order the
// linter reports them, and an empty list means the level must lint clean.
struct Case {
    std::string stem;
    std::vector<Expected> findings;
};

// Puts each finding's to_text on its own indented line, so a failed check prints the whole report;
// no findings give an empty string.
std::string describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings) text += "\n  " + to_text(finding);
    return text;
}

class LintCases : public ::testing::TestWithParam<Case> {};

// Findings are matched to expectations by position, so the expected order must be the linter's own
// order.
TEST_P(LintCases, ReportsExactlyTheBrokenRule) {
    const Case& c = GetParam();
    Linter linter(DATA);
    std::vector<Finding> findings = linter.lint(c.stem);
    // Asserted first, so the indexing below never runs past either list.
    ASSERT_EQ(findings.size(), c.findings.size()) << describe(findings);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        EXPECT_EQ(findings[i].level, c.stem);
        // Kinds are compared through their names, so a mismatch is reported as text.
        EXPECT_EQ(kind_name(findings[i].kind), kind_name(c.findings[i].kind)) << describe(findings);
        EXPECT_EQ(findings[i].object, c.findings[i].object) << describe(findings);
        // A substring test: "no Room object" passes against any longer reason that contains it.
        EXPECT_NE(findings[i].reason.find(c.findings[i].text), std::string::npos)
            << describe(findings);
    }
}

using K = FindingKind;

// The name generator turns each stem into the test's name, so stems must be unique and use only
// characters gtest accepts in names.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LintCases,
    ::testing::Values(
        Case{"clean", {}},
        // The ending is reached only through activations: a statement, a narration's end,
        // a collectible's chain.
        Case{"chain", {}}, Case{"load", {{K::load, "level", "no Room object"}}},
        Case{"grammar",
             {{K::grammar, "Room 'grammar'", "cannot read an empty pair"},
              {K::grammar, "Collectible 'door'", "'OnColide' is not a trigger"}}},
        Case{"vocabulary",
             {{K::vocabulary, "Sound 'narrator'",
               "'ActivateAgentWithname' is not in the vocabulary, so nothing receives it; did "
               "you mean 'ActivateAgentWithName'?"}}},
        Case{"agent",
             {{K::agent, "Sound 'narrator'", "no agent named 'Door'; did you mean 'door'?"}}},
        Case{"sound", {{K::sound, "Collectible 'door'", "loopSound names 'beacn'"}}},
        Case{"playlist",
             {{K::playlist, "playlist 'playlist'", "sound 'broken': does not decode"},
              {K::playlist, "playlist 'playlist'",
               "sound 'gone': its file sfx/gone.wav is missing"}}},
        Case{"type",
             {{K::type, "NPC 'bob'",
               "objects of type 'NPC': the object, its properties and its statements are ignored"},
              {K::type, "sound 'hum'",
               "type 'sound': the object, its properties and its statements are ignored; did you "
               "mean 'Sound'?"}}},
        Case{"route",
             {{K::route, "Monster 'guard'", "no Path named 'roud'; did you mean 'round'?"}}},
        Case{"room", {{K::room, "Surface 'far'", "wholly outside the Room"}}},
        Case{"surface", {{K::surface, "Surface 'mud'", "its z (0) is not above the Room's (0)"}}},
        Case{"never",
             {{K::note, "Sound 'narrator'", "the menu at the level's end will be silent"},
              {K::never, "Sound 'narrator'", "never fires: 'narrator' loops"},
              {K::never, "Collectible 'door'",
               "OnCollide \"ShutDownLevel\" never fires: 'door' is never active"},
              {K::never, "Collectible 'door'",
               "OnSoundEnd \"LoadLevelWithName:name=clean\" never fires"}}},
        Case{"finish", {{K::finish, "level", "can never finish"}}},
        // The audio findings, each on the file or the use that shows it.
        Case{"placing",
             {{K::audio, "playlist 'placing'",
               "sound 'dull': hard to place: 0.0 % of its energy is above 2 kHz (under 2.0 %)"}}},
        Case{"seam",
             {{K::audio, "Sound 'atmos_drone'",
               "soundList 'clicky' loops, and its end does not join its start: a jump of -20.1 "
               "dBFS at the seam"}}},
        Case{"peak",
             {{K::audio, "playlist 'peak'", "sound 'hot': peaks at -0.4 dBFS, above -1.0"}}},
        Case{"loud",
             {{K::audio, "playlist 'loud'",
               "sound 'loud': its loudness is -10.5 dBFS, outside the range -39.0 to -19.0 dBFS"}}},
        Case{"footstep",
             {{K::audio, "Room 'footstep'",
               "footstepsPrefix 'foot_stone': the playlists declare 'foot_stone_s1_L' and 1 more "
               "spatialized; footsteps are played where they were last placed"},
              {K::audio, "Surface 'mud'", "footstepsPrefix 'foot_mud': the playlists declare"}}},
        Case{"silent",
             {{K::note, "Sound 'drone'",
               "loops, but its name does not begin with 'atmos' and the level has no looping "
               "agent that does: the menu at the level's end will be silent"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.stem; });

// The same Linter lints the same level twice: two findings the first time, none the second, so
// shared playlist problems already reported stay silent for the rest of that Linter's run.
TEST(Lint, SharedPlaylistProblemsAreReportedOnceARun) {
    Linter linter(DATA);
    ASSERT_EQ(linter.lint("playlist").size(), 2u);
    EXPECT_TRUE(linter.lint("playlist").empty());
}

// The simulator's fixtures are test devices: levels that end by design, and levels that only
// exist to be watched, which send a marker message nothing receives and never finish.
TEST(Lint, SimulatorFixturesShowOnlyTheirTestDevices) {
    // Linted with the campaign's rules, although these levels are built for the simulator's tests.
    Linter linter(SIM_DATA);
    // Their sounds are test tones, not sounds to place or to level.
    auto tone = [](const Finding& finding) {
        return finding.kind == FindingKind::audio || finding.kind == FindingKind::note;
    };
    // Levels that end by design may show only audio findings and notes.
    for (std::string stem : {"chain1", "chain2", "retry"}) {
        std::vector<Finding> findings = linter.lint(stem);
        EXPECT_TRUE(std::all_of(findings.begin(), findings.end(), tone))
            << stem << describe(findings);
    }
    // Levels that exist to be watched must end their report with the finish finding, and every
    // other finding must be the marker's vocabulary finding or a tone's.
    for (std::string stem : {"collect", "crowd", "narrate", "quiet", "walk"}) {
        std::vector<Finding> findings = linter.lint(stem);
        // Asserted so that findings.back() below is never called on an empty list.
        ASSERT_FALSE(findings.empty()) << stem;
        EXPECT_EQ(findings.back().kind, FindingKind::finish) << stem << describe(findings);
        for (const Finding& finding : findings) {
            bool marker = finding.kind == FindingKind::vocabulary &&
                          finding.reason.find("'Marker'") != std::string::npos;
            EXPECT_TRUE(marker || tone(finding) || finding.kind == FindingKind::finish)
                << describe(findings);
        }
    }
}

// The exit code and both streams of one lint_main call.
struct LintRun {
    int code;
    std::string out;
    std::string err;
};

// Hands args straight to lint_main, with no program name in front, and captures its output in
// memory rather than on the console.
LintRun lint(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = lint_main(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(LintMain, ExitCodesTellCleanFromFindingsFromUsage) {
    // Two clean stems: exit clean, and the summary counts both levels.
    LintRun clean = lint({"--data", DATA.string(), "clean", "chain"});
    EXPECT_EQ(clean.code, LINT_EXIT_CLEAN) << clean.out;
    EXPECT_EQ(clean.out, "2 levels checked: clean\n");

    // One clean level beside one broken one: the finding line ends with its kind in brackets, and
    // the summary gives "1 of 2 levels".
    LintRun broken = lint({"--data", DATA.string(), "clean", "sound"});
    EXPECT_EQ(broken.code, LINT_EXIT_FINDINGS);
    EXPECT_EQ(broken.out,
              "sound: Collectible 'door': loopSound names 'beacn', which no playlist of the level "
              "declares: it is skipped silently [sound]\n1 finding in 1 of 2 levels\n");

    // No stems checks every level plus the hub list; the "--data=DIR" form must work like "--data
    // DIR".
    LintRun all = lint({"--data=" + DATA.string()});
    EXPECT_EQ(all.code, LINT_EXIT_FINDINGS);
    EXPECT_NE(all.out.find("Moravel_hubList.plist: entry 'gone': names a level with no export in "
                           "Exports/Moravel [hublist]\n"),
              std::string::npos)
        << all.out;
    // The totals follow the fixture set: adding or removing a fixture level or finding changes
    // these numbers.
    EXPECT_NE(all.out.find("24 findings in 17 of 20 levels and the hub list, 2 notes\n"),
              std::string::npos)
        << all.out;

    // Each argument list must be refused as a usage error: a flag with no value, an unknown flag,
    // MIN above MAX, a range that is not numbers, an unknown stem, and a folder that is not game
    // data.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--data"},
                                                 {"--verbose"},
                                                 {"--loudness"},
                                                 {"--loudness=-3,-30"},
                                                 {"--loudness", "loud"},
                                                 {"--data", DATA.string(), "nowhere"},
                                                 {"--data", (DATA / "sfx").string()}}) {
        LintRun usage = lint(args);
        // args.back() tells which argument list failed.
        EXPECT_EQ(usage.code, LINT_EXIT_USAGE) << args.back();
        EXPECT_FALSE(usage.err.empty());
        EXPECT_TRUE(usage.out.empty());
    }
    // Help exits clean and writes the usage line to the standard stream.
    LintRun help = lint({"--help"});
    EXPECT_EQ(help.code, LINT_EXIT_CLEAN);
    EXPECT_NE(
        help.out.find("usage: moravel-lint [--data DIR] [--loudness MIN,MAX] [STEM|MAP.json...]"),
        std::string::npos);
    LintRun version = lint({"--version"});
    EXPECT_EQ(version.code, LINT_EXIT_CLEAN);
    EXPECT_EQ(version.out, "moravel-lint " + std::string(program_version()) + "\n");
}

// A note tells the designer something they may want; it alone leaves the level clean.
TEST(LintMain, NotesArePrintedButLeaveTheLevelClean) {
    // The silent fixture has exactly one note and no findings, so its code stays clean while the
    // note still prints.
    LintRun silent = lint({"--data", DATA.string(), "silent"});
    EXPECT_EQ(silent.code, LINT_EXIT_CLEAN) << silent.out;
    EXPECT_NE(silent.out.find("[note]\n1 level checked: clean, 1 note\n"), std::string::npos)
        << silent.out;
}

// The fixture's sound sits at -10.5 dBFS, outside the default -39 to -19, so it is a finding;
// widening the range to -30 to -3 clears it.
TEST(LintMain, LoudnessRangeIsTheCampaignsUnlessAFlagSetsIt) {
    EXPECT_EQ(lint({"--data", DATA.string(), "loud"}).code, LINT_EXIT_FINDINGS);
    LintRun wide = lint({"--data", DATA.string(), "--loudness", "-30,-3", "loud"});
    EXPECT_EQ(wide.code, LINT_EXIT_CLEAN) << wide.out;
    // The campaign's other files (-24 dBFS) fall out of a range set above them.
    LintRun high = lint({"--data=" + DATA.string(), "--loudness=-12,-3", "loud"});
    EXPECT_EQ(high.code, LINT_EXIT_FINDINGS);
    EXPECT_NE(high.out.find("sound 'beacon': its loudness is -24.4 dBFS, outside the range -12.0 "
                            "to -3.0 dBFS"),
              std::string::npos)
        << high.out;
}

// Built from MORAVEL_SOURCE_DIR, the same folder the campaign test lints.
TEST(LintMain, DefaultDataIsTheDevelopmentContentFolder) {
    EXPECT_EQ(default_lint_data(), std::filesystem::path(MORAVEL_SOURCE_DIR) / "gamedata");
}

}  // namespace
}  // namespace moravel
