// The sound bank of one level: the sounds its playlist (and every playlist included from it)
// declares, handed out by name as one shared Sound per name, decoded on first use. A declared
// file is taken from the player's language's overlay (locale/LANG/ under the data root) when it
// holds one: the spoken lines in that language, the same length as the English ones.
// The bank owns its shared sounds; the engine owns their buffers and sources and outlives the
// bank. The random source is borrowed from the game driver, or owned when none is given.
#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/sexp.h"
#include "audio/decode_pool.h"
#include "audio/sound.h"
#include "util/types.h"

namespace moravel {

class AudioEngine;

// "meta/OrbPlayListModel": where playlists lie under the game data root.
std::filesystem::path default_playlist_dir(const std::filesystem::path& bundle_dir);

// The file that a "/"-separated path relative to the game data root names. Empty pieces are
// dropped, so a declaration without a folder ("/name.m4a") stays under the root.
std::filesystem::path data_file(const std::filesystem::path& root, std::string_view relative);

// "locale": the folder under the game data root that holds one overlay per language.
std::filesystem::path default_locale_dir(const std::filesystem::path& bundle_dir);

// The file of a "/"-separated path relative to the game data root as a player of `language` hears
// it: the language's overlay file (`locale_dir`/LANGUAGE/RELATIVE) when there is one, else the
// English file under `root`. English ("en" or "") always takes the English file.
std::filesystem::path localized_data_file(const std::filesystem::path& root,
                                          const std::filesystem::path& locale_dir,
                                          std::string_view language, std::string_view relative);

// The declared sounds of one level and the name lookups on them; no audio is touched, so the
// playlist rules can be exercised without a device. Names map to specs whose paths exist. The
// player's language is read once, when the catalog is made (a level's load): a language chosen
// during a level is heard from the next level on.
class SoundCatalog {
  public:
    SoundCatalog(std::filesystem::path bundle_dir, std::filesystem::path meta_dir);

    // Declares the sounds of the stem's playlist and, depth first, of its includes; each stem
    // once per call. Returns how many declarations were stored (a replaced one counts again).
    // A missing playlist adds nothing; a malformed one raises SexpError.
    std::size_t load_playlist(const std::string& stem);
    // The parsed playlist of the stem, or null when no file exists; remembered for the catalog's
    // life, so a stem is read and parsed once.
    const PlayList* find_playlist(const std::string& stem);

    // True when the name is now declared. A declared name is left as it is; otherwise the file
    // at `relative_path` ("/"-separated, under the data root) is declared if it exists.
    bool ensure(const std::string& name, const std::string& relative_path, bool spatialized = true);
    void declare(SoundSpec spec);

    bool has(const std::string& name) const;
    bool contains(const std::string& name) const { return has(name); }
    std::size_t count() const { return specs_.size(); }
    const SoundSpec* spec(const std::string& name) const;
    // In order of first declaration.
    const std::vector<SoundSpec>& specs() const { return specs_; }

    // Declared names, sorted by character code.
    std::vector<std::string> names_with_prefix(std::string_view prefix) const;
    std::vector<std::string> names_containing(std::string_view text) const;

    const std::string& name() const { return name_; }
    const std::filesystem::path& bundle_dir() const { return bundle_dir_; }
    const std::filesystem::path& meta_dir() const { return meta_dir_; }
    // The language whose overlay files this catalog declares ("en": none).
    const std::string& language() const { return language_; }

  private:
    std::size_t load_playlist(const std::string& stem, std::set<std::string>& visited);
    std::filesystem::path file_of(std::string_view relative) const;

