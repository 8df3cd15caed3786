// Every example of the designer's guide (docs/levels.md) is real: the guide's marked blocks are
// taken out of the page, a game data folder is built from them, its levels lint clean (or exactly
// as the guide says), its walkthrough plays the level to its end in the simulator, and its
// commands, statements and hub list read. A fenced block's info string is "LANGUAGE ROLE":
//   map:STEM       a whole Tiled map            object:STEM   one object added to STEM's map
//   playlist:STEM  a playlist file              statements    trigger statements, one a line
//   script:STEM    a walkthrough for the sim    lint:STEM     moravel-lint's output for STEM
//   shell          commands                     hublist       the hub list
// A stem with objects but no map of its own starts from the first map with all its objects,
// and from that level's playlist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "assets/hublist.h"
#include "assets/sexp.h"
#include "assets/tiled.h"
#include "audio/bank.h"
#include "lint/lint.h"
#include "shell/titles.h"
#include "sim/sim.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The guide is read from the source tree, while the HRTF folder the simulator needs comes from the
// build tree.
const fs::path GUIDE = fs::path(MORAVEL_SOURCE_DIR) / "docs" / "levels.md";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

// One fenced block of the guide. language and role are the first two words of its info string, and
// line is the 1-based line of the opening fence, used in failure messages.
struct Block {
    std::string language;
    std::string role;  // "object", "map", ...
    std::string stem;  // after the ':' of the role, if any
    std::string text;
    int line = 0;
};

// A line starting with ``` opens a block when none is open and closes it otherwise, so a closing
// fence's info string is ignored. An unclosed final block is dropped. For example, "```json
// object:cellar" gives language "json", role "object" and stem "cellar"; with no ':', the stem
// stays empty.
std::vector<Block> guide_blocks() {
    std::ifstream in(GUIDE);
    std::vector<Block> blocks;
    std::optional<Block> open;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.starts_with("```")) {
            if (open) open->text += line + "\n";
            continue;
        }
        if (open) {
            blocks.push_back(*open);
            open.reset();
            continue;
        }
        Block block;
        block.line = number;
        std::istringstream info(line.substr(3));
        std::string role;
        info >> block.language >> role;
        block.role = role.substr(0, role.find(':'));
        if (role.find(':') != std::string::npos) block.stem = role.substr(role.find(':') + 1);
        open = block;
    }
    return blocks;
}

// Splits on whitespace outside double quotes, and drops the quotes themselves, so `a "b c" d`
// gives a, b c and d; there are no escapes.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (std::isspace(static_cast<unsigned char>(c)) && !quoted) {
            if (!word.empty()) result.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) result.push_back(word);
    return result;
}

// Creates any missing folders first; binary mode keeps the text byte for byte.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Runs the command from inside where and returns the raw std::system status, which callers compare
// with 0.
int run_shell(const fs::path& where, const std::string& command) {
    return std::system(("cd '" + where.string() + "' && " + command).c_str());
}

// The game data folder the guide describes, built once per test process.
class GuideData {
  public:
    // The order matters: build_levels fills derived_ for build_playlists, and the guide's own
    // commands must run before make_missing_audio, which skips files that already exist. An ASSERT
    // inside a helper returns only from that helper, so built rechecks for fatal failures at the
    // end.
    void build() {
        blocks_ = guide_blocks();
        ASSERT_FALSE(blocks_.empty()) << GUIDE;
        ASSERT_EQ(std::system("ffmpeg -version > /dev/null 2>&1"), 0)
            << "the guide's sounds are made with ffmpeg (scripts/setup.sh installs it)";
        build_levels();
        build_playlists();
        run_guide_commands();
        make_missing_audio();
        built = !::testing::Test::HasFatalFailure();
    }

    fs::path data() const { return dir_.path() / "gamedata"; }

    std::vector<const Block*> with_role(const std::string& role) const {
        std::vector<const Block*> found;
        for (const Block& block : blocks_)
            if (block.role == role) found.push_back(&block);
        return found;
    }

    // The first map block becomes base_. Only stems that have object blocks are written out as
    // levels. A stem without its own map gets a copy of the base map with the base's objects,
    // followed by its own, all added to the first layer. levels_ ends up sorted by stem, following
    // the std::map.
    void build_levels() {
        std::map<std::string, Json> maps;
        std::map<std::string, std::vector<Json>> objects;
        for (const Block* block : with_role("map")) {
            maps[block->stem] = Json::parse(block->text);
            if (base_.empty()) base_ = block->stem;
        }
        for (const Block* block : with_role("object"))
            objects[block->stem].push_back(Json::parse(block->text));
        ASSERT_FALSE(base_.empty()) << "the guide shows no map";
        for (const auto& [stem, own] : objects) {
            Json map = maps.count(stem) ? maps[stem] : maps[base_];
            Json& layer = map["layers"][0]["objects"];
            if (!maps.count(stem)) {
                for (const Json& object : objects[base_]) layer.push_back(object);
                derived_.push_back(stem);
            }
            for (const Json& object : own) layer.push_back(object);
            write(data() / "Exports" / "Moravel" / (stem + ".json"), map.dump(1));
            levels_.push_back(stem);
        }
    }

