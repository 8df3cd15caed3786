/*
 * Turns playlist files into named sound declarations and serves sounds made from them.
 * SoundCatalog finds and parses a stem's playlist in the meta folder, follows its includes, and
 * keeps a spec for each declared name whose file exists, preferring the player's language overlay.
 * SoundBank owns a catalog and asks the engine to turn specs into Sound objects: one shared,
 * remembered sound per name, or fresh caller-owned ones. prepare may decode files in the
 * background beforehand. Every make first collects that decoding, so the first sound made waits
 * for it.
 */
#include "audio/bank.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "audio/engine.h"
#include "util/language.h"
#include "util/text.h"

namespace moravel {

namespace {

// A playlist file is named stem + this + anything + PLAYLIST_END.
constexpr std::string_view PLAYLIST_MIDDLE = ".OrbPlayListModel";
constexpr std::string_view PLAYLIST_END = ".sexp";

// The error_code overload makes a missing or unreachable path count as absent instead of throwing.
bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The playlist file of a stem: "<stem>.OrbPlayListModel<anything>.sexp". The data holds one
// per stem; should there be more, the first by name is taken so every run picks the same one.
std::optional<std::filesystem::path> playlist_file(const std::filesystem::path& dir,
                                                   const std::string& stem) {
    // A missing folder yields no playlist. The directory_iterator is built without an error code,
    // so a failure while listing throws filesystem_error.
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) return std::nullopt;
    const std::string prefix = stem + std::string(PLAYLIST_MIDDLE);
    std::optional<std::filesystem::path> best;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string file = entry.path().filename().string();
        // Checking the length first keeps prefix and ending from overlapping.
        // "a.OrbPlayListModel.sexp", with nothing between them, still matches for stem "a".
        if (file.size() < prefix.size() + PLAYLIST_END.size()) continue;
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        if (!file.ends_with(PLAYLIST_END)) continue;
        if (!best || file < best->filename().string()) best = entry.path();
    }
    return best;
}

// Reads the whole file as bytes. A file that can't be opened or read raises runtime_error naming
// the path, and that reaches load_playlist's caller.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) throw std::runtime_error("cannot read playlist '" + path.string() + "'");
    return bytes.str();
}

bool contains_text(const std::string& name, std::string_view text) {
    return name.find(text) != std::string::npos;
}

}  // namespace

