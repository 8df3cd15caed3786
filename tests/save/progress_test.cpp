/*
 * Tests the progress store, a flat JSON object of keys saved in one folder as the save file, a
 * ".bak" backup holding the previous generation and a ".tmp" file that each write goes through
 * first. Each test gets a fresh unique root whose "config" folder does not exist yet, prepares
 * files with write_values or write_text, then constructs a GameProgress over the folder, which
 * reads them, calls its methods and reads the files back with parse_file. The after_step hook is
 * called at each SaveStep of a write; throwing Killed from it stops the write as a killed process
 * would, and throwing std::system_error stands for the system refusing that step. A second
 * GameProgress on the same folder plays another copy of the program.
 */
#include "save/progress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/file_text.h"
#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Values = GameProgress::Values;
using nlohmann::json;

// Thrown from the step hook to stop a write the way a killed process would: nothing after
// that step runs. Deliberately not a std::exception, so no handler mistakes it for an I/O error.
struct Killed {};

using test::read_text;
using test::write_text;

// Writes in the store's own format through progress_file_text, so a prepared file looks exactly
// like one GameProgress wrote, for example "{}" for no values.
void write_values(const fs::path& file, const Values& values) {
    write_text(file, progress_file_text(values));
}

// Parses with exceptions turned off, so damaged bytes give a discarded value and then nullopt
// instead of throwing; valid JSON that is not an object, such as an array, is also nullopt.
std::optional<Values> parse_file(const fs::path& file) {
    json parsed = json::parse(read_text(file), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed.get<Values>();
}

// Copy of `values` with every key of `extra` set over it, used to build an expected generation;
// with({{"a", 1}}, {{"a", 2}, {"b", true}}) gives a = 2 and b = true.
Values with(Values values, const Values& extra) {
    for (const auto& [key, value] : extra) values[key] = value;
    return values;
}

// Only the root is created; `folder` is left missing so that each test decides whether the folder
// exists, and the first write is seen to create it.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = make_unique_folder(fs::temp_directory_path(), "moravel_progress_");
        folder = root / "config";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The three names the store derives from its default file name; the last test checks the same
    // derivation for another name.
    fs::path save() const { return folder / "progress.json"; }
    fs::path backup() const { return folder / "progress.json.bak"; }
    fs::path temporary() const { return folder / "progress.json.tmp"; }

    fs::path root;
    fs::path folder;
};