    // Each playlist block is written under its stem. A derived stem reuses the base's playlist
    // text, but is not added to playlists_, so make_missing_audio reads only the guide's own
    // playlists.
    void build_playlists() {
        for (const Block* block : with_role("playlist")) {
            playlists_[block->stem] = block->text;
            write(default_playlist_dir(data()) / (block->stem + ".OrbPlayListModel#0.sexp"),
                  block->text);
        }
        for (const std::string& stem : derived_) {
            write(default_playlist_dir(data()) / (stem + ".OrbPlayListModel#0.sexp"),
                  playlists_[base_]);
        }
    }

    // The guide's own commands for making folders and sounds, run as written.
    void run_guide_commands() {
        for (const Block* block : with_role("shell")) {
            std::istringstream lines(block->text);
            for (std::string line; std::getline(lines, line);) {
                // Only folder-making and sound-making lines run, from the temp folder's root, so
                // their relative paths land beside gamedata; other commands are checked in
                // ItsCommandsAreOnesTheProgramsAccept.
                if (!line.starts_with("mkdir") && !line.starts_with("ffmpeg")) continue;
                ASSERT_EQ(run_shell(dir_.path(), line), 0) << line;
            }
        }
    }

    // Every other declared sound gets a short tone with a high partial (so the placed ones can
    // be placed by ear), made the same way, in one run of ffmpeg.
    void make_missing_audio() {
        std::string outputs, labels;
        int count = 0;
        for (const auto& [stem, text] : playlists_) {
            for (const SoundDecl& decl : parse_playlist(text, stem).sounds) {
                fs::path file = data_file(data(), decl.bundle_path());
                // Skips a file that a guide command already made, or that another playlist
                // declared; each remaining file gets its own output label, [o0], [o1] and so on.
                if (fs::exists(file) || outputs.find(file.string()) != std::string::npos) continue;
                fs::create_directories(file.parent_path());
                const std::string label = "[o" + std::to_string(count++) + "]";
                labels += label;
                outputs += " -map '" + label + "' -c:a aac '" + file.string() + "'";
            }
        }
        if (outputs.empty()) return;
        // One filter graph mixes a 330 Hz and a 2640 Hz tone of one second, then splits the mix
        // into count streams, each encoded to its own file by a -map.
        std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i \"sine=frequency=330:duration=1\" -f lavfi -i "
            "\"sine=frequency=2640:duration=1\" -filter_complex \"amix=inputs=2,asplit=" +
            std::to_string(count) + labels + "\"" + outputs;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // built is read by each test's SetUp; dir_ owns the temporary folder, so the data lives as
    // long as this object.
    bool built = false;
    test::TempDir dir_;
    std::vector<Block> blocks_;
    std::string base_;
    std::vector<std::string> levels_;
    std::vector<std::string> derived_;
    std::map<std::string, std::string> playlists_;
};

class LevelsGuide : public ::testing::Test {
  protected:
    // The data is built once for the whole suite, and the audio process is isolated before
    // anything is built.
    static void SetUpTestSuite() {
        test::isolate_audio_process();
        guide_ = std::make_unique<GuideData>();
        guide_->build();
    }
    static void TearDownTestSuite() { guide_.reset(); }
    void SetUp() override {
        // A failed build fails every test here, rather than letting them run on partial data.
        ASSERT_TRUE(guide_ && guide_->built) << "the guide's data did not build";
    }

    struct Output {
        int code;
        std::string out;
        std::string err;
    };
    // Runs the linter in-process, capturing its exit code and both streams.
    static Output lint(std::vector<std::string> args) {
        std::ostringstream out, err;
        int code = lint_main(args, out, err);
        return {code, out.str(), err.str()};
    }

