#include "save/progress.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>

#include "save/progress_files.h"
#include "util/host.h"
#include "util/paths.h"
#include "util/text.h"

namespace moravel {

namespace fs = std::filesystem;
using namespace progress_files;

[[noreturn]] void progress_files::fail(const char* what, const fs::path& file) {
    throw std::system_error(errno, std::generic_category(),
                            std::string(what) + " '" + file.string() + "'");
}

namespace {

// Owns one descriptor; the destructor closes quietly, as the system does for a killed process.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~FileHandle() {
        if (fd_ >= 0) close_file(fd_);
    }
    int fd() const { return fd_; }
    // Some file systems report a failed write-back only at close.
    void close_checked(const fs::path& file) {
        const int fd = std::exchange(fd_, -1);
        if (close_file(fd) != 0) fail("cannot close", file);
    }

  private:
    int fd_;
};

// One file as read from disk; `map` is set only when the file counts as readable.
struct StoredFile {
    std::string bytes;
    std::optional<GameProgress::Values> map;
};

std::optional<std::string> read_bytes(const fs::path& file) {
    FileHandle handle(open_file(file, O_RDONLY));
    struct stat info {};
    if (handle.fd() < 0 || ::fstat(handle.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[8192];
    for (;;) {
        const long got = read_some(handle.fd(), chunk, sizeof chunk);
        if (got == 0) return bytes;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// Missing, unreadable, broken or non-object files all count as unreadable, never as errors:
// the caller falls back to the other file or to empty progress.
StoredFile read_stored(const fs::path& file) {
    StoredFile stored;
    std::optional<std::string> bytes = read_bytes(file);
    if (!bytes) return stored;
    stored.bytes = std::move(*bytes);
    // Keeping, copying or writing back a save nested thousands deep would exhaust the stack.
    if (json_nested_deeper_than(stored.bytes)) return stored;
    nlohmann::json parsed = nlohmann::json::parse(stored.bytes, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        stored.map = std::move(parsed.get_ref<GameProgress::Values&>());
    }
    return stored;
}

// Keys already held keep their value; nothing is ever removed.
void adopt(GameProgress::Values& into, const GameProgress::Values& stored) {
    for (const auto& [key, value] : stored) into.emplace(key, value);
}

FileHandle create_file(const fs::path& file) {
    FileHandle handle(open_file(file, O_WRONLY | O_CREAT | O_TRUNC));
    if (handle.fd() < 0) fail("cannot create", file);
    return handle;
}

void write_all(const FileHandle& handle, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        const long put = write_some(handle.fd(), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", file);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void sync_and_close(FileHandle& handle, const fs::path& file) {
    if (force_to_disk(handle.fd()) != 0) fail("cannot force to disk", file);
    handle.close_checked(file);
}

bool counts_as_true(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float:
            return value.get<double>() != 0.0;
        default:
            return false;
    }
}

std::string joined(std::string_view stem, std::string_view suffix) {
    std::string key(stem);
    key += suffix;
    return key;
}

}  // namespace

std::string progress_file_text(const GameProgress::Values& values) {
    // A key with broken UTF-8 (from content, never from a file we read) is written with
    // replacement characters rather than costing the player the whole save.
    return nlohmann::json(values).dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

GameProgress::GameProgress(std::filesystem::path folder, std::string_view file_name)
    : path(std::move(folder) / std::string(file_name)) {
    load();
}

std::filesystem::path GameProgress::backup_path() const {
    return std::filesystem::path(path.string() + std::string(BACKUP_SUFFIX));
}

std::filesystem::path GameProgress::temporary_path() const {
    return std::filesystem::path(path.string() + std::string(TEMPORARY_SUFFIX));
}

GameProgress& GameProgress::load() {
    StoredFile save = read_stored(path);
    StoredFile backup = read_stored(backup_path());
    if (save.map) {
        values = std::move(*save.map);
        // Keys a damaged or older save lost come back from the backup.
        if (backup.map) adopt(values, *backup.map);
    } else if (backup.map) {
        values = std::move(*backup.map);
    } else {
        values.clear();
    }
    return *this;
}

void GameProgress::synchronize() {
    try {
        write_generation();
    } catch (const std::system_error& failure) {
        // A save that cannot be written must not stop the game: the previous files are
        // intact and the next change writes everything again.
        if (on_write_failed) on_write_failed(failure.code().message());
    }
}

void GameProgress::reached(SaveStep step) {
    if (after_step) after_step(step);
}

void GameProgress::write_generation() {
    const fs::path folder = path.parent_path();
    const bool folder_is_new = !folder.empty() && fs::create_directories(folder);
    reached(SaveStep::FolderCreated);

    // Another copy of the program (or an older run) may have added keys since we loaded.
    StoredFile on_disk = read_stored(path);
    Values merged = values;
    if (on_disk.map) adopt(merged, *on_disk.map);
    reached(SaveStep::SaveRead);

    FileHandle temporary = create_file(temporary_path());
    write_all(temporary, progress_file_text(merged), temporary_path());
    reached(SaveStep::TemporaryWritten);
    sync_and_close(temporary, temporary_path());
    reached(SaveStep::TemporarySynced);

    // Only a readable save becomes the backup. Copying a damaged save over a readable backup
    // would leave nothing to recover from if this write were cut short before the rename.
    if (on_disk.map) {
        FileHandle backup = create_file(backup_path());
        write_all(backup, on_disk.bytes, backup_path());
        reached(SaveStep::BackupWritten);
        sync_and_close(backup, backup_path());
        reached(SaveStep::BackupSynced);
    }

    if (replace_file(temporary_path(), path) != 0) fail("cannot replace", path);
    values = std::move(merged);
    reached(SaveStep::SaveReplaced);

    sync_folder(folder);
    if (folder_is_new) sync_folder(folder.parent_path());
    reached(SaveStep::FolderSynced);
}

void GameProgress::set_and_write(std::string key, nlohmann::json value) {
    values[std::move(key)] = std::move(value);
    synchronize();
}

bool GameProgress::holds_true(std::string_view key) const {
    const auto found = values.find(key);
    return found != values.end() && counts_as_true(found->second);
}

void GameProgress::player_did_complete_level(std::string_view stem) {
    set_and_write(joined(stem, COMPLETED_SUFFIX), true);
}

bool GameProgress::is_level_completed(std::string_view stem) const {
    return holds_true(joined(stem, COMPLETED_SUFFIX));
}

void GameProgress::player_did_unlock_level(std::string_view stem) {
    std::string key = joined(stem, UNLOCKED_SUFFIX);
    if (!holds_true(key)) values[std::string(LAST_UNLOCKED_KEY)] = std::string(stem);
    set_and_write(std::move(key), true);
}

bool GameProgress::is_level_unlocked(std::string_view stem) const {
    return holds_true(joined(stem, UNLOCKED_SUFFIX));
}

std::string GameProgress::last_unlocked_level() const {
    const auto found = values.find(LAST_UNLOCKED_KEY);
    if (found != values.end() && found->second.is_string()) {
        const auto& stem = found->second.get_ref<const std::string&>();
        if (is_level_stem(stem)) return stem;
    }
    return std::string(FIRST_LEVEL);
}

void GameProgress::save_last_playlist(std::string_view stem) {
    set_and_write(std::string(LAST_PLAYLIST_KEY), std::string(stem));
}

std::string GameProgress::get_last_playlist() const {
    const auto found = values.find(LAST_PLAYLIST_KEY);
    if (found != values.end() && found->second.is_string()) {
        const auto& stem = found->second.get_ref<const std::string&>();
        if (is_level_stem(stem)) return stem;
    }
    return {};
}

void GameProgress::save_skippable_sound(std::string_view name) {
    if (name.empty()) return;
    set_and_write(std::string(name), true);
}

bool GameProgress::can_skip_sound(std::string_view name) const {
    return holds_true(name);
}

void GameProgress::save_dilemma_status(bool carried, std::string_view dilemma_id) {
    set_and_write(std::string(dilemma_id), carried);
}

bool GameProgress::get_dilemma_status(std::string_view dilemma_id) const {
    return holds_true(dilemma_id);
}

std::string GameProgress::to_string() const {
    return "<GameProgress " + std::to_string(values.size()) + " keys at '" + path.string() + "'>";
}

std::ostream& operator<<(std::ostream& out, const GameProgress& progress) {
    return out << progress.to_string();
}

}  // namespace moravel