TEST_F(ProgressTest, WithNoFilesEverythingIsFreshAndNothingIsWritten) {
    GameProgress progress(folder);
    EXPECT_TRUE(progress.values.empty());
    // With nothing saved the last unlocked level falls back to mv1_1, even though mv1_1 itself is
    // not marked unlocked.
    EXPECT_EQ(progress.last_unlocked_level(), "mv1_1");
    EXPECT_FALSE(progress.is_level_unlocked("mv1_1"));
    EXPECT_FALSE(progress.is_level_completed("mv1_1"));
    EXPECT_EQ(progress.get_last_playlist(), "");
    EXPECT_FALSE(progress.get_dilemma_status("dilemma_3"));
    EXPECT_FALSE(progress.can_skip_sound("intro"));

    // An empty sound name is ignored before any write, so not even the folder appears.
    progress.save_skippable_sound("");
    EXPECT_FALSE(fs::exists(folder)) << "an empty sound name must write nothing";
    EXPECT_TRUE(progress.values.empty());

    progress.save_skippable_sound("intro");
    EXPECT_TRUE(fs::exists(save())) << "the first change creates the folder and the file";
    EXPECT_FALSE(fs::exists(backup())) << "there was no earlier generation to keep";
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(ProgressTest, WritesTheExactSaveFormat) {
    GameProgress progress(folder);
    progress.player_did_unlock_level("mv1_4");
    progress.save_last_playlist("mv1_4");
    progress.player_did_complete_level("mv1_3");
    progress.save_dilemma_status(false, "dilemma_1");
    progress.save_skippable_sound("caf\xc3\xa9");         // é, U+00E9
    progress.save_skippable_sound("\xf0\x9f\x8e\xb5 x");  // U+1F3B5, outside the BMP
    progress.save_skippable_sound("Zed");

    // Keys by code point: capitals before lower case, "lastL" before "lastP", non-ASCII last.
    const std::string expected =
        "{\n"
        "  \"Zed\": true,\n"
        "  \"caf\\u00e9\": true,\n"
        "  \"dilemma_1\": false,\n"
        "  \"lastLevelUnlocked\": \"mv1_4\",\n"
        "  \"lastPLaylist\": \"mv1_4\",\n"
        "  \"mv1_3_completed\": true,\n"
        "  \"mv1_4_locked\": true,\n"
        "  \"\\ud83c\\udfb5 x\": true\n"
        "}";
    EXPECT_EQ(read_text(save()), expected);

    GameProgress reread(folder);
    EXPECT_EQ(reread.values, progress.values);
    EXPECT_TRUE(reread.is_level_unlocked("mv1_4"));
    EXPECT_TRUE(reread.is_level_completed("mv1_3"));
    EXPECT_FALSE(reread.is_level_completed("mv1_4"));
    EXPECT_EQ(reread.get_last_playlist(), "mv1_4");
    EXPECT_TRUE(reread.can_skip_sound("caf\xc3\xa9"));
    EXPECT_TRUE(reread.can_skip_sound("\xf0\x9f\x8e\xb5 x"));
    EXPECT_FALSE(reread.get_dilemma_status("dilemma_1"));
}

TEST_F(ProgressTest, EmptyStoreIsWrittenAsAnEmptyObject) {
    EXPECT_EQ(progress_file_text({}), "{}");
}

// Unlocking an already unlocked level must leave lastLevelUnlocked alone: mv1_2, mv1_3, mv1_2 ends
// on mv1_3, and a fresh load sees the same value on disk.
TEST_F(ProgressTest, ReUnlockingALevelDoesNotMoveHowFarThePlayerHasGot) {
    GameProgress progress(folder);
    progress.player_did_unlock_level("mv1_2");
    progress.player_did_unlock_level("mv1_3");
    progress.player_did_unlock_level("mv1_2");
    EXPECT_EQ(progress.last_unlocked_level(), "mv1_3");
    EXPECT_EQ(GameProgress(folder).last_unlocked_level(), "mv1_3");
    EXPECT_TRUE(progress.is_level_unlocked("mv1_2"));
    EXPECT_FALSE(progress.is_level_unlocked("mv1_5"));
}

TEST_F(ProgressTest, DilemmaStatusRoundTripsAndCanBeChanged) {
    GameProgress progress(folder);
    progress.save_dilemma_status(true, "dilemma_1");
    progress.save_dilemma_status(false, "dilemma_2");
    EXPECT_TRUE(GameProgress(folder).get_dilemma_status("dilemma_1"));
    EXPECT_FALSE(GameProgress(folder).get_dilemma_status("dilemma_2"));
    progress.save_dilemma_status(false, "dilemma_1");
    EXPECT_FALSE(GameProgress(folder).get_dilemma_status("dilemma_1"));
    EXPECT_EQ(parse_file(save())->at("dilemma_2"), json(false)) << "false is stored, not dropped";
}

// A stored value counts as true when it is true, a non-empty string or a non-zero number; false,
// "", 0, 0.0 and null are false. Each case is stored under "<key>_locked" and asked for through
// is_level_unlocked(key).
TEST_F(ProgressTest, ValuesFromDiskCountAsTrueByKind) {
    fs::create_directories(folder);
    struct Case {
        const char* key;
        json value;
        bool is_true;
    };
    const std::vector<Case> cases = {
        {"a", true, true}, {"b", false, false}, {"c", "yes", true}, {"d", "", false},
        {"e", 1, true},    {"f", 0, false},     {"g", 0.5, true},   {"h", nullptr, false},
        {"i", -3, true},   {"j", 0.0, false},
    };
    Values stored;
    for (const Case& c : cases) stored[std::string(c.key) + "_locked"] = c.value;
    // Numbers where a level stem and a playlist are expected; both are ignored on reading and fall
    // back to their defaults.
    stored["lastLevelUnlocked"] = 7;
    stored["lastPLaylist"] = 3;
    write_values(save(), stored);

    GameProgress progress(folder);
    for (const Case& c : cases) {
        EXPECT_EQ(progress.is_level_unlocked(c.key), c.is_true) << c.key << " = " << c.value;
    }
    EXPECT_EQ(progress.last_unlocked_level(), "mv1_1") << "a number is not a level stem";
    EXPECT_EQ(progress.get_last_playlist(), "") << "a number is not a playlist";

    // Unlocking a level whose key holds a false value counts as a first unlock.
    progress.player_did_unlock_level("d");
    EXPECT_EQ(progress.last_unlocked_level(), "d");
    // Foreign values are written back as they were.
    const Values written = *parse_file(save());
    // The write keeps foreign values as loaded: null, 0.5 and the number 3 are not converted to
    // booleans or strings.
    EXPECT_EQ(written.at("h_locked"), json(nullptr));
    EXPECT_EQ(written.at("g_locked"), json(0.5));
    EXPECT_EQ(written.at("lastPLaylist"), json(3));

    // An empty string is not a level either, so the default mv1_1 is returned.
    write_values(save(), {{"lastLevelUnlocked", ""}});
    EXPECT_EQ(GameProgress(folder).last_unlocked_level(), "mv1_1");
}

// A saved "level" with a path in it (written by an older program, or by hand) is none: the
// player continues at the first level, and no earlier level is offered.
TEST_F(ProgressTest, ASavedLevelWithAPathIsNoLevel) {
    fs::create_directories(folder);
    for (const std::string& name : {std::string("../../Exports/Moravel/mv1_1"),
                                    std::string("..\\Exports\\mv1_4"), std::string("/tmp/mv1_3")}) {
        SCOPED_TRACE(name);
        // The same path is used for both keys; neither is accepted, so the level falls back to
        // mv1_1 and the playlist to "".
        write_values(save(), {{"lastLevelUnlocked", name}, {"lastPLaylist", name}});
        GameProgress progress(folder);
        EXPECT_EQ(progress.last_unlocked_level(), "mv1_1");
        EXPECT_EQ(progress.get_last_playlist(), "");
    }
}

// Loading merges the two files: keys only the backup holds are added, and where both hold a key
// the save wins, so lastPLaylist is mv1_3.
TEST_F(ProgressTest, ReadableSaveGetsBackKeysOnlyTheBackupHolds) {
    fs::create_directories(folder);
    write_values(save(), {{"mv1_3_locked", true}, {"lastPLaylist", "mv1_3"}});
    write_values(backup(), {{"mv1_2_locked", true}, {"lastPLaylist", "mv1_2"}});
    GameProgress progress(folder);
    EXPECT_EQ(progress.values,
              (Values{{"mv1_2_locked", true}, {"mv1_3_locked", true}, {"lastPLaylist", "mv1_3"}}));
}

// load throws away what is in memory, here the "stray" key, and returns the store so its values
// can be read in one expression.
TEST_F(ProgressTest, LoadReplacesWhatIsInMemory) {
    fs::create_directories(folder);
    GameProgress progress(folder);
    progress.values["stray"] = true;
    write_values(save(), {{"mv1_2_locked", true}});
    EXPECT_EQ(progress.load().values, (Values{{"mv1_2_locked", true}}));
}

// One kind of damaged save: a name for the trace and the exact bytes written as the save file.
struct Damage {
    const char* name;
    std::string bytes;
};

const std::vector<Damage>& damages() {
    // The binary case gives its length because it contains a zero byte, which the constructor from
    // a bare character pointer would stop at.
    static const std::vector<Damage> all = {
        {"cut short", "{\n  \"mv1_9_locked\": tr"},
        {"binary junk", std::string("\x00\x01\xff junk", 8)},
        {"a JSON array", "[\"mv1_9_locked\"]"},
        {"a JSON string", "\"mv1_9_locked\""},
        {"empty", ""},
        {"broken UTF-8", "{\"caf\xe9\": true}"},
        {"two objects", "{} {}"},
    };
    return all;
}

// For each damage the readable backup alone supplies the values; once the backup is removed too,
// the store starts empty.
TEST_F(ProgressTest, UnreadableSaveFallsBackToTheBackup) {
    const Values in_backup = {{"mv1_2_locked", true}, {"lastLevelUnlocked", "mv1_2"}};
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_text(save(), damage.bytes);
        write_values(backup(), in_backup);
        EXPECT_EQ(GameProgress(folder).values, in_backup);

        fs::remove(backup());
        EXPECT_TRUE(GameProgress(folder).values.empty()) << "neither readable: start over";
    }
    // A folder where the save should be is unreadable too.
    fs::remove_all(folder);
    // A directory at the save file's path cannot be read as a save, so the backup is used again.
    fs::create_directories(save());
    write_values(backup(), in_backup);
    EXPECT_EQ(GameProgress(folder).values, in_backup);
}

