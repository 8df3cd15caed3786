// Audio checks: what a level's files sound like, measured on the engine's own decoding. A placed
// sound without energy where the head's cues live is heard but cannot be found; a loop whose end
// does not meet its start clicks at every turn; a file too hot or too quiet stands out of the
// campaign's mix; a footstep declared spatialised is heard where the sound was last placed, not
// underfoot; and the closing menu only revives looping agents named as atmospheres.
#include "lint/audio.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "assets/sexp.h"
#include "assets/tiled.h"
#include "audio/bank.h"
#include "audio/loader.h"
#include "entities/player.h"
#include "lint/facts.h"
#include "lint/rules.h"
#include "util/text.h"
#include "world/level.h"

namespace moravel {

namespace {

std::string db_text(double db) {
    char text[32];
    // One decimal place, so -22.04 prints "-22.0". snprintf cuts an overlong result at the buffer
    // rather than writing past it.
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

std::string percent_text(double share) {
    char text[32];
    // The share is a fraction: 0.039 prints "3.9 %".
    std::snprintf(text, sizeof text, "%.1f %%", share * 100.0);
    return text;
}

bool is_atmosphere(const Host& host) {
    const auto* sound = host.as<SoundAgent>();
    // Only a looping SoundAgent whose name begins with the prefix counts. A non-looping one with
    // the right name does not.
    return sound && sound->looping && sound->name.starts_with(ATMOSPHERE_AGENT_PREFIX);
}

// The sounds an agent plays looping, with the property that names them.
std::vector<std::pair<std::string, std::string>> looped_sounds(const Host& host) {
    std::vector<std::pair<std::string, std::string>> looped;
    if (const auto* sound = host.as<SoundAgent>()) {
        // A SoundAgent's sounds count only when it loops, each name in its list paired with
        // "soundList".
        if (sound->looping)
            for (const std::string& name : split_sound_list(sound->sound_list))
                looped.emplace_back("soundList", name);
    } else if (const auto* collectible = host.as<Collectible>()) {
        // The other kinds add their properties even when empty or not played in a loop at this
        // moment. check_seams drops empty names.
        looped.emplace_back("loopSound", collectible->loop_sound);
    } else if (const auto* monster = host.as<Monster>()) {
        looped.emplace_back("defaultSound", monster->default_sound);
        looped.emplace_back("awareSound", monster->aware_sound);
        looped.emplace_back("chaseSound", monster->chase_sound);
        looped.emplace_back("attackSound", monster->attack_sound);
    } else if (const auto* dilemma = host.as<Dilemma>()) {
        looped.emplace_back("restSound", dilemma->rest_sound);
        looped.emplace_back("alertSound", dilemma->alert_sound);
    }
    return looped;
}

void check_seams(Linter& linter, LevelFacts& facts, const Host& host) {
    std::set<std::string> seen;
    for (const auto& [property, name] : looped_sounds(host)) {
        auto entry = facts.entries.find(name);
        // Undeclared names, empty names and a name already seen on this host are skipped. The seen
        // set is filled only after the first two tests pass, so one file gets one finding per host
        // however many properties name it.
        if (name.empty() || entry == facts.entries.end() || !seen.insert(name).second) continue;
        // With no measurement for the file there is nothing to judge.
        const AudioFacts* audio = linter.audio_facts(entry->second.file);
        if (!audio || !audio->seam.clicks()) continue;
        // Both steps are linear amplitudes turned into dB by 20·log10: a step of 0.5 reads -6.0
        // dBFS. The inner step is floored at 1e-6 (-120 dBFS) so a silent file never takes the log
        // of zero.
        facts.add(&host, FindingKind::audio,
                  property + " " + in_quotes(name) +
                      " loops, and its end does not join its start: a jump of " +
                      db_text(20.0 * std::log10(audio->seam.step)) +
                      " dBFS at the seam, where the sound never moves more than " +
                      db_text(20.0 * std::log10(std::max(1e-6, audio->seam.inner_step))) +
                      " dBFS from one sample to the next, clicks at every turn; cut the loop "
                      "where the wave meets its start, or cross-fade its end into its start");
    }
}

// The player plays its footsteps without placing them: a spatialised take is heard from wherever
// the sound was last placed (the world's origin), not underfoot.
void check_footsteps(LevelFacts& facts) {
    // Each prefix is reported once, on the first room or floor that uses it.
    std::set<std::string> checked;
    for (const Host& host : facts.hosts) {
        if (host.role != HostRole::room && host.role != HostRole::floor) continue;
        std::string prefix = host.surface->footsteps_prefix;
        // Only the Room falls back to the player's default prefix. A floor without a prefix is
        // skipped.
        if (prefix.empty() && host.role == HostRole::room)
            prefix = std::string(Player::DEFAULT_FOOTSTEPS_PREFIX);
        if (prefix.empty() || !checked.insert(prefix).second) continue;
        std::vector<std::string> placed;
        for (const auto& [name, entry] : facts.entries) {
            // The underscore keeps prefix "steps" from matching an unrelated "stepsister".
            if (entry.spatialized && name.starts_with(prefix + "_")) placed.push_back(name);
        }
        if (placed.empty()) continue;
        std::string list = in_quotes(placed.front());
        // Three matches read "'first' and 2 more", the first taken in the entries' order.
        if (placed.size() > 1) list += " and " + std::to_string(placed.size() - 1) + " more";
        facts.add(&host, FindingKind::audio,
                  "footstepsPrefix " + in_quotes(prefix) + ": the playlists declare " + list +
                      " spatialized; footsteps are played where they were last placed (the "
                      "world's origin), not at the player's feet; declare them (spatialized "
                      "false)");
    }
}

void check_atmosphere(LevelFacts& facts) {
    std::vector<const Host*> loops;
    for (const Host& host : facts.hosts) {
        if (host.role != HostRole::agent) continue;
        // One atmosphere anywhere cancels every finding, including loops already collected before
        // it.
        if (is_atmosphere(host)) return;
        const auto* sound = host.as<SoundAgent>();
        // A looping agent with an empty list plays nothing, so it is not reported.
        if (sound && sound->looping && !sound->sound_list.empty()) loops.push_back(&host);
    }
    for (const Host* host : loops) {
        facts.add(host, FindingKind::note,
                  "loops, but its name does not begin with " + in_quotes(ATMOSPHERE_AGENT_PREFIX) +
                      " and the level has no looping agent that does: the menu at the level's "
                      "end will be silent; name it " +
                      in_quotes(std::string(ATMOSPHERE_AGENT_PREFIX) + "_" + host->name()) +
                      " to play it there");
    }
}

}  // namespace

AudioFacts measure_audio(const std::filesystem::path& file) {
    // All measurements are taken on the file mixed down to one channel.
    Pcm pcm = decode(file);
    std::vector<float> samples = mono_samples(pcm);
    AudioFacts facts;
    facts.peak_db = peak_dbfs(samples);
    facts.level_db = gated_level_dbfs(samples, pcm.sample_rate);
    facts.high_share = energy_share_above(samples, pcm.sample_rate, PLACEMENT_CUE_HZ);
    facts.seam = loop_seam(samples);
    return facts;
}

std::vector<std::string> audio_entry_problems(Linter& linter, const std::filesystem::path& file,
                                              bool spatialized) {
    // Each of the up to three reasons is tested independently. A file with no facts gives none.
    std::vector<std::string> problems;
    const AudioFacts* audio = linter.audio_facts(file);
    if (!audio) return problems;
    // A peak of -0.5 dBFS is above the -1.0 ceiling and is reported.
    if (audio->peak_db > PEAK_CEILING_DBFS) {
        problems.push_back("peaks at " + db_text(audio->peak_db) + " dBFS, above " +
                           db_text(PEAK_CEILING_DBFS) +
                           " dBFS: it clips in the encoder or the mix; lower its gain");
    }
    const AudioLimits& limits = linter.limits();
    // The range comes from the linter's limits rather than the campaign constants: with the
    // defaults of -39 to -19, a level of -40.2 is reported.
    if (audio->level_db < limits.min_level_db || audio->level_db > limits.max_level_db) {
        problems.push_back("its loudness is " + db_text(audio->level_db) +
                           " dBFS, outside the range " + db_text(limits.min_level_db) + " to " +
                           db_text(limits.max_level_db) + " dBFS; level it into the range");
    }
    // Only placed sounds are judged on brightness: a share of 0.015 reads "1.5 %", under 2.0 %.
    if (spatialized && audio->high_share < HARD_TO_PLACE_SHARE) {
        problems.push_back("hard to place: " + percent_text(audio->high_share) +
                           " of its energy is above 2 kHz (under " +
                           percent_text(HARD_TO_PLACE_SHARE) +
                           "), where the head's cues to direction live; give it brightness (a "
                           "sharp attack, breath or noise, high partials)");
    }
    return problems;
}

void check_audio(Linter& linter, LevelFacts& facts) {
    // Seams are checked agent by agent, and the other two checks work over the whole level.
    for (const Host& host : facts.hosts) {
        if (host.role == HostRole::agent) check_seams(linter, facts, host);
    }
    check_footsteps(facts);
    check_atmosphere(facts);
}

std::vector<PlacedSound> placed_sounds(const std::filesystem::path& data) {
    // Nine properties, including notThereSound and abandonSound, which check_seams does not read.
    static constexpr std::array<const char*, 9> TO_FIND = {
        "loopSound",   "defaultSound", "awareSound", "chaseSound",  "notThereSound",
        "attackSound", "restSound",    "alertSound", "abandonSound"};
    Linter linter(data);
    // The first pass gathers every name any level's objects use, plus the two engine sounds, to
    // mark which placed sounds must be found.
    std::set<std::string> to_find = {std::string(Level::TELEPHONE_DOOR),
                                     std::string(Level::THIRD_NOTE)};
    std::vector<std::string> stems = linter.stems();
    for (const std::string& stem : stems) {
        LevelData level = load_level(linter.exports_dir() / (stem + ".json"), stem);
        for (const LevelObject& object : level.objects) {
            for (const char* key : TO_FIND) {
                for (const std::string& name : split_sound_list(param_text(object.properties, key)))
                    to_find.insert(name);
            }
        }
    }
    std::vector<PlacedSound> placed;
    std::set<std::string> seen;
    auto add = [&](const std::string& name, const std::filesystem::path& file) {
        std::error_code error;
        // The error_code form keeps a bad path from throwing. Missing files and names already
        // added are skipped, so a name declared by several levels keeps the first level's file.
        if (!std::filesystem::is_regular_file(file, error) || !seen.insert(name).second) return;
        placed.push_back({name, file, to_find.count(name) > 0});
    };
    for (const std::string& stem : stems) {
        // A new catalog is built for each level and loads only that level's playlist.
        SoundCatalog catalog(data, default_playlist_dir(data));
        catalog.load_playlist(stem);
        for (const SoundSpec& spec : catalog.specs())
            if (spec.spatialized) add(spec.name, spec.path);
    }
    // The engine sounds come last, so a playlist that already declared the same name spatialized
    // keeps its own file.
    add(std::string(Level::TELEPHONE_DOOR), data_file(data, Level::TELEPHONE_PATH));
    add(std::string(Level::THIRD_NOTE), data_file(data, Level::THIRD_NOTE_PATH));
    return placed;
}

}  // namespace moravel
