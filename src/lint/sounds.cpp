// Sound checks: every sound a level names, by property or statement, must be declared by the
// level's playlists, or the engine skips it without a word.
#include <set>

#include "audio/bank.h"
#include "entities/collectible.h"
#include "entities/monster.h"
#include "entities/player.h"
#include "lint/facts.h"
#include "lint/rules.h"
#include "world/level.h"

namespace moravel {

namespace {

const char* SKIPPED = ", which no playlist of the level declares: it is skipped silently";

// An empty name means the property or parameter is unset, so no finding is made for it.
void need(LevelFacts& facts, const Host& host, const std::string& what, const std::string& name) {
    if (name.empty() || facts.declares(name)) return;
    facts.add(&host, FindingKind::sound, what + " names " + in_quotes(name) + SKIPPED);
}

void need_list(LevelFacts& facts, const Host& host, const std::string& what,
               const std::string& list) {
    // Each entry of the list is checked on its own, so one list can produce several findings.
    for (const std::string& name : split_sound_list(list)) need(facts, host, what, name);
}

// The player's sound message: a name ending "_a" stands for every take beginning like it.
void need_play_sound(LevelFacts& facts, const Host& host, const std::string& what,
                     const std::string& list) {
    for (const std::string& name : split_sound_list(list)) {
        if (!name.ends_with("_a")) {
            need(facts, host, what, name);
        } else if (!facts.declares_prefix(name.substr(0, name.size() - 2))) {
            facts.add(&host, FindingKind::sound,
                      what + " names " + in_quotes(name) + ", and no declared sound begins " +
                          in_quotes(name.substr(0, name.size() - 2)) + ": it is skipped silently");
        }
    }
}

void check_agent_sounds(LevelFacts& facts, const Host& host) {
    if (const auto* sound = host.as<SoundAgent>()) {
        need_list(facts, host, "soundList", sound->sound_list);
    } else if (const auto* collectible = host.as<Collectible>()) {
        // Intro sounds shorter than two characters are not checked at all.
        if (collectible->intro_sound.size() >= 2)
            need(facts, host, "introSound", collectible->intro_sound);
        need(facts, host, "loopSound", collectible->loop_sound);
        // The outcome placeholder is not a sound name; `check_sounds` hands it to `check_outcomes`
        // instead.
        if (collectible->collect_sound != Collectible::DILEMMA_OUTCOME) {
            need(facts, host, "collectSound", collectible->collect_sound);
        }
    } else if (const auto* monster = host.as<Monster>()) {
        need(facts, host, "defaultSound", monster->default_sound);
        need(facts, host, "awareSound", monster->aware_sound);
        need(facts, host, "chaseSound", monster->chase_sound);
        need(facts, host, "notThereSound", monster->not_there_sound);
        need(facts, host, "attackSound", monster->attack_sound);
    } else if (const auto* dilemma = host.as<Dilemma>()) {
        need(facts, host, "restSound", dilemma->rest_sound);
        need(facts, host, "alertSound", dilemma->alert_sound);
        need(facts, host, "thanksSound", dilemma->thanks_sound);
        need(facts, host, "abandonSound", dilemma->abandon_sound);
    }
}

// Every ending the level can choose must exist: one per combination of its dilemmas.
void check_outcomes(LevelFacts& facts, const Host& host) {
    // The highest dilemma number across all hosts sets how many endings exist. With no dilemmas it
    // stays 0, and exactly one ending name is checked.
    int highest = 0;
    for (const Host& other : facts.hosts) {
        if (const auto* dilemma = other.as<Dilemma>()) {
            highest = std::max(highest, dilemma_number(dilemma->dilemma_id));
        }
    }
    std::vector<std::string> missing;
    // Each bit of `choices` is one dilemma's answer: bit number-1 belongs to dilemma `number`.
    // With highest 2, choices runs 0..3; choices 2 gives dilemma 1 → 0 and dilemma 2 → 1.
    for (int choices = 0; choices < (1 << highest); ++choices) {
        std::string name = dilemma_outcome_name(
            highest, [choices](int number) { return (choices >> (number - 1)) & 1; });
        if (!facts.declares(name)) missing.push_back(name);
    }
    if (missing.empty()) return;
    std::string list;
    // At most four names are quoted. With six missing, the message lists four and ends "and 2
    // more".
    for (std::size_t i = 0; i < missing.size() && i < 4; ++i)
        list += (i ? ", " : "") + in_quotes(missing[i]);
    if (missing.size() > 4) list += " and " + std::to_string(missing.size() - 4) + " more";
    facts.add(&host, FindingKind::sound,
              "collectSound 'dilemmaOutcome' becomes one of " + std::to_string(1 << highest) +
                  " endings, and the playlists do not declare " + list +
                  ": a player who earns one of them hears nothing");
}

void check_statement_sounds(LevelFacts& facts, const Host& host, const Trigger& trigger) {
    const std::string what = statement_text(trigger);
    const std::string& message = trigger.notification_name;
    // A missing parameter reads as empty text, which `need` then passes over; the empty soundName
    // case is reported separately below.
    auto text = [&](const char* key) {
        auto found = trigger.parameters.find(key);
        return found == trigger.parameters.end() ? std::string() : found->second;
    };
    if (message == KTX_MESSAGE_PlaySound) {
        need_play_sound(facts, host, what, text("soundName"));
    } else if (message == KTX_MESSAGE_PlaySpatialSound ||
               message == KTX_MESSAGE_PlaySpatialSoundOnAgentWithName) {
        need(facts, host, what, text("soundName"));
    } else if (message == KTX_MESSAGE_ChangeSoundListOnAgentWithName ||
               message == KTX_MESSAGE_ChangeInactivitySoundList) {
        need_list(facts, host, what, text("soundList"));
    } else if (message == KTX_MESSAGE_ApplyProximityRadiusToPlayer &&
               read_number(text("value")) != 0.0) {
        bool monsters = false;
        // The scream is needed only when the level has at least one monster; the loop keeps
        // scanning after one is found.
        for (const Host& other : facts.hosts) monsters = monsters || is_monster(other);
        if (monsters)
            need(facts, host, what + " (the scream it lets monsters raise)",
                 std::string(Monster::PROXIMITY_SCREAM));
    }
    // `need` skips empty names silently, so a play message with no soundName gets its own finding
    // here.
    if ((message == KTX_MESSAGE_PlaySound || message == KTX_MESSAGE_PlaySpatialSound ||
         message == KTX_MESSAGE_PlaySpatialSoundOnAgentWithName) &&
        text("soundName").empty()) {
        facts.add(&host, FindingKind::sound, what + ": names no sound; add soundName=<sound>");
    }
}

// Footsteps are drawn among the takes that begin with the ground's prefix and "_s".
void check_footsteps(LevelFacts& facts) {
    const Host* room = facts.room();
    // Footsteps are checked only when the level has both a player and a Room.
    if (!facts.player() || !room) return;
    std::set<std::string> checked;
    for (const Host& host : facts.hosts) {
        // Only the Room and floors have grounds; every other host is skipped.
        if (host.role != HostRole::room && host.role != HostRole::floor) continue;
        // Floors at or below the Room's z are skipped.
        if (host.role == HostRole::floor && host.surface->z <= room->surface->z) continue;
        std::string prefix = host.surface->footsteps_prefix;
        // A floor with no prefix of its own uses the Room's ground, and the Room's entry already
        // covers that.
        if (prefix.empty() && host.role == HostRole::floor) continue;  // the Room's ground
        // A Room with no prefix walks on the player's default prefix.
        if (prefix.empty()) prefix = Player::DEFAULT_FOOTSTEPS_PREFIX;
        // The insert runs before the declaration test, so each prefix is tested and reported at
        // most once, however many grounds share it.
        if (!checked.insert(prefix).second || facts.declares_prefix(prefix + "_s")) continue;
        facts.add(&host, FindingKind::sound,
                  "footstepsPrefix " + in_quotes(prefix) +
                      (host.surface->footsteps_prefix.empty() ? " (the default)" : "") +
                      ": no declared sound begins " + in_quotes(prefix + "_s") +
                      ", so every step here is silent");
    }
}

}  // namespace

void check_sounds(LevelFacts& facts) {
    for (const Host& host : facts.hosts) {
        // Unbuilt hosts give no sound findings.
        if (host.role == HostRole::unbuilt) continue;
        if (host.surface) {
            need(facts, host, "tripSound", host.surface->trip_sound);
            need(facts, host, "shuffleSound", host.surface->shuffle_sound);
        }
        if (host.role == HostRole::room) {
            // The Room's wall and inactivity sounds come from its settable parameters, read as
            // text.
            Params settable = host.object->settable();
            need(facts, host, "hitWallSound", param_text(settable, "hitWallSound"));
            need_list(facts, host, "inactivitySounds", param_text(settable, "inactivitySounds"));
        }
        if (host.role == HostRole::agent) {
            check_agent_sounds(facts, host);
            const auto* collectible = host.as<Collectible>();
            // `check_outcomes` runs once for each collectible holding the placeholder, so several
            // such collectibles each report the same missing endings.
            if (collectible && collectible->collect_sound == Collectible::DILEMMA_OUTCOME) {
                check_outcomes(facts, host);
            }
        }
        // Every statement of a built host is checked, whatever its role.
        for (const Trigger& trigger : host.object->triggers)
            check_statement_sounds(facts, host, trigger);
    }
    // Footsteps depend on the whole level rather than one host, so they are checked once, after
    // every host.
    check_footsteps(facts);
}

}  // namespace moravel