TEST_F(ProgressTest, ASaveNestedThousandsDeepCountsAsUnreadable) {
    // Copying and writing back such a save used to exhaust the stack at load and every write.
    fs::create_directories(folder);
    // A value nested one hundred thousand arrays deep; the whole save counts as unreadable, so its
    // mv1_3 is ignored and the backup's mv1_2 is loaded.
    write_text(save(), R"({"lastPLaylist": "mv1_3", "junk": )" + std::string(100000, '[') +
                           std::string(100000, ']') + "}");
    write_values(backup(), {{"lastPLaylist", "mv1_2"}});
    GameProgress progress(folder);
    EXPECT_EQ(progress.get_last_playlist(), "mv1_2");
    progress.save_last_playlist("mv1_4");
    // The write carries only what was loaded: neither the deep "junk" value nor the damaged file's
    // playlist reaches the new save.
    EXPECT_EQ(parse_file(save()), (Values{{"lastPLaylist", "mv1_4"}}));
}

// The next write after a damaged save keeps the readable backup instead of copying the damaged
// file over it, so a second accident still finds the player's progress.
TEST_F(ProgressTest, WriteAfterDamagedSaveKeepsTheReadableBackup) {
    const Values in_backup = {{"mv1_2_locked", true}, {"lastLevelUnlocked", "mv1_2"}};
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_text(save(), damage.bytes);
        write_values(backup(), in_backup);
        // The backup's bytes are kept to check that this write leaves the backup file exactly as
        // it was instead of copying the damaged save over it.
        const std::string backup_bytes = read_text(backup());

        GameProgress progress(folder);
        progress.player_did_complete_level("mv1_2");
        const Values everything = with(in_backup, {{"mv1_2_completed", true}});
        EXPECT_EQ(parse_file(save()), everything);
        EXPECT_EQ(read_text(backup()), backup_bytes);

        // A second accident to the save still leaves the backup to read.
        write_text(save(), damage.bytes);
        EXPECT_EQ(GameProgress(folder).values, in_backup);
    }
}

