/*
 * Builds and runs one level. load() reads the export, applies the Room's properties and triggers
 * to the level itself, turns objects into floors, paths and agents, creates the player, chooses
 * the reverb and gives a door and a note their loop sounds where needed, then posts LevelInited.
 * The constructor puts the level's handlers on the shared bus; they change the level's own state
 * (inactivity nag, next level, shutdown) or act on its agents. update() advances the agents on the
 * level clock and checks the nag, and each player move picks the highest floor under the player
 * and fires its enter, exit or step triggers.
 */
#include "world/level.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "audio/bank.h"
#include "audio/engine.h"
#include "core/properties.h"
#include "entities/agent.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"
#include "save/progress.h"
#include "world/ambience.h"

namespace moravel {

namespace {

// Statements addressed to one agent by name, with the key that holds the name: one naming an
// agent the level lacks passes quietly, and the designer is told.
constexpr std::pair<std::string_view, std::string_view> AGENT_STATEMENTS[] = {
    {KTX_MESSAGE_ActivateAgentWithName, "name"},
    {KTX_MESSAGE_DeactivateAgentWithName, "name"},
    {KTX_MESSAGE_ChangeSoundListOnAgentWithName, "name"},
    {KTX_MESSAGE_PlaySpatialSoundOnAgentWithName, "agentName"},
    {KTX_MESSAGE_AlertEnemyWithName, "name"},
};

// Every agent kind is built from the same five arguments; the object's name and position are taken
// here, its properties and triggers are left to the caller.
template <typename Kind>
std::unique_ptr<GameAgent> make(MessageBus& bus, const LevelObject& object, SoundBank* bank,
                                AgentLevel* level) {
    return std::make_unique<Kind>(bus, object.name, object.position(), bank, level);
}

// Non-owning pointers to the agents of Kind or a kind derived from it, in the level's order; they
// stay valid only while agents_ is unchanged.
template <typename Kind>
std::vector<Kind*> agents_of(const std::vector<std::unique_ptr<GameAgent>>& agents) {
    std::vector<Kind*> found;
    for (const auto& agent : agents) {
        if (auto* kind = dynamic_cast<Kind*>(agent.get())) found.push_back(kind);
    }
    return found;
}

}  // namespace

// The Room's keys beyond the ground's, which it reads as a surface. Unreadable numbers give 0
// (the rule of core/properties.h): an `inactivityTime` of 0 switches the nag off.
const Property<Level> Level::ROOM_PROPERTIES[] = {
    {"hitWallSound", &Level::hit_wall_sound_},
    {"inactivityTime", &Level::inactivity_time_},
    {"inactivitySounds", &Level::set_inactivity_sounds},
};

// ForgetfulMan is built as a Monster; any other type gives null, and build_objects then skips the
// object.
std::unique_ptr<GameAgent> make_agent(const LevelObject& object, MessageBus& bus, SoundBank* bank,
                                      AgentLevel* level) {
    const std::string& type = object.type;
    if (type == "Sound") return make<SoundAgent>(bus, object, bank, level);
    if (type == "Collectible") return make<Collectible>(bus, object, bank, level);
    if (type == "Monster" || type == "ForgetfulMan") return make<Monster>(bus, object, bank, level);
    if (type == "Dilemma") return make<Dilemma>(bus, object, bank, level);
    return nullptr;
}

// Only the last character counts: "dilemma_3" gives 3, "dilemma_12" gives 2, and "dilemma_x" or an
// empty id gives 0.
int dilemma_number(std::string_view dilemma_id) {
    if (dilemma_id.empty() || !std::isdigit(static_cast<unsigned char>(dilemma_id.back())))
        return 0;
    return dilemma_id.back() - '0';
}

std::string dilemma_outcome_name(int highest, const std::function<bool(int number)>& carried) {
    std::string outcome(Collectible::DILEMMA_OUTCOME);
    // With highest 3 and dilemmas 1 and 3 carried, the result is the prefix followed by "_1_0_1";
    // a highest of 0 or less leaves the bare prefix.
    for (int i = 1; i <= highest; ++i) outcome += carried(i) ? "_1" : "_0";
    return outcome;
}

// own_random_ is set before rng_ binds to it, because it is declared first; with an outside source
// own_random_ stays null.
Level::Level(MessageBus& bus, SoundBank& bank, GameProgress* progress, RandomSource* random)
    : Surface(bus, LevelRect{}, 0, 0, ""),
      own_random_(random ? nullptr : std::make_unique<RandomSource>()),
      bank_(bank),
      progress_(progress),
      rng_(random ? *random : *own_random_),
      // Read again for every level, so that the player's change counts from the next one.
      outdoor_reverb_(
          configured_outdoor_profile(bank.engine().audio_config(), bank.engine().note_observer)) {
    subscribe(KTX_INTERNAL_EnemyState, &Level::on_enemy_state);
    subscribe(KTX_MESSAGE_PlaySpatialSound, &Level::on_play_spatial_sound);
    subscribe(KTX_MESSAGE_ChangeInactivityTime, &Level::on_change_inactivity_time);
    subscribe(KTX_MESSAGE_ChangeInactivitySoundList, &Level::on_change_inactivity_sound_list);
    subscribe(KTX_MESSAGE_LoadLevelWithName, &Level::on_load_level_with_name);
    subscribe(KTX_MESSAGE_ShutDownLevel, &Level::on_shut_down_level);
    subscribe(KTX_MESSAGE_PresentAdiosVC, &Level::on_present_adios);
    subscribe(KTX_MESSAGE_PlayerMovedToPosition, &Level::on_player_moved);
    subscribe(KTX_MESSAGE_PlayerDidCollideAWall, &Level::on_player_did_collide_a_wall);
    // Each addressed statement gets a handler that only checks its addressee; the captured key
    // views the constexpr table, so it stays valid after the loop.
    for (const auto& [message, key] : AGENT_STATEMENTS) {
        subscriptions_.add(message, [this, message, key](Params& params) {
            check_addressee(message, param_text(params, std::string(key)));
        });
    }
}

Level::~Level() = default;

// Wraps a member handler in a lambda bound to this; subscriptions_ is declared last and so
// released first, before the members these handlers use.
void Level::subscribe(std::string_view message, void (Level::*handler)(Params&)) {
    subscriptions_.add(message, [this, handler](Params& params) { (this->*handler)(params); });
}

// --- Loading and starting ------------------------------------------------------------------

Level& Level::load(const std::filesystem::path& path,
                   const std::optional<std::string>& level_name) {
    // Replaces any earlier data; the level's position is its rectangle's centre, so x 0 and width
    // 800 give x 400.
    data_ = load_level(path, level_name);
    name = data_->name;
    rect = data_->rect;
    position = Pair{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0};
    if (data_->room) {
        // The Room comes before the objects and the player: build_player copies the level's
        // footsteps_prefix, which the Room's properties set.
        apply_room_properties(data_->room->settable());
        add_triggers(data_->room->triggers);
    }
    // Order matters: choose_reverb needs every floor, and the two sound patches look among the
    // agents already built.
    build_objects();
    build_player();
    choose_reverb();
    apply_telephone_door();
    apply_missing_third_note();
    bus.post(KTX_MESSAGE_LevelInited, Params{{"name", name}});
    return *this;
}

void Level::apply_room_properties(const Params& properties) {
    apply_properties(properties);
    apply_property_table(*this, ROOM_PROPERTIES, properties);
}

std::vector<PropertyField> Level::room_property_fields() const {
    std::vector<PropertyField> fields = property_fields();
    std::vector<PropertyField> room = describe_property_table(*this, ROOM_PROPERTIES);
    fields.insert(fields.end(), room.begin(), room.end());
    return fields;
}

void Level::build_objects() {
    for (const LevelObject& object : data_->objects) {
        if (object.type == "Surface" || object.type == "ActionSurface") {
            // An object without a rect is centred on its x and y: x 100 and width 40 give a rect
            // from 60 to 140.
            LevelRect area = object.rect.value_or(LevelRect{object.x - object.width / 2.0,
                                                            object.y - object.height / 2.0,
                                                            object.width, object.height});
            auto floor = std::make_unique<Surface>(
                bus, area, static_cast<std::int64_t>(floors_.size()) + 1, 0, object.name);
            floor->apply_properties(object.settable());
            floor->add_triggers(object.triggers);
            floors_.push_back(std::move(floor));
        } else if (object.type == "Path") {
            add_path(object.name, object.polyline);
        } else if (auto agent = make_agent(object, bus, &bank_, this)) {
            // Properties and triggers are applied before adopt, so the agent is complete when it
            // joins agents_.
            agent->apply_properties(object.settable());
            agent->add_triggers(object.triggers);
            adopt(std::move(agent));
        }
    }
}

void Level::build_player() {
    if (!data_->player) return;
    const LevelObject& object = *data_->player;
    // The player draws from the same random source as the level and is given the level as its
    // PlayerLevel.
    player_ = std::make_unique<Player>(bus, *this, rng_);
    player_->playlist = &bank_;
    player_->position = object.position();
    // The default step length is set before the object's properties, which may replace it.
    player_->pixels_per_step = Player::DEFAULT_PIXELS_PER_STEP;
    player_->apply_properties(object.settable());
    player_->footsteps_prefix = footsteps_prefix;
    player_->add_triggers(object.triggers);
    player_->set_start_angle(player_->start_angle);
}

void Level::choose_reverb() {
    std::vector<std::string> prefixes;
    // The floors' prefixes plus the Room's; since is_outdoor ignores empty ones, a level that
    // names no ground stays indoor.
    for (const auto& floor : floors_) prefixes.push_back(floor->footsteps_prefix);
    prefixes.push_back(footsteps_prefix);
    reverb_profile_ = reverb_profile_for(prefixes, outdoor_reverb_);
    bank_.engine().set_reverb_profile(reverb_profile_);
}

void Level::start(double now) {
    // Both clocks begin at now, so the first update's dt and the inactivity count run from the
    // start.
    last_activity_ = now;
    last_update_ = now;
    bus.update(now);
    trigger_on_enter();
    bus.update(now);
    for (auto& agent : agents_) {
        if (!agent->active) continue;
        // Agents the file marked active are reset to inactive and go through activate(); agents
        // not marked active are left alone.
        agent->active = false;
        agent->activate();
    }
    bus.update(now);
}

// --- Running -------------------------------------------------------------------------------

void Level::update(double now) {
    if (paused_) return;
    // dt is never negative: a clock that steps back gives 0.
    double dt = std::max(0.0, now - last_update_);
    last_update_ = now;
    bus.update(now);
    for (auto& agent : agents_) agent->update(now, dt);
    bus.drain();
    check_inactivity(now);
}

void Level::player_was_active(double now) {
    last_activity_ = now;
}

void Level::check_inactivity(double now) {
    // Off when the time is 0 or less or there is no sound; with a time of 30 and last activity at
    // 10, the nag plays at 40 or later.
    if (inactivity_time_ <= 0.0 || inactivity_sounds_.empty()) return;
    if (now - last_activity_ < inactivity_time_) return;
    play_inactivity_sound(now);
}

void Level::play_inactivity_sound(double now) {
    // Only one nag plays at a time: one still playing is cut off.
    if (nag_sound_ && nag_sound_->playing()) nag_sound_->stop();
    double duration = 0.0;
    if (!inactivity_sounds_.empty()) {
        const std::string& next =
            inactivity_sounds_[current_inactivity_sound_ % inactivity_sounds_.size()];
        if (Sound* sound = bank_.sound(next)) {
            sound->set_spatialized(false);
            sound->set_looping(false);
            sound->play();
            nag_sound_ = sound;
            duration = sound->duration();
        }
        current_inactivity_sound_ = (current_inactivity_sound_ + 1) % inactivity_sounds_.size();
    }
    // The next nag counts from when this one ends: a 4-second sound started at 50 with a time of
    // 30 nags again at 84. A missing sound adds nothing but still moves on to the next in the
    // list.
    last_activity_ = now + duration;
}

void Level::set_inactivity_sounds(std::string_view list) {
    // A new list starts again from its first sound.
    inactivity_sounds_ = split_sound_list(list);
    current_inactivity_sound_ = 0;
}

void Level::pause() {
    if (paused_) return;
    paused_ = true;
    if (player_) player_->pause();
    for (auto& agent : agents_) agent->pause();
}

void Level::resume(double now) {
    if (!paused_) return;
    paused_ = false;
    if (player_) player_->resume();
    for (auto& agent : agents_) agent->resume();
    // Resetting both clocks means the pause counts neither as inactivity nor as one long frame.
    last_activity_ = now;
    last_update_ = now;
}

void Level::shutdown() {
    // Agents are silenced through deactivate_no_callback, then every sound in the bank stops and
    // the bus is cleared.
    for (auto& agent : agents_) agent->deactivate_no_callback();
    bank_.stop_all();
    bus.clear();
}

// --- Lookups -------------------------------------------------------------------------------

GameAgent* Level::agent(std::string_view agent_name) const {
    for (const auto& agent : agents_) {
        // The first agent in file order with exactly this name.
        if (agent->name == agent_name) return agent.get();
    }
    return nullptr;
}

void Level::add_path(const std::string& path_name, std::vector<Pair> points) {
    paths_[path_name] = std::move(points);
}

GameAgent& Level::adopt(std::unique_ptr<GameAgent> agent) {
    agents_.push_back(std::move(agent));
    // The reference stays valid while agents_ grows, because the vector moves only the
    // unique_ptrs, not the agents.
    return *agents_.back();
}

const std::vector<Pair>* Level::path_with_name(std::string_view path_name) const {
    auto found = paths_.find(path_name);
    return found == paths_.end() ? nullptr : &found->second;
}

std::string Level::text() const {
    std::ostringstream out;
    out << "<Level '" << name << "' " << agents_.size() << " agents, " << floors_.size()
        << " surfaces>";
    return out.str();
}

// --- Following the player -------------------------------------------------------------------

void Level::on_player_moved(Params& params) {
    // A move message without a position is ignored entirely, and does not even count as activity.
    auto where = param_pair(params, "position");
    if (!where) return;
    player_was_active(bus.now);
    if (!player_) return;
    // The level itself is the fallback; a floor wins only when it contains the point and has a
    // higher z than the best so far, so among floors of equal z the earliest in file order wins.
    Surface* best = this;
    for (auto& floor : floors_) {
        if (floor->contains(where->x, where->y) && floor->z > best->z) best = floor.get();
    }
    const std::string& prefix =
        best->footsteps_prefix.empty() ? footsteps_prefix : best->footsteps_prefix;
    // On a change of surface, every other floor the player was on fires its exit triggers, jumping
    // or not, before the new surface fires enter; staying on the same surface fires step.
    if (player_->current_surface_id != best->surface_id) {
        for (auto& floor : floors_) {
            if (floor.get() == best || !floor->player_is_on_surface) continue;
            floor->player_is_on_surface = false;
            floor->trigger_on_exit();
            if (player_->state == Player::STATE_JUMPING) {
                floor->trigger_on_exit_jumping();
            } else {
                floor->trigger_on_exit_not_jumping();
            }
        }
        best->player_is_on_surface = true;
        player_->current_surface_id = static_cast<int>(best->surface_id);
        best->trigger_on_enter();
    } else {
        best->trigger_on_step();
    }
    // Tempos of 0 or less keep the player's previous ones, while the trip and shuffle sounds are
    // always taken, even when empty.
    if (best->trip_bpm > 0.0) player_->set_trip_bpm(best->trip_bpm);
    if (best->run_bpm > 0.0) player_->run_bpm = best->run_bpm;
    player_->trip_sound = best->trip_sound;
    player_->shuffle_sound = best->shuffle_sound;
    player_->footsteps_prefix = prefix;
}

// --- Script handlers -----------------------------------------------------------------------

void Level::check_addressee(std::string_view message, const std::string& agent_name) const {
    // The missing name goes to the engine's notes for the designer; an empty name is not checked.
    if (agent_name.empty() || agent(agent_name) != nullptr) return;
    bank_.engine().note("no agent named '" + agent_name + "' in the level '" + name + "' for " +
                        std::string(message));
}

void Level::on_enemy_state(Params& params) {
    // Only the first monster with that name changes state; a missing state gives 1.
    const std::string target = param_text(params, "name");
    for (Monster* monster : agents_of<Monster>(agents_)) {
        if (monster->name == target) {
            monster->change_state_to(param_integer(params, "state", 1));
            return;
        }
    }
}

void Level::on_play_spatial_sound(Params& params) {
    Sound* sound = bank_.sound(param_text(params, "soundName"));
    if (!sound) return;
    sound->set_spatialized(true);
    if (auto where = param_pair(params, "position")) sound->set_planar(where->x, where->y, 0.0);
    sound->play();
}

void Level::on_change_inactivity_time(Params& params) {
    inactivity_time_ = param_number(params, "value");
    // Changing the time also restarts the count, so the new time runs from this message.
    last_activity_ = bus.now;
}

void Level::on_change_inactivity_sound_list(Params& params) {
    set_inactivity_sounds(param_text(params, "soundList"));
}

void Level::on_load_level_with_name(Params& params) {
    const Value* target = param(params, "name");
    next_level_ = target ? std::optional<std::string>(value_text(*target)) : std::nullopt;
    finished_ = true;
}

void Level::on_present_adios(Params&) {
    game_complete_ = true;
    finished_ = true;
    // The end of the game finishes the level with no next level, even if one was asked for
    // earlier.
    next_level_.reset();
}

void Level::on_shut_down_level(Params& params) {
    shutting_down_ = true;
    const std::string sender = param_text(params, "senderName");
    // The sweep repeats, up to four times, while any agent other than the sender is still active
    // or has a sound; the sender itself is never deactivated here.
    for (int sweep = 0; sweep < 4; ++sweep) {
        std::vector<GameAgent*> others;
        for (auto& agent : agents_) {
            if (agent->name != sender && (agent->active || agent->sound))
                others.push_back(agent.get());
        }
        if (others.empty()) break;
        for (GameAgent* agent : others) agent->deactivate();
    }
    if (nag_sound_ && nag_sound_->playing()) nag_sound_->stop();
    // The nag is switched off for the rest of the level, and the player's hands, walking and
    // turning are disabled.
    inactivity_sounds_.clear();
    inactivity_time_ = 0.0;
    bus.post(KTX_MESSAGE_DisableHands);
    bus.post(KTX_MESSAGE_DisableWalk);
    bus.post(KTX_MESSAGE_DisableRotation);
}

void Level::on_player_did_collide_a_wall(Params&) {
    // An empty hitWallSound falls back to the default; the bump is sent to the reverb at half wet
    // gain.
    std::string wall =
        hit_wall_sound_.empty() ? std::string(DEFAULT_HIT_WALL_SOUND) : hit_wall_sound_;
    Sound* sound = bank_.sound(wall);
    if (!sound) return;
    sound->set_send_to_reverb(true);
    sound->set_wet_gain(HIT_WALL_WET_GAIN);
    sound->play();
}

// --- Narration memory and dilemmas ---------------------------------------------------------

bool Level::can_skip_sound(const std::string& sound_name) const {
    // Without a progress store nothing is skippable and nothing is saved.
    return progress_ && progress_->can_skip_sound(sound_name);
}

void Level::save_skippable_sound(const std::string& sound_name) {
    if (progress_) progress_->save_skippable_sound(sound_name);
}

std::string Level::apply_telephone_door() {
    // Only levels with a dilemma get the telephone door: the first collectible with a trigger
    // whose notification name contains ShutDownLevel.
    if (agents_of<Dilemma>(agents_).empty()) return "";
    Collectible* door = nullptr;
    for (Collectible* collectible : agents_of<Collectible>(agents_)) {
        bool shuts_down = std::any_of(
            collectible->triggers.begin(), collectible->triggers.end(), [](const Trigger& t) {
                return t.notification_name.find("ShutDownLevel") != std::string::npos;
            });
        if (shuts_down) {
            door = collectible;
            break;
        }
    }
    // Returns empty when there is no such door, when it already has the sound, or when the bank
    // cannot load it; otherwise returns the sound name.
    if (!door || door->loop_sound == TELEPHONE_DOOR) return "";
    if (!bank_.ensure(std::string(TELEPHONE_DOOR), std::string(TELEPHONE_PATH), true)) return "";
    door->loop_sound = TELEPHONE_DOOR;
    return door->loop_sound;
}

std::string Level::apply_missing_third_note() {
    // Only the level THIRD_NOTE_LEVEL, and only when its note collectible has no loop sound yet.
    if (name != THIRD_NOTE_LEVEL) return "";
    Collectible* note = nullptr;
    for (Collectible* collectible : agents_of<Collectible>(agents_)) {
        if (collectible->name == THIRD_NOTE_AGENT) {
            note = collectible;
            break;
        }
    }
    if (!note || !note->loop_sound.empty()) return "";
    if (!bank_.ensure(std::string(THIRD_NOTE), std::string(THIRD_NOTE_PATH), true)) return "";
    note->loop_sound = THIRD_NOTE;
    return note->loop_sound;
}

std::string Level::solve_dilemmas() {
    int highest = 0;
    for (Dilemma* dilemma : agents_of<Dilemma>(agents_)) {
        // Every dilemma's status is stored first, so the lookups below also see this level's
        // dilemmas.
        if (progress_) progress_->save_dilemma_status(dilemma->collected, dilemma->dilemma_id);
        highest = std::max(highest, dilemma_number(dilemma->dilemma_id));
    }
    return dilemma_outcome_name(highest, [this](int number) {
        // Looks up ids of the form "dilemma_N" for N from 1 to highest; without a progress store
        // every dilemma counts as not carried.
        return progress_ && progress_->get_dilemma_status("dilemma_" + std::to_string(number));
    });
}

}  // namespace moravel