    static std::unique_ptr<GuideData> guide_;
};

std::unique_ptr<GuideData> LevelsGuide::guide_;

TEST_F(LevelsGuide, EveryBlockIsAnExampleTheTestKnows) {
    const std::set<std::string> roles = {"map",    "object", "playlist", "statements",
                                         "script", "lint",   "shell",    "hublist"};
    for (const Block& block : guide_->blocks_) {
        // A fence with no info string has an empty role, so it fails here too.
        EXPECT_TRUE(roles.count(block.role))
            << GUIDE << ":" << block.line << ": block without a role";
    }
}

TEST_F(LevelsGuide, ItsLevelsLintAsTheGuideSays) {
    std::map<std::string, std::string> expected;
    for (const Block* block : guide_->with_role("lint")) expected[block->stem] = block->text;
    ASSERT_FALSE(guide_->levels_.empty());
    for (const std::string& stem : guide_->levels_) {
        // A stem that has a lint block must print exactly that text with the findings code; every
        // other built level must lint clean.
        Output result = lint({"--data", guide_->data().string(), stem});
        if (expected.count(stem)) {
            EXPECT_EQ(result.out, expected[stem]) << stem;
            EXPECT_EQ(result.code, LINT_EXIT_FINDINGS);
        } else {
            EXPECT_EQ(result.code, LINT_EXIT_CLEAN) << result.out << result.err;
        }
    }
    // Every lint block must name a level that was built, so no expectation goes unchecked.
    for (const auto& [stem, text] : expected)
        EXPECT_NE(std::find(guide_->levels_.begin(), guide_->levels_.end(), stem),
                  guide_->levels_.end())
            << stem;
}

TEST_F(LevelsGuide, ItsWalkthroughsFinishTheirLevels) {
    ASSERT_FALSE(guide_->with_role("script").empty());
    for (const Block* block : guide_->with_role("script")) {
        fs::path script = guide_->dir_.path() / (block->stem + ".txt");
        write(script, block->text);
        const test::SimTrace run =
            test::run_sim({"--data", guide_->data().string(), "--hrtf-dir", HRTF.string(),
                           "--script", script.string(), "--until", "20", block->stem});
        ASSERT_EQ(run.code, SIM_EXIT_OK) << run.err;
        bool finished = false;
        std::set<std::string> played;
        for (const Json& record : run.records) {
            if (record.value("level", "") == "finished") {
                finished = true;
                EXPECT_EQ(record["name"], block->stem);
                EXPECT_EQ(record["outcome"], "game_complete");
            }
            if (record.value("sound", "") == "play") played.insert(record["name"]);
        }
        EXPECT_TRUE(finished) << block->stem << " did not finish:\n" << run.out;
        // The walk crosses the planks, hears the door's beacon and earns the ending.
        for (const char* sound : {"cellar_intro", "creak", "door_beacon", "dilemmaOutcome_0",
                                  "foot_wood_s1_L_a", "foot_stone_s1_R_a"})
            EXPECT_TRUE(played.count(sound)) << sound;
    }
}

TEST_F(LevelsGuide, ItsStatementsReadAndAreInTheVocabulary) {
    for (const Block* block : guide_->with_role("statements")) {
        std::istringstream lines(block->text);
        for (std::string line; std::getline(lines, line);) {
            // Each line is read as the statement of an OnEnter trigger; it must not be malformed,
            // and its message must be in the vocabulary.
            Trigger trigger = parse_trigger_statement("OnEnter", line);
            EXPECT_FALSE(trigger.malformed) << line;
            bool known = false;
            for (const MessageInfo& info : message_vocabulary())
                known = known || info.name == trigger.notification_name;
            EXPECT_TRUE(known) << line;
        }
    }
}

TEST_F(LevelsGuide, ItsCommandsAreOnesTheProgramsAccept) {
    int commands = 0;
    for (const Block* block : guide_->with_role("shell")) {
        std::istringstream lines(block->text);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> args = words(line);
            if (args.empty()) continue;
            // The program is matched by file name, so a command written with a path still counts.
            std::string program = fs::path(args[0]).filename().string();
            args.erase(args.begin());
            if (program == "moravel-lint") {
                EXPECT_NO_THROW(parse_lint_arguments(args)) << line;
                for (std::string& arg : args)
                    if (arg == "gamedata") arg = guide_->data().string();
                if (!args.empty()) {
                    EXPECT_EQ(lint(args).code, LINT_EXIT_CLEAN) << line;
                }
                ++commands;
            } else if (program == "moravel-sim") {
                EXPECT_NO_THROW(parse_sim_arguments(args)) << line;
                ++commands;
            }
        }
    }
    // Only lines for the two programs are counted; at least four must be in the guide.
    EXPECT_GE(commands, 4);
}

TEST_F(LevelsGuide, ItsHubListNamesItsLevels) {
    std::vector<const Block*> lists = guide_->with_role("hublist");
    ASSERT_EQ(lists.size(), 1u);
    // Written into the built data, so the title lookup and both lint runs below read this hub
    // list.
    fs::path file = guide_->data() / "Exports" / std::string(HUB_LIST_FILE);
    write(file, lists[0]->text);
    std::vector<LevelEntry> entries = load_hub_list_file(file);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file_name, "cellar");
    EXPECT_EQ(entries[0].alt_name, "The cellar");
    EXPECT_EQ(entries[0].position, 1);
    EXPECT_TRUE(entries[0].unlocked_by_default);
    EXPECT_EQ(level_title_in("cellar", guide_->data()), "level 1: The cellar");
    EXPECT_TRUE(lint({"--data", guide_->data().string(), "cellar"}).code == LINT_EXIT_CLEAN);
    EXPECT_TRUE(Linter(guide_->data()).lint_hub_list().empty());
}

}  // namespace
}  // namespace moravel