// Each write moves the save it replaces into the backup, byte for byte, and leaves no temporary
// file behind.
TEST_F(ProgressTest, EachWriteKeepsThePreviousGenerationAsBackup) {
    GameProgress progress(folder);
    progress.player_did_unlock_level("mv1_2");
    const std::string first = read_text(save());
    progress.player_did_unlock_level("mv1_3");
    EXPECT_EQ(read_text(backup()), first);
    const std::string second = read_text(save());
    progress.player_did_complete_level("mv1_3");
    EXPECT_EQ(read_text(backup()), second);
    EXPECT_FALSE(fs::exists(temporary()));
}

// `ours` loaded before `theirs` wrote, so its next write must read the file again and merge: their
// dilemma key is kept and adopted into memory, while the shared lastPLaylist takes our value.
TEST_F(ProgressTest, KeysWrittenByAnotherProcessSurviveOurNextWrite) {
    GameProgress ours(folder);
    ours.player_did_unlock_level("mv1_2");

    GameProgress theirs(folder);
    theirs.save_dilemma_status(true, "dilemma_2");
    theirs.save_last_playlist("mv1_7");

    ours.save_last_playlist("mv1_2");
    const Values on_disk = *parse_file(save());
    EXPECT_EQ(on_disk.at("dilemma_2"), json(true)) << "their key survives";
    EXPECT_EQ(on_disk.at("mv1_2_locked"), json(true));
    EXPECT_EQ(on_disk.at("lastPLaylist"), json("mv1_2")) << "a shared key: the last writer wins";
    EXPECT_TRUE(ours.get_dilemma_status("dilemma_2")) << "adopted into memory too";

    // A key added to the file by hand after the load survives as well.
    Values edited = on_disk;
    edited["narration_7"] = true;
    write_values(save(), edited);
    ours.player_did_complete_level("mv1_2");
    EXPECT_EQ(parse_file(save())->count("narration_7"), 1u);
}

