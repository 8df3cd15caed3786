// The player's saved progress: a flat map of keys to JSON values, kept in memory and rewritten
// to progress.json after every change. One store per run, owned by the program's entry and lent
// to everyone else; the store owns its three files (the save, ".bak" and ".tmp" beside it).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace moravel {

// Key names are the save format; old saves are read by exactly these spellings.
inline constexpr std::string_view LAST_UNLOCKED_KEY = "lastLevelUnlocked";
inline constexpr std::string_view LAST_PLAYLIST_KEY = "lastPLaylist";
inline constexpr std::string_view COMPLETED_SUFFIX = "_completed";
// True under "<stem>_locked" means the level is *unlocked*.
inline constexpr std::string_view UNLOCKED_SUFFIX = "_locked";
inline constexpr std::string_view FIRST_LEVEL = "mv1_1";
inline constexpr std::string_view PROGRESS_FILE_NAME = "progress.json";
inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
inline constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// The steps of one write, in the order they complete. A process killed after any of them
// leaves a readable save, or a readable backup holding at least the previous generation.
enum class SaveStep {
    FolderCreated,     // the save's folder exists
    SaveRead,          // the save on disk was read and adopted
    TemporaryWritten,  // the new generation is in the temporary file, not yet forced to disk
    TemporarySynced,   // ... and forced to disk and closed
    BackupWritten,     // the previous generation is in the backup, not yet forced to disk
    BackupSynced,      // ... and forced to disk and closed
    SaveReplaced,      // the temporary file was renamed over the save
    FolderSynced,      // the rename was forced to disk
};
inline constexpr int SAVE_STEP_COUNT = 8;

class GameProgress {
  public:
    using Values = nlohmann::json::object_t;

    // The save is `file_name` in `folder` (normally the config folder); nothing is written
    // until the first change. Loads at once.
    explicit GameProgress(std::filesystem::path folder,
                          std::string_view file_name = PROGRESS_FILE_NAME);
    GameProgress(const GameProgress&) = delete;
    GameProgress& operator=(const GameProgress&) = delete;

    // Replaces `values` by the save, or by the backup when the save is unreadable; a readable
    // save also gets back the keys only the backup still holds.
    GameProgress& load();
    // Writes `values` (plus any key another writer put on disk) through the temporary file.
    // Operating-system failures end it (told to `on_write_failed` only); `values` stays as it
    // was and the next change tries again.
    void synchronize();

    void player_did_complete_level(std::string_view stem);
    bool is_level_completed(std::string_view stem) const;
    // Records `stem` as how far the player has got only the first time it is unlocked.
    void player_did_unlock_level(std::string_view stem);
    bool is_level_unlocked(std::string_view stem) const;
    // The stored last unlocked level when it is non-empty text, else FIRST_LEVEL.
    std::string last_unlocked_level() const;
    void save_last_playlist(std::string_view stem);
    std::string get_last_playlist() const;
    // An empty name is ignored and writes nothing.
    void save_skippable_sound(std::string_view name);
    bool can_skip_sound(std::string_view name) const;
    void save_dilemma_status(bool carried, std::string_view dilemma_id);
    bool get_dilemma_status(std::string_view dilemma_id) const;

    // Whether `key` is present and its value counts as true: true, a non-empty string or a
    // non-zero number.
    bool holds_true(std::string_view key) const;

    std::filesystem::path backup_path() const;
    std::filesystem::path temporary_path() const;
    // "<GameProgress N keys at 'path'>", for diagnostics.
    std::string to_string() const;

    Values values;
    std::filesystem::path path;
    // Called after each step of a write; crash tests throw from it to stop a write part-way,
    // as a killed process would. Whatever it throws passes through `synchronize`.
    std::function<void(SaveStep)> after_step;
    // Told of every write the operating system refused, with its short reason ("No space left
    // on device"), so that the player can be told.
    std::function<void(const std::string& reason)> on_write_failed;

  private:
    void set_and_write(std::string key, nlohmann::json value);
    void write_generation();
    void reached(SaveStep step);
};

// The exact bytes of a save holding `values`: 2-space indentation, keys sorted by code point,
// non-ASCII as \u escapes, no final newline.
std::string progress_file_text(const GameProgress::Values& values);

std::ostream& operator<<(std::ostream& out, const GameProgress& progress);

}  // namespace moravel