// The root joined with the "/"-separated pieces of a path that is relative to it. Empty pieces
// are dropped, so a declaration without a folder ("/name.m4a") stays under the root instead of
// naming the file system's root.
std::filesystem::path data_file(const std::filesystem::path& root, std::string_view relative) {
    // Walks the pieces between slashes: "/sfx//step.m4a" under R gives R/sfx/step.m4a. The <=
    // bound takes the piece after the last slash, and an empty path yields the root itself.
    std::filesystem::path path = root;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        if (slash > start) path /= std::string(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

std::filesystem::path default_playlist_dir(const std::filesystem::path& bundle_dir) {
    return bundle_dir / "meta" / "OrbPlayListModel";
}

std::filesystem::path default_locale_dir(const std::filesystem::path& bundle_dir) {
    return bundle_dir / "locale";
}

std::filesystem::path localized_data_file(const std::filesystem::path& root,
                                          const std::filesystem::path& locale_dir,
                                          std::string_view language, std::string_view relative) {
    // A language code never names a folder above the overlay's ("..", "a/b").
    const bool plain = !language.empty() && language != ENGLISH && language != "." &&
                       language != ".." && language.find_first_of("/\\") == std::string::npos;
    // The overlay is chosen file by file, only where the file exists. Every other case resolves
    // under root.
    if (plain) {
        std::filesystem::path overlay = data_file(locale_dir / std::string(language), relative);
        if (file_exists(overlay)) return overlay;
    }
    return data_file(root, relative);
}

// The same walk as data_file, split on '&': "a&&b&a" gives a, b, a.
std::vector<std::string> split_sound_list(std::string_view list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t amp = list.find('&', start);
        if (amp == std::string_view::npos) amp = list.size();
        if (amp > start) names.emplace_back(list.substr(start, amp - start));
        start = amp + 1;
    }
    return names;
}

std::optional<std::string> draw_name(const std::vector<std::string>& names, RandomSource& random) {
    if (names.empty()) return std::nullopt;
    // Picks an index uniformly from 0 to size-1, so a repeated name is drawn proportionally more
    // often.
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    return names[pick(random)];
}

// --- SoundCatalog ------------------------------------------------------------------------------

SoundCatalog::SoundCatalog(std::filesystem::path bundle_dir, std::filesystem::path meta_dir)
    : bundle_dir_(std::move(bundle_dir)),
      meta_dir_(std::move(meta_dir)),
      language_(current_language()) {}

std::filesystem::path SoundCatalog::file_of(std::string_view relative) const {
    // Uses the language stored at construction, so later language changes don't affect this
    // catalog.
    return localized_data_file(bundle_dir_, default_locale_dir(bundle_dir_), language_, relative);
}

// A cache hit returns the stored parse, or null for a stem already known to have no file, so that
// stem isn't searched again. On a miss, a read or parse error propagates and nothing is stored.
// The returned pointer stays valid because std::map nodes never move.
const PlayList* SoundCatalog::find_playlist(const std::string& stem) {
    auto known = playlists_.find(stem);
    if (known != playlists_.end()) return known->second ? &*known->second : nullptr;
    std::optional<PlayList> playlist;
    if (auto file = playlist_file(meta_dir_, stem)) {
        playlist = parse_playlist(repair_utf8(read_file(*file)), file->filename().string());
    }
    auto& stored = playlists_[stem] = std::move(playlist);
    return stored ? &*stored : nullptr;
}

std::size_t SoundCatalog::load_playlist(const std::string& stem) {
    std::set<std::string> visited;
    return load_playlist(stem, visited);
}

// visited is shared through the recursion, so an include cycle or a stem included twice is loaded
// once. name_ comes from the first playlist loaded while it was empty. Declarations whose file is
// missing are skipped without a note.
std::size_t SoundCatalog::load_playlist(const std::string& stem, std::set<std::string>& visited) {
    if (!visited.insert(stem).second) return 0;
    const PlayList* playlist = find_playlist(stem);
    if (playlist == nullptr) return 0;
    if (name_.empty()) name_ = playlist->name.empty() ? stem : playlist->name;

    std::size_t count = 0;
    for (const SoundDecl& decl : playlist->sounds) {
        if (decl.name.empty()) continue;
        std::filesystem::path file = file_of(decl.bundle_path());
        if (!file_exists(file)) continue;
        declare({decl.name, file.string(), decl.spatialized, decl.preload, decl.unload_on_stop,
                 decl.gain});
        ++count;
    }
    // The playlist stays in the cache, whose nodes never move, while its includes are loaded.
    for (const std::string& include : playlist->includes)
        count += load_playlist(include_stem(include), visited);
    return count;
}

void SoundCatalog::declare(SoundSpec spec) {
    // A new name is appended and indexed. A repeat overwrites in place, so its position stays that
    // of its first declaration and index_ stays valid.
    auto [it, inserted] = index_.try_emplace(spec.name, specs_.size());
    if (inserted)
        specs_.push_back(std::move(spec));
    else
        specs_[it->second] = std::move(spec);
}

bool SoundCatalog::ensure(const std::string& name, const std::string& relative_path,
                          bool spatialized) {
    if (has(name)) return true;
    if (name.empty()) return false;  // an empty name can never be looked up
    std::filesystem::path file = file_of(relative_path);
    if (!file_exists(file)) return false;
    // A spec made here is never preloaded, never unloaded on stop, and carries no gain.
    declare({name, file.string(), spatialized, false, false, std::nullopt});
    return true;
}

bool SoundCatalog::has(const std::string& name) const {
    return !name.empty() && index_.count(name) > 0;
}

const SoundSpec* SoundCatalog::spec(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &specs_[it->second];
}

// Scans every spec. Sorting makes a seeded draw independent of declaration order.
std::vector<std::string> SoundCatalog::names_with_prefix(std::string_view prefix) const {
    std::vector<std::string> names;
    for (const SoundSpec& spec : specs_)
        if (spec.name.starts_with(prefix)) names.push_back(spec.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SoundCatalog::names_containing(std::string_view text) const {
    std::vector<std::string> names;
    for (const SoundSpec& spec : specs_)
        if (contains_text(spec.name, text)) names.push_back(spec.name);
    std::sort(names.begin(), names.end());
    return names;
}

// --- SoundBank ---------------------------------------------------------------------------------

SoundBank::SoundBank(AudioEngine& engine, std::filesystem::path bundle_dir,
                     std::optional<std::filesystem::path> meta_dir, RandomSource* random)
    : engine_(engine),
      catalog_(bundle_dir, meta_dir ? *meta_dir : default_playlist_dir(bundle_dir)),
      random_(random) {
    // Without a borrowed generator, one seeded from random_device is kept in own_random_. random_
    // always points at the one in use.
    if (random_ == nullptr) {
        own_random_ = std::make_unique<RandomSource>(std::random_device{}());
        random_ = own_random_.get();
    }
}

SoundBank::~SoundBank() = default;

Sound* SoundBank::sound(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = shared_.find(name); it != shared_.end()) return it->second.get();
    const SoundSpec* spec = catalog_.spec(name);
    if (spec == nullptr) {
        note_missing(name);
        return nullptr;
    }
    // make can throw (a prepared decode error or the engine's load). It does so before either
    // container changes, so nothing is remembered for the name.
    std::unique_ptr<Sound> made = make(*spec);
    Sound* sound = made.get();
    live_.reserve(live_.size() + 1);  // so the insertion below cannot leave the two apart
    shared_.emplace(name, std::move(made));
    live_.push_back(sound);
    return sound;
}

// Not entered in shared_ or live_, so stop_all and later lookups never see it. It still takes a
// prepared decode through make.
std::unique_ptr<Sound> SoundBank::new_sound(const std::string& name) {
    if (name.empty()) return nullptr;
    const SoundSpec* spec = catalog_.spec(name);
    if (spec == nullptr) {
        note_missing(name);
        return nullptr;
    }
    return make(*spec);
}

std::size_t SoundBank::prepare() {
    // A previous run's results are collected first, so assigning preparing_ below never drops
    // them.
    finish_prepare();
    std::vector<std::pair<std::string, bool>> keys;
    std::vector<DecodeJob> jobs;
    for (const SoundSpec& spec : catalog_.specs()) {
        auto key = std::make_pair(spec.path, spec.spatialized);
        // The key is path plus spatialized, so a file declared both ways is decoded once per mode.
        // Files the engine already buffers, already prepared, or already queued in this call are
        // skipped.
        if (engine_.has_buffer(spec) || prepared_.count(key) > 0) continue;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        jobs.push_back({spec.path, spec.spatialized});
    }
    if (jobs.empty()) return 0;
    const std::size_t count = jobs.size();
    // The thread count and mono policy are read now and captured by value, so the decoding job
    // never reads the engine.
    const unsigned threads = engine_.decode_threads();
    std::string policy = engine_.mono_policy();
    auto decode_jobs = [jobs = std::move(jobs), threads, policy = std::move(policy)] {
        return decode_all(jobs, threads, policy);
    };
    // Keys are stored in job order, which finish_prepare relies on to pair each result with its
    // key.
    preparing_keys_ = std::move(keys);
    // One decoder means all of it on this thread, here and now; so does having no thread.
    if (threads != 1) {
        try {
            // std::async throws system_error when no thread can be started; the catch falls
            // through to decoding here.
            preparing_ = std::async(std::launch::async, decode_jobs);
            return count;
        } catch (const std::system_error&) {
        }
    }
    // A ready future, so finish_prepare collects both paths the same way.
    std::promise<std::vector<Decoded>> done;
    done.set_value(decode_jobs());
    preparing_ = done.get_future();
    return count;
}

// get() blocks until decoding ends and leaves the future invalid, so later calls return at once.
// emplace never overwrites, and prepare never queues a key already in prepared_.
void SoundBank::finish_prepare() {
    if (!preparing_.valid()) return;
    std::vector<Decoded> decoded = preparing_.get();
    for (std::size_t i = 0; i < preparing_keys_.size(); ++i) {
        prepared_.emplace(std::move(preparing_keys_[i]), std::move(decoded[i]));
    }
    preparing_keys_.clear();
}

std::size_t SoundBank::prepared_count() {
    finish_prepare();
    return prepared_.size();
}

std::unique_ptr<Sound> SoundBank::make(const SoundSpec& spec) {
    finish_prepare();
    std::unique_ptr<Sound> sound;
    const auto found = prepared_.find(std::make_pair(spec.path, spec.spatialized));
    if (found == prepared_.end()) {
        sound = engine_.load(spec);
    } else {
        // Moved out and erased, so the decoded audio goes to exactly one sound. A second spec with
        // the same key then loads through engine_.load.
        Decoded decoded = std::move(found->second);
        prepared_.erase(found);
        // A failure is raised once, as the decode it stands for; a later ask decodes again.
        if (decoded.error) std::rethrow_exception(decoded.error);
        sound = engine_.load(spec, std::move(decoded.pcm));
    }
    // The kind follows the name: "amb_wind" is an AMBIENCE, "step_01" an EFFECT.
    sound->set_kind(is_ambience_name(spec.name) ? SoundKind::AMBIENCE : SoundKind::EFFECT);
    return sound;
}

// A case-sensitive prefix match only: "atmosphere" matches, "my_amb_" doesn't.
bool is_ambience_name(std::string_view name) {
    for (std::string_view prefix : AMBIENCE_SOUND_PREFIXES) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

void SoundBank::note_missing(const std::string& name) {
    // Once per name: a missing footstep would otherwise fill the trace at every step.
    if (!noted_missing_.insert(name).second) return;
    // The bank is named by its playlist name, which is empty while no playlist has been loaded.
    engine_.note("no sound named '" + name + "' in the playlist '" + this->name() + "'");
}

// Names from catalog lookups are declared. A list given to from_sound_list may name an undeclared
// one, which gives null and a note.
Sound* SoundBank::drawn(const std::vector<std::string>& names) {
    std::optional<std::string> name = draw_name(names, *random_);
    return name ? sound(*name) : nullptr;
}

Sound* SoundBank::any_sound_with_prefix(std::string_view prefix) {
    return drawn(catalog_.names_with_prefix(prefix));
}

Sound* SoundBank::any_sound_containing(std::string_view text) {
    return drawn(catalog_.names_containing(text));
}

Sound* SoundBank::from_sound_list(std::string_view list) {
    return drawn(split_sound_list(list));
}

// Returns how many names were asked for, not how many sounds were made. A decode failure thrown by
// sound() ends the loop.
std::size_t SoundBank::preload() {
    std::vector<std::string> names;
    for (const SoundSpec& spec : catalog_.specs())
        if (spec.preload) names.push_back(spec.name);
    for (const std::string& name : names) sound(name);
    return names.size();
}

std::size_t SoundBank::preload_all() {
    std::vector<std::string> names;
    for (const SoundSpec& spec : catalog_.specs()) names.push_back(spec.name);
    for (const std::string& name : names) sound(name);
    return names.size();
}

// Only the shared sounds in live_ are stopped; sounds from new_sound are left playing.
void SoundBank::stop_all() {
    for (Sound* sound : live_) sound->stop();
}

// The count is of declared names, not of sounds made.
std::string SoundBank::text() const {
    return "<SoundBank '" + name() + "' " + std::to_string(count()) + " sounds>";
}

}  // namespace moravel