// A write stopped after any step, with or without the file being written torn in half, must
// leave a store that loads either the new generation or the one before it, and that writes
// normally afterwards.
TEST_F(ProgressTest, WriteKilledAfterAnyStepLosesAtMostTheNewChange) {
    // A starting state of the folder: each file is absent when nullopt; save_readable says whether
    // the starting save parses, which decides whether the write reaches its backup steps.
    struct Start {
        const char* name;
        std::optional<std::string> save;
        std::optional<std::string> backup;
        std::optional<std::string> temporary;
        bool save_readable;
    };
    const std::string older = progress_file_text(
        {{"mv1_2_locked", true}, {"lastLevelUnlocked", "mv1_2"}, {"dilemma_1", true}});
    const std::string newer = progress_file_text({{"mv1_2_locked", true},
                                                  {"mv1_3_locked", true},
                                                  {"lastLevelUnlocked", "mv1_3"},
                                                  {"dilemma_1", false}});
    const std::vector<Start> starts = {
        {"first write, no folder", std::nullopt, std::nullopt, std::nullopt, false},
        {"save only", newer, std::nullopt, std::nullopt, true},
        {"save and backup", newer, older, std::nullopt, true},
        {"damaged save, readable backup", "{\"mv1_2", older, std::nullopt, false},
        {"stale temporary file", newer, older, "{\"half", true},
    };
    const std::vector<bool> tears = {false, true};

    for (const Start& start : starts) {
        for (int k = 0; k < SAVE_STEP_COUNT; ++k) {
            const auto stop_after = static_cast<SaveStep>(k);
            for (const bool tear : tears) {
                // Only the steps that have just written a file can be torn; tearing truncates that
                // file to half its size before the simulated kill.
                const bool writes_a_file = stop_after == SaveStep::TemporaryWritten ||
                                           stop_after == SaveStep::BackupWritten;
                if (tear && !writes_a_file) continue;
                SCOPED_TRACE(std::string(start.name) + ", killed after step " + std::to_string(k) +
                             (tear ? ", torn" : ""));
                fs::remove_all(root / "config");
                if (start.save || start.backup || start.temporary) fs::create_directories(folder);
                if (start.save) write_text(save(), *start.save);
                if (start.backup) write_text(backup(), *start.backup);
                if (start.temporary) write_text(temporary(), *start.temporary);

                // `previous` is what loads before the write and `next` what the write should
                // produce: unlocking mv1_9 for the first time adds mv1_9_locked and moves
                // lastLevelUnlocked to it.
                const Values previous = GameProgress(folder).values;
                const Values next =
                    with(previous, {{"mv1_9_locked", true}, {"lastLevelUnlocked", "mv1_9"}});

                bool killed = false;
                {
                    GameProgress progress(folder);
                    // The hook ends the write after the chosen step; Killed is no std::exception,
                    // so it leaves the write and is caught here.
                    progress.after_step = [&](SaveStep step) {
                        if (step != stop_after) return;
                        if (tear) {
                            const fs::path torn =
                                step == SaveStep::TemporaryWritten ? temporary() : backup();
                            fs::resize_file(torn, fs::file_size(torn) / 2);
                        }
                        throw Killed{};
                    };
                    try {
                        progress.player_did_unlock_level("mv1_9");
                    } catch (const Killed&) {
                        killed = true;
                    }
                }
                // When the starting save is unreadable the write never reaches the backup steps,
                // since it keeps the readable backup, so stopping after them never fires; for
                // example "damaged save, readable backup" stopped after BackupWritten expects
                // killed to be false.
                const bool is_backup_step =
                    stop_after == SaveStep::BackupWritten || stop_after == SaveStep::BackupSynced;
                EXPECT_EQ(killed, start.save_readable || !is_backup_step)
                    << "every step of the write was reached";

                // Whatever step was interrupted, and torn or not, a load must give exactly one of
                // the two whole generations.
                const Values found = GameProgress(folder).values;
                EXPECT_TRUE(found == previous || found == next)
                    << "found " << json(found) << "\nprevious " << json(previous) << "\nnext "
                    << json(next);

                // The store recovers: the next write succeeds and keeps everything found.
                GameProgress(folder).save_skippable_sound("after");
                // The next write, on a fresh load, succeeds and keeps everything that was found,
                // plus the new "after" key.
                EXPECT_EQ(GameProgress(folder).values, with(found, {{"after", true}}));
                EXPECT_TRUE(parse_file(save()).has_value());
            }
        }
    }
}

