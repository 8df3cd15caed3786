#include "util/paths.h"

#include <cstdio>
#include <system_error>

#include "util/path_compare.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

bool exists_quietly(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool is_folder_quietly(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

bool non_empty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

PathSetup PathSetup::current() {
    PathSetup setup;
    fs::path executable = executable_path();
    std::error_code error;
    setup.executable_dir = executable.empty() ? fs::current_path(error) : executable.parent_path();
    setup.frozen = FROZEN || is_packaged_folder(setup.executable_dir);
    setup.resource_root = setup.executable_dir;
    if (!setup.frozen) {
        if (auto shared = shared_data_folder(setup.executable_dir)) {
            setup.frozen = setup.shared_install = true;
            setup.resource_root = *shared;
        }
    }
#if defined(MORAVEL_SOURCE_DIR)
    if (!setup.frozen) setup.resource_root = fs::path(MORAVEL_SOURCE_DIR);
#endif
    setup.temp_dir = fs::temp_directory_path(error);
    if (error) setup.temp_dir = setup.executable_dir;
    setup.home_env = get_env("HOME");
    setup.local_app_data = get_env("LOCALAPPDATA");
    setup.xdg_data_home = get_env("XDG_DATA_HOME");
    setup.account_home = moravel::account_home();
    setup.system_library_dirs = moravel::system_library_dirs();
    return setup;
}

bool is_packaged_folder(const fs::path& executable_dir) {
    std::error_code error;
    return fs::is_regular_file(executable_dir / PACKAGED_MARKER, error);
}

std::optional<fs::path> shared_data_folder(const fs::path& executable_dir) {
    if (executable_dir.filename() != "games") return std::nullopt;
    fs::path data = executable_dir.parent_path() / "share" / "games" / "moravel";
    if (!is_packaged_folder(data)) return std::nullopt;
    return data;
}

bool folder_is_writable(const fs::path& folder) {
    const fs::path probe = folder / ".moravel_write_test";
    std::FILE* file = std::fopen(probe.string().c_str(), "wb");
    if (file == nullptr) return false;
    bool closed = std::fclose(file) == 0;
    std::error_code error;
    bool removed = fs::remove(probe, error) && !error;
    return closed && removed;
}

bool is_same_or_below(const fs::path& folder, const fs::path& ancestor) {
    const fs::path inner = comparable_path(resolved(folder));
    const fs::path outer = comparable_path(resolved(ancestor));
    if (inner.root_name() != outer.root_name()) return false;
    auto inner_part = inner.begin();
    for (const fs::path& outer_part : outer) {
        // A trailing separator shows up as an empty last element; it names no folder.
        if (outer_part.empty()) continue;
        if (inner_part == inner.end() || *inner_part != outer_part) return false;
        ++inner_part;
    }
    return true;
}

Paths::Paths(PathSetup setup) : setup_(std::move(setup)) {}

fs::path Paths::home_folder() const {
    return non_empty(setup_.home_env) ? fs::path(*setup_.home_env) : setup_.account_home;
}

fs::path Paths::writable_root() const {
    if (setup_.writable_root_override) return *setup_.writable_root_override;
    if (!setup_.frozen) return setup_.resource_root;
    if (setup_.platform == Platform::mac) {
        return home_folder() / "Library" / "Application Support" / "Moravel";
    }
    // A system folder of programs is no place for a player's files, even for a user who may write
    // there (root).
    if (setup_.shared_install || running_from_throwaway()) return fallback_root();
    return setup_.executable_dir;
}

fs::path Paths::fallback_root() const {
    if (setup_.platform == Platform::linux_desktop || setup_.platform == Platform::other) {
        // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
        if (non_empty(setup_.xdg_data_home) && fs::path(*setup_.xdg_data_home).is_absolute()) {
            return fs::path(*setup_.xdg_data_home) / "Moravel";
        }
        return home_folder() / ".local" / "share" / "Moravel";
    }
    const fs::path base =
        non_empty(setup_.local_app_data) ? fs::path(*setup_.local_app_data) : home_folder();
    return base / "Moravel";
}

bool Paths::running_from_throwaway() const {
    // An installed game keeps the player's files in the user's data folder by design: nothing is
    // lost and nothing needs saying.
    if (!setup_.frozen || setup_.shared_install) return false;
    if (!throwaway_) {
        throwaway_ = is_same_or_below(setup_.executable_dir, setup_.temp_dir) ||
                     !folder_is_writable(setup_.executable_dir);
    }
    return *throwaway_;
}

fs::path Paths::config_dir() const {
    const fs::path folder = writable_root() / "config";
    fs::create_directories(folder);
    return folder;
}

bool is_level_stem(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

fs::path Paths::config_path() const {
    // One file per process: a second copy of the game, or a simulator started meanwhile, may
    // point OpenAL Soft at another HRTF folder, and must never hand its settings to this run.
    const std::string name = "alsoft-" + std::to_string(process_id()) + ".ini";
    const fs::path folder = setup_.temp_dir / "moravel";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !is_folder_quietly(folder)) return setup_.temp_dir / name;
    return folder / name;
}

fs::path Paths::openal_dll() const {
    switch (setup_.platform) {
        case Platform::mac: {
            const fs::path first = resource("libopenal.dylib");
            return exists_quietly(first) ? first
                                         : resource("vendor", "openal-mac", "libopenal.dylib");
        }
        case Platform::windows: {
            const fs::path first = resource("soft_oal.dll");
            const fs::path second = resource("vendor", "openal", "soft_oal.dll");
            // A development build keeps the library beside its executables, as it does the
            // HRTF data set.
            const fs::path beside = setup_.executable_dir / "soft_oal.dll";
            if (!setup_.frozen && !exists_quietly(first) && !exists_quietly(second) &&
                exists_quietly(beside)) {
                return beside;
            }
            return exists_quietly(first) ? first : second;
        }
        default:
            break;
    }
    // Elsewhere the game ships no OpenAL Soft and uses the system's own copy; when none is found
    // the answer names the main library folder so that the loader's error points there.
    const std::string name(openal_library_name(setup_.platform));
    for (const fs::path& folder : setup_.system_library_dirs) {
        if (exists_quietly(folder / name)) return folder / name;
    }
    return setup_.system_library_dirs.empty() ? fs::path(name)
                                              : setup_.system_library_dirs.front() / name;
}

fs::path Paths::built_folder(const std::string& name) const {
    for (const fs::path& candidate : {resource(name), resource("build", name)}) {
        if (is_folder_quietly(candidate)) return candidate;
    }
    // A development build kept outside `build` writes them beside its executables.
    if (!setup_.frozen) {
        const fs::path beside = setup_.executable_dir / name;
        if (is_folder_quietly(beside)) return beside;
    }
    return resource("build", name);
}

fs::path Paths::hrtf_dir() const {
    return built_folder("hrtf");
}

fs::path Paths::locale_dir() const {
    return built_folder("locale");
}

fs::path Paths::game_locale_dir() const {
    return game_data_dir() / "locale";
}

fs::path Paths::player_hrtf_dir() const {
    if (setup_.writable_root_override) return *setup_.writable_root_override / "hrtf";
    if (setup_.platform == Platform::mac) {
        return home_folder() / "Library" / "Application Support" / "Moravel" / "hrtf";
    }
    return fallback_root() / "hrtf";
}

fs::path Paths::game_data_dir() const {
    const fs::path plain = resource("gamedata");
    if (is_folder_quietly(plain / "Exports")) return plain;
    return resource("reference", "Payload", "Moravel.app");
}

fs::path Paths::game_audio_file(const fs::path& relative) const {
    // File by file: a development tree may hold some of the audio in each.
    const fs::path bases[] = {resource("gamedata"),
                              resource("reference", "Payload", "Moravel.app")};
    for (const fs::path& base : bases) {
        if (exists_quietly(base / relative)) return base / relative;
    }
    return bases[1] / relative;
}

namespace {

Paths& process_paths() {
    static Paths process(PathSetup::current());
    return process;
}

}  // namespace

const Paths& paths() {
    return process_paths();
}

void set_writable_root(std::optional<fs::path> root) {
    PathSetup setup = process_paths().setup();
    setup.writable_root_override = std::move(root);
    process_paths() = Paths(std::move(setup));
}

}  // namespace moravel
