// The player's JSON files in the config folder (keys.json, controller.json, settings.json,
// audio.json): where each one lives, how it is read, and how it is written. The rules are the
// same for all of them: a missing, unreadable or malformed file gives the caller's defaults and
// a broken file stays on disk for the player to mend; a write goes to a temporary file beside
// the target, is flushed and renamed over it, so no reader ever sees half a file; a file that
// cannot be written is reported by the return value and the callers go on with what they hold.
// Nothing here throws for a file's sake. The files belong to the player.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace moravel {

// What reading a config file found.
enum class ConfigStatus {
    READ,        // parsed; `value` holds it (any JSON kind: the caller checks for an object)
    MISSING,     // no file at the path
    UNREADABLE,  // the file exists but could not be opened or read
    MALFORMED,   // read, but not JSON
};

struct ConfigRead {
    ConfigStatus status = ConfigStatus::MISSING;
    nlohmann::json value;  // null unless READ
    std::string reason;    // for UNREADABLE and MALFORMED: what went wrong, for diagnostics

    bool read() const { return status == ConfigStatus::READ; }
    // READ and a JSON object: the only shape any config file has.
    bool object() const { return read() && value.is_object(); }
};

// Told why a file could not be read or written ("cannot write /x/keys.json: Permission denied"),
// for diagnostics only: the player is never told.
using ConfigNote = std::function<void(const std::string& text)>;

// The config folder under the writable root, created when it can be. Never throws: when it
// cannot be made (a file standing in its place), it still names where it would be, and the
// player's files then cannot be written, which the writers report.
std::filesystem::path config_folder();

// `name` in the config folder under the writable root. The folder is created when it can be;
// when it cannot, the path still names where the file would be (reads then find it missing and
// writes fail quietly).
std::filesystem::path config_file_path(std::string_view name);

// Reads and parses the file. An unreadable or malformed file is also told to `note`.
ConfigRead read_config_file(const std::filesystem::path& file, const ConfigNote& note = {});

// The text a config file holds: two-space indentation, non-ASCII escaped, no final line ending.
// Members come out in the JSON value's own order (sorted for nlohmann::json, insertion order for
// nlohmann::ordered_json).
std::string config_text(const nlohmann::json& value);
std::string config_text(const nlohmann::ordered_json& value);

// Writes `text` atomically: a temporary file beside the target, flushed, then renamed over it.
// Creates the file's folder when it is missing. Returns false (and leaves the old file as it
// was, with no temporary left behind, and errno holding the cause) when any step fails, and
// tells `note` which step.
bool write_config_file(const std::filesystem::path& file, std::string_view text,
                       const ConfigNote& note = {});

}  // namespace moravel