TEST_F(ProgressTest, FailedWriteLeavesFilesAndMemoryAsTheyWere) {
    // The operating system refusing each step in turn (disk full, say).
    for (int k = 0; k <= static_cast<int>(SaveStep::BackupSynced); ++k) {
        // Each step up to BackupSynced throws ENOSPC in turn; the write must swallow it, leave the
        // save's bytes as they were and the backup readable.
        const auto failing = static_cast<SaveStep>(k);
        SCOPED_TRACE("failing after step " + std::to_string(k));
        fs::remove_all(folder);
        GameProgress progress(folder);
        progress.player_did_unlock_level("mv1_2");
        progress.player_did_unlock_level("mv1_3");
        const Values memory_before = progress.values;
        // Written meanwhile by another copy of the program.
        write_values(save(), with(memory_before, {{"theirs", true}}));
        const std::string disk_before = read_text(save());

        progress.after_step = [&](SaveStep step) {
            if (step == failing) throw std::system_error(ENOSPC, std::generic_category(), "full");
        };
        EXPECT_NO_THROW(progress.player_did_complete_level("mv1_3"));
        EXPECT_EQ(read_text(save()), disk_before);
        EXPECT_TRUE(parse_file(backup()).has_value());
        // The failed write leaves the change in memory but adopts nothing from disk, so the other
        // copy's "theirs" key is not in memory yet.
        EXPECT_EQ(progress.values, with(memory_before, {{"mv1_3_completed", true}}))
            << "the change stays in memory; nothing else moves";

        progress.after_step = nullptr;
        // With the hook cleared the next write succeeds and carries the earlier failed change as
        // well as the other copy's key.
        progress.save_last_playlist("mv1_3");
        EXPECT_EQ(parse_file(save()),
                  with(memory_before,
                       {{"theirs", true}, {"mv1_3_completed", true}, {"lastPLaylist", "mv1_3"}}));
    }
}

