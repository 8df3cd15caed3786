// Where the program's files are: the data that ships with it (resource root: the OpenAL Soft
// library, the HRTF data set, the game data tree) and where it writes (writable root: config
// folder, crash log; the generated OpenAL Soft configuration in the system's temporary folder).
// Paths owns nothing on disk; it only creates the folders its answers promise (config_dir,
// config_path's folder). One process-wide Paths answers the free functions below.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/host.h"

namespace moravel {

// Everything the path rules depend on, so that any platform's answers can be computed anywhere.
struct PathSetup {
    Platform platform = HOST_PLATFORM;
    bool frozen = FROZEN;
    std::filesystem::path resource_root;
    std::filesystem::path executable_dir;
    std::filesystem::path temp_dir;
    std::optional<std::string> home_env;        // HOME
    std::optional<std::string> local_app_data;  // LOCALAPPDATA
    std::optional<std::string> xdg_data_home;   // XDG_DATA_HOME
    std::filesystem::path account_home;         // the home folder when HOME is unset or empty
    std::vector<std::filesystem::path> system_library_dirs;
    // A system-wide install: the data lies in a folder of its own (`shared_data_folder`), away
    // from the programs, and the player's files always go to the user's data folder.
    bool shared_install = false;
    // Where the player's files go instead of the usual writable root: a simulator run or a
    // test keeps its files in a folder of its own.
    std::optional<std::filesystem::path> writable_root_override;

    // This process: the executable, the environment and the system's temporary folder now.
    static PathSetup current();
};

// The file that an installed folder carries beside its executables: a program started from a
// folder holding it is the packaged program, whatever build it came from. The development build
// and its tree never hold one.
inline constexpr std::string_view PACKAGED_MARKER = "moravel.packaged";
bool is_packaged_folder(const std::filesystem::path& executable_dir);

// A distribution package installs the programs in PREFIX/games and their data, with the marker,
// in PREFIX/share/games/moravel. For a program in such a `games` folder: that data folder when it
// carries the marker; otherwise nothing. Found relative to the programs, so that any prefix works
// and the same build serves the tree, the self-contained folder and the package.
std::optional<std::filesystem::path> shared_data_folder(
    const std::filesystem::path& executable_dir);

// Joins `base` with each piece in turn.
template <typename... Pieces>
std::filesystem::path join_path(std::filesystem::path base, const Pieces&... pieces) {
    (base /= ... /= std::filesystem::path(pieces));
    return base;
}

// The write probe: creates, closes and deletes `.moravel_write_test` in `folder`. Any failure
// means not writable; permission bits alone are never trusted.
bool folder_is_writable(const std::filesystem::path& folder);

// True when `folder` is `ancestor` or lies below it, compared with symbolic links resolved and in
// comparable_path's form (case, 8.3 names on Windows); false when they cannot be (other drives).
bool is_same_or_below(const std::filesystem::path& folder, const std::filesystem::path& ancestor);

class Paths {
  public:
    explicit Paths(PathSetup setup);

    const PathSetup& setup() const { return setup_; }

    std::filesystem::path resource_root() const { return setup_.resource_root; }
    template <typename... Pieces>
    std::filesystem::path resource(const Pieces&... pieces) const {
        return join_path(setup_.resource_root, pieces...);
    }
    // The first call decides, and the answer holds for the run, so the player's files never
    // split between two places.
    std::filesystem::path writable_root() const;
    bool running_from_throwaway() const;
    // Created with its parents; a failure to create it throws std::filesystem::filesystem_error.
    std::filesystem::path config_dir() const;
    // `alsoft-PID.ini` (PID: this process's id) in the folder `moravel` of the temporary folder,
    // or directly in the temporary folder when that subfolder cannot be created.
    std::filesystem::path config_path() const;
    std::filesystem::path openal_dll() const;
    std::filesystem::path hrtf_dir() const;
    // The player's own HRTF data sets (moravel-hrtf writes there, OpenAL Soft searches there):
    // `hrtf` in the user's data folder, the same on every kind of install so that a set made
    // once serves every build; under the overriding writable root when a run has one. Not
    // created here.
    std::filesystem::path player_hrtf_dir() const;
    // The program's translations, `<language>/LC_MESSAGES/moravel.mo`: beside the HRTF data.
    std::filesystem::path locale_dir() const;
    // The game data's own translations (level titles, hub-list names) and spoken narration, one
    // folder per language: `locale` in the game data (a run given another game data tree uses
    // that tree's).
    std::filesystem::path game_locale_dir() const;
    // The game data tree (`Exports`, `meta`, the audio folders): `gamedata` under the resource
    // root when it holds the level exports, else the bundled game's folder under it.
    std::filesystem::path game_data_dir() const;
    template <typename... Pieces>
    std::filesystem::path game_audio(const Pieces&... pieces) const {
        return game_audio_file(join_path(std::filesystem::path(), pieces...));
    }
    std::filesystem::path game_audio_file(const std::filesystem::path& relative) const;

  private:
    std::filesystem::path home_folder() const;
    // A folder the build makes (`hrtf`, `locale`): in the resource root, else in its `build`,
    // else beside the executables of a development build kept elsewhere.
    std::filesystem::path built_folder(const std::string& name) const;
    // Where a packaged program that cannot keep its files beside itself keeps them.
    std::filesystem::path fallback_root() const;

    PathSetup setup_;
    mutable std::optional<bool> throwaway_;
};

// Whether `name` can name a level: a file stem in the exports folder and nothing else. A name
// with a path separator ("/" or "\\"), a drive colon or ".." in it is no level at all, wherever
// it comes from (the command line, the hub list, a trigger statement, a saved progress file).
bool is_level_stem(std::string_view name);

// The process-wide answers, built from PathSetup::current() on first use.
const Paths& paths();
// Redirects (or, with nothing, restores) the process-wide writable root, so that the config
// folder, progress and crash log of this run live there.
void set_writable_root(std::optional<std::filesystem::path> root);

// True for the packaged program (built as such, or started from an installed folder).
inline bool frozen() {
    return paths().setup().frozen;
}
inline std::filesystem::path resource_root() {
    return paths().resource_root();
}
template <typename... Pieces>
std::filesystem::path resource(const Pieces&... pieces) {
    return paths().resource(pieces...);
}
inline std::filesystem::path writable_root() {
    return paths().writable_root();
}
inline bool running_from_throwaway() {
    return paths().running_from_throwaway();
}
inline std::filesystem::path config_dir() {
    return paths().config_dir();
}
inline std::filesystem::path config_path() {
    return paths().config_path();
}
inline std::filesystem::path openal_dll() {
    return paths().openal_dll();
}
inline std::filesystem::path hrtf_dir() {
    return paths().hrtf_dir();
}
inline std::filesystem::path player_hrtf_dir() {
    return paths().player_hrtf_dir();
}
inline std::filesystem::path game_data_dir() {
    return paths().game_data_dir();
}
template <typename... Pieces>
std::filesystem::path game_audio(const Pieces&... pieces) {
    return paths().game_audio(pieces...);
}

}  // namespace moravel
