// The rules the two binding files (config/keys.json, config/controller.json) share: how a file
// of a given version is read over a set of defaults, how one is written, and the small list
// operations on a bindings table (actions in table order, each with its names, lower case).
// Reading and the atomic write go through util/config_file; the tables belong to the callers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/keymap.h"
#include "util/config_file.h"

namespace moravel {

struct BindingFileRead {
    Bindings bindings;
    bool was_reset = false;
};

// Reads a binding file over `defaults`. A missing file gives the defaults, written out when
// `write_default`; an unreadable or malformed file, or one whose top level is not an object,
// gives the defaults and stays on disk untouched; a "_version" other than `version` (missing,
// empty or not a number counting as other) gives the defaults, written over the file, with
// `was_reset` set. Otherwise every member whose value is an array replaces that action's names
// (as text, lower-cased); identifiers outside the table are appended. Write failures are ignored;
// failed reads and writes are told to `note`, for diagnostics.
BindingFileRead read_binding_file(const std::filesystem::path& file, int version,
                                  const Bindings& defaults, bool write_default,
                                  const ConfigNote& note = {});

// The file's text: "_version" and every action, members sorted, two-space indentation, ASCII
// only, no final line ending.
std::string binding_file_text(const Bindings& bindings, int version);

// Writes the file atomically; throws std::system_error (the cause, naming `what` and the file)
// on failure.
void write_binding_file(const std::filesystem::path& file, const Bindings& bindings, int version,
                        std::string_view what, const ConfigNote& note = {});

// Runs `save` for bindings the player changed, which hold for the run whether or not they reach
// the disk: nothing when the save worked, else the system's reason for the player to hear (empty
// text when the failure gives none).
std::optional<std::string> save_bindings_quietly(const std::function<void()>& save);

// The actions whose list holds `name` (compared without regard to case), in table order. This is
// where a file's identifiers meet the vocabulary: one outside it brings no action.
std::vector<Action> actions_bound_to(const Bindings& bindings, std::string_view name);
// A copy of the action's names; empty for an action the table lacks.
std::vector<std::string> names_bound_to(const Bindings& bindings, std::string_view action);
// Replaces the action's names with `names` lower-cased; an action the table lacks is appended.
void bind_names(Bindings& bindings, std::string_view action, const std::vector<std::string>& names);

}  // namespace moravel