    std::filesystem::path bundle_dir_;
    std::filesystem::path meta_dir_;
    std::string language_;
    std::vector<SoundSpec> specs_;
    std::unordered_map<std::string, std::size_t> index_;  // name -> position in specs_
    std::map<std::string, std::optional<PlayList>> playlists_;
    std::string name_;
};

// The pieces of an "&"-separated sound list, empty pieces dropped, repeats kept.
std::vector<std::string> split_sound_list(std::string_view list);

// One element drawn uniformly with `random`, or nothing from an empty list.
std::optional<std::string> draw_name(const std::vector<std::string>& names, RandomSource& random);

// A playlist sound whose name begins with one of these is an ambience (SoundKind::AMBIENCE);
// every other sound a bank makes is an effect. The agents that play atmospheres mark theirs too.
inline constexpr std::string_view AMBIENCE_SOUND_PREFIXES[] = {"amb_", "atmos"};
bool is_ambience_name(std::string_view name);

class SoundBank {
  public:
    // `meta_dir` defaults to meta/OrbPlayListModel under `bundle_dir`; without `random` the bank
    // seeds a generator of its own. The engine and the random source must outlive the bank.
    SoundBank(AudioEngine& engine, std::filesystem::path bundle_dir,
              std::optional<std::filesystem::path> meta_dir = std::nullopt,
              RandomSource* random = nullptr);
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    std::size_t load_playlist(const std::string& stem) { return catalog_.load_playlist(stem); }

    // Decodes, on the engine's decode workers, the audio of every declared sound the engine
    // holds no buffer for yet, and keeps it until the sound of that file is made, or the bank
    // goes. The decoding runs beside the caller, which can go on (reading the level's map, say)
    // until the bank makes its first sound, which waits for all of it. Sounds are made exactly as
    // without it (when asked for, their buffers in the same order); a file that failed raises its
    // error when its sound is made, as decoding it then would. Returns the number of files.
    std::size_t prepare();
    // Files decoded by prepare and not yet made into a sound (waits for the decoding).
    std::size_t prepared_count();

    // The one shared sound of the name, made (and decoded) on first use; null when the name is
    // not declared, which the engine's note observer is told once per name. A decoding failure
    // reaches the caller and nothing is remembered for it.
    Sound* sound(const std::string& name);
    // A fresh sound on the same buffer with settings and source of its own, owned by the caller;
    // never re-placed, never stopped by the bank.
    std::unique_ptr<Sound> new_sound(const std::string& name);

    bool ensure(const std::string& name, const std::string& relative_path,
                bool spatialized = true) {
        return catalog_.ensure(name, relative_path, spatialized);
    }
    bool has(const std::string& name) const { return catalog_.has(name); }
    bool contains(const std::string& name) const { return catalog_.has(name); }
    std::size_t count() const { return catalog_.count(); }
    std::vector<std::string> names_with_prefix(std::string_view prefix) const {
        return catalog_.names_with_prefix(prefix);
    }

    // Shared sounds of names drawn at random; null when nothing matches.
    Sound* any_sound_with_prefix(std::string_view prefix);
    Sound* any_sound_containing(std::string_view text);
    // From an "&"-separated list; a name listed twice is twice as likely.
    Sound* from_sound_list(std::string_view list);

    // Makes the shared sound of every spec flagged preload (or of every spec), in declaration
    // order; returns how many.
    std::size_t preload();
    std::size_t preload_all();

    // The shared sounds made so far, in order of first use: what the engine re-places each frame.
    const std::vector<Sound*>& live_sounds() const { return live_; }
    // Stops every shared sound, giving every source back to the engine's pool.
    void stop_all();

    const std::string& name() const { return catalog_.name(); }
    const SoundCatalog& catalog() const { return catalog_; }
    SoundCatalog& catalog() { return catalog_; }
    AudioEngine& engine() const { return engine_; }
    RandomSource& random() const { return *random_; }
    // For logs: <SoundBank 'mv1_1' 42 sounds>.
    std::string text() const;

  private:
    Sound* drawn(const std::vector<std::string>& names);
    void note_missing(const std::string& name);
    std::unique_ptr<Sound> make(const SoundSpec& spec);
    void finish_prepare();

    AudioEngine& engine_;
    SoundCatalog catalog_;
    std::unique_ptr<RandomSource> own_random_;
    RandomSource* random_;
    std::unordered_map<std::string, std::unique_ptr<Sound>> shared_;
    std::vector<Sound*> live_;
    std::set<std::string> noted_missing_;
    // prepare's audio by file and mode, each taken (or its error raised) by the first sound of it.
    std::map<std::pair<std::string, bool>, Decoded> prepared_;
    // prepare's decoding while it runs, and the keys of its jobs in job order. Last, so that a
    // bank going away waits for the workers before anything else of it goes.
    std::vector<std::pair<std::string, bool>> preparing_keys_;
    std::future<std::vector<Decoded>> preparing_;
};

}  // namespace moravel