TEST_F(ProgressTest, RealFileSystemRefusalsAreSilentAndRetried) {
    struct Refusal {
        const char* name;
        void (*block)(const fs::path& folder);
        void (*unblock)(const fs::path& folder);
    };
    // Each case makes the file system refuse a real step by putting a file or a folder where the
    // other kind is needed; unblock removes it again.
    const std::vector<Refusal> refusals = {
        {"folder is a file",
         [](const fs::path& f) {
             fs::remove_all(f);
             write_text(f, "not a folder");
         },
         [](const fs::path& f) { fs::remove(f); }},
        {"temporary name is a folder",
         [](const fs::path& f) { fs::create_directories(f / "progress.json.tmp" / "x"); },
         [](const fs::path& f) { fs::remove_all(f / "progress.json.tmp"); }},
        {"backup name is a folder",
         [](const fs::path& f) { fs::create_directories(f / "progress.json.bak" / "x"); },
         [](const fs::path& f) { fs::remove_all(f / "progress.json.bak"); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        fs::remove_all(folder);
        GameProgress progress(folder);
        progress.player_did_unlock_level("mv1_2");
        const std::string before = read_text(save());

        refusal.block(folder);
        EXPECT_NO_THROW(progress.player_did_unlock_level("mv1_3"));
        EXPECT_TRUE(progress.is_level_unlocked("mv1_3"));
        // When the folder itself was replaced by a file there is no save to read, so the save is
        // compared only while the folder is still a directory.
        if (fs::is_directory(folder)) {
            EXPECT_EQ(read_text(save()), before);
        }

        refusal.unblock(folder);
        // After the obstacle is gone this write also stores the change that was refused,
        // mv1_3_locked.
        progress.player_did_complete_level("mv1_3");
        const Values written = GameProgress(folder).values;
        EXPECT_EQ(written.count("mv1_3_locked"), 1u) << "the refused change is written later";
        EXPECT_EQ(written.count("mv1_3_completed"), 1u);
    }
}

// A Killed thrown after the temporary file is written passes out of the call, unlike the system
// errors above, and the save still holds the previous generation because it is only replaced,
// never written in place.
TEST_F(ProgressTest, KilledStepPassesThroughAndLeavesNoHalfSave) {
    GameProgress progress(folder);
    progress.player_did_unlock_level("mv1_2");
    const std::string before = read_text(save());
    progress.after_step = [](SaveStep step) {
        if (step == SaveStep::TemporaryWritten) throw Killed{};
    };
    EXPECT_THROW(progress.player_did_unlock_level("mv1_3"), Killed);
    EXPECT_EQ(read_text(save()), before) << "the save is never written in place";
}

TEST_F(ProgressTest, DescribesItselfForDiagnostics) {
    GameProgress progress(folder);
    progress.player_did_unlock_level("mv1_2");
    std::ostringstream text;
    text << progress;
    // Two keys here: mv1_2_locked and lastLevelUnlocked, both set by the single unlock.
    EXPECT_EQ(text.str(), "<GameProgress 2 keys at '" + save().string() + "'>");
}

// A save named "other.json" gets "other.json.bak" and "other.json.tmp"; the second write is what
// creates the backup.
TEST_F(ProgressTest, AnotherFileNameKeepsItsOwnBackupAndTemporaryNames) {
    GameProgress progress(folder, "other.json");
    progress.save_skippable_sound("a");
    progress.save_skippable_sound("b");
    EXPECT_TRUE(fs::exists(folder / "other.json"));
    EXPECT_TRUE(fs::exists(folder / "other.json.bak"));
    EXPECT_EQ(progress.backup_path(), folder / "other.json.bak");
    EXPECT_EQ(progress.temporary_path(), folder / "other.json.tmp");
}

}  // namespace
}  // namespace moravel
