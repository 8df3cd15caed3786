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

// The Room's keys beyond the ground's, which it reads as a surface. Unreadable numbers give 0
// (the rule of core/properties.h): an `inactivityTime` of 0 switches the nag off.
const Property<Level> ROOM_PROPERTIES[] = {
    {"hitWallSound", &Level::hit_wall_sound},
    {"inactivityTime", &Level::inactivity_time},
    {"inactivitySounds", &Level::set_inactivity_sounds},
};

template <typename Kind>
std::unique_ptr<GameAgent> make(MessageBus& bus, const LevelObject& object, SoundBank* bank,
                                Level* level) {
    return std::make_unique<Kind>(bus, object.name, object.position(), bank, level);
}

template <typename Kind>
std::vector<Kind*> agents_of(const std::vector<std::unique_ptr<GameAgent>>& agents) {
    std::vector<Kind*> found;
    for (const auto& agent : agents) {
        if (auto* kind = dynamic_cast<Kind*>(agent.get())) found.push_back(kind);
    }
    return found;
}

}  // namespace

std::unique_ptr<GameAgent> make_agent(const LevelObject& object, MessageBus& bus, SoundBank* bank,
                                      Level* level) {
    const std::string& type = object.type;
    if (type == "Sound") return make<SoundAgent>(bus, object, bank, level);
    if (type == "Collectible") return make<Collectible>(bus, object, bank, level);
    if (type == "Monster" || type == "ForgetfulMan") return make<Monster>(bus, object, bank, level);
    if (type == "Dilemma") return make<Dilemma>(bus, object, bank, level);
    return nullptr;
}

int dilemma_number(std::string_view dilemma_id) {
    if (dilemma_id.empty() || !std::isdigit(static_cast<unsigned char>(dilemma_id.back())))
        return 0;
    return dilemma_id.back() - '0';
}

std::string dilemma_outcome_name(int highest, const std::function<bool(int number)>& carried) {
    std::string outcome(Collectible::DILEMMA_OUTCOME);
    for (int i = 1; i <= highest; ++i) outcome += carried(i) ? "_1" : "_0";
    return outcome;
}

Level::Level(MessageBus& bus, SoundBank& bank, GameProgress* progress, RandomSource* random)
    : Surface(bus, LevelRect{}, 0, 0, ""),
      own_random_(random ? nullptr : std::make_unique<RandomSource>()),
      bank(bank),
      progress(progress),
      rng(random ? *random : *own_random_),
      // Read again for every level, so that the player's change counts from the next one.
      outdoor_reverb(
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
    for (const auto& [message, key] : AGENT_STATEMENTS) {
        subscriptions_.add(message, [this, message, key](Params& params) {
            check_addressee(message, param_text(params, std::string(key)));
        });
    }
}

Level::~Level() = default;

void Level::subscribe(std::string_view message, void (Level::*handler)(Params&)) {
    subscriptions_.add(message, [this, handler](Params& params) { (this->*handler)(params); });
}

// --- Loading and starting ------------------------------------------------------------------

Level& Level::load(const std::filesystem::path& path,
                   const std::optional<std::string>& level_name) {
    data = load_level(path, level_name);
    name = data->name;
    rect = data->rect;
    position = Pair{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0};
    if (data->room) {
        apply_room_properties(data->room->settable());
        add_triggers(data->room->triggers);
    }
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
    for (const LevelObject& object : data->objects) {
        if (object.type == "Surface" || object.type == "ActionSurface") {
            LevelRect area = object.rect.value_or(LevelRect{object.x - object.width / 2.0,
                                                            object.y - object.height / 2.0,
                                                            object.width, object.height});
            auto floor = std::make_unique<Surface>(
                bus, area, static_cast<std::int64_t>(floors.size()) + 1, 0, object.name);
            floor->apply_properties(object.settable());
            floor->add_triggers(object.triggers);
            floors.push_back(std::move(floor));
        } else if (object.type == "Path") {
            paths[object.name] = object.polyline;
        } else if (auto agent = make_agent(object, bus, &bank, this)) {
            agent->apply_properties(object.settable());
            agent->add_triggers(object.triggers);
            agents.push_back(std::move(agent));
        }
    }
}

void Level::build_player() {
    if (!data->player) return;
    const LevelObject& object = *data->player;
    player = std::make_unique<Player>(bus, *this, rng);
    player->playlist = &bank;
    player->position = object.position();
    player->pixels_per_step = Player::DEFAULT_PIXELS_PER_STEP;
    player->apply_properties(object.settable());
    player->footsteps_prefix = footsteps_prefix;
    player->add_triggers(object.triggers);
    player->set_start_angle(player->start_angle);
}

void Level::choose_reverb() {
    std::vector<std::string> prefixes;
    for (const auto& floor : floors) prefixes.push_back(floor->footsteps_prefix);
    prefixes.push_back(footsteps_prefix);
    reverb_profile = reverb_profile_for(prefixes, outdoor_reverb);
    bank.engine().set_reverb_profile(reverb_profile);
}

void Level::start(double now) {
    last_activity = now;
    last_update = now;
    bus.update(now);
    trigger_on_enter();
    bus.update(now);
    for (auto& agent : agents) {
        if (!agent->active) continue;
        agent->active = false;
        agent->activate();
    }
    bus.update(now);
}

// --- Running -------------------------------------------------------------------------------

void Level::update(double now) {
    if (paused) return;
    double dt = std::max(0.0, now - last_update);
    last_update = now;
    bus.update(now);
    for (auto& agent : agents) agent->update(now, dt);
    bus.drain();
    check_inactivity(now);
}

void Level::player_was_active(double now) {
    last_activity = now;
}

void Level::check_inactivity(double now) {
    if (inactivity_time <= 0.0 || inactivity_sounds.empty()) return;
    if (now - last_activity < inactivity_time) return;
    play_inactivity_sound(now);
}

void Level::play_inactivity_sound(double now) {
    if (nag_sound && nag_sound->playing()) nag_sound->stop();
    double duration = 0.0;
    if (!inactivity_sounds.empty()) {
        const std::string& next =
            inactivity_sounds[current_inactivity_sound % inactivity_sounds.size()];
        if (Sound* sound = bank.sound(next)) {
            sound->set_spatialized(false);
            sound->set_looping(false);
            sound->play();
            nag_sound = sound;
            duration = sound->duration();
        }
        current_inactivity_sound = (current_inactivity_sound + 1) % inactivity_sounds.size();
    }
    last_activity = now + duration;
}

void Level::set_inactivity_sounds(std::string_view list) {
    inactivity_sounds = split_sound_list(list);
    current_inactivity_sound = 0;
}

void Level::pause() {
    if (paused) return;
    paused = true;
    if (player) player->pause();
    for (auto& agent : agents) agent->pause();
}

void Level::resume(double now) {
    if (!paused) return;
    paused = false;
    if (player) player->resume();
    for (auto& agent : agents) agent->resume();
    last_activity = now;
    last_update = now;
}

void Level::shutdown() {
    for (auto& agent : agents) agent->deactivate_no_callback();
    bank.stop_all();
    bus.clear();
}

// --- Lookups -------------------------------------------------------------------------------

GameAgent* Level::agent(std::string_view agent_name) const {
    for (const auto& agent : agents) {
        if (agent->name == agent_name) return agent.get();
    }
    return nullptr;
}

const std::vector<Pair>* Level::path_with_name(std::string_view path_name) const {
    auto found = paths.find(path_name);
    return found == paths.end() ? nullptr : &found->second;
}

std::string Level::text() const {
    std::ostringstream out;
    out << "<Level '" << name << "' " << agents.size() << " agents, " << floors.size()
        << " surfaces>";
    return out.str();
}

// --- Following the player ------------------------------------------------------------------

void Level::on_player_moved(Params& params) {
    auto where = param_pair(params, "position");
    if (!where) return;
    player_was_active(bus.now);
    if (!player) return;
    Surface* best = this;
    for (auto& floor : floors) {
        if (floor->contains(where->x, where->y) && floor->z > best->z) best = floor.get();
    }
    const std::string& prefix =
        best->footsteps_prefix.empty() ? footsteps_prefix : best->footsteps_prefix;
    if (player->current_surface_id != best->surface_id) {
        for (auto& floor : floors) {
            if (floor.get() == best || !floor->player_is_on_surface) continue;
            floor->player_is_on_surface = false;
            floor->trigger_on_exit();
            if (player->state == Player::STATE_JUMPING) {
                floor->trigger_on_exit_jumping();
            } else {
                floor->trigger_on_exit_not_jumping();
            }
        }
        best->player_is_on_surface = true;
        player->current_surface_id = static_cast<int>(best->surface_id);
        best->trigger_on_enter();
    } else {
        best->trigger_on_step();
    }
    if (best->trip_bpm > 0.0) player->set_trip_bpm(best->trip_bpm);
    if (best->run_bpm > 0.0) player->run_bpm = best->run_bpm;
    player->trip_sound = best->trip_sound;
    player->shuffle_sound = best->shuffle_sound;
    player->footsteps_prefix = prefix;
}

// --- Script handlers -----------------------------------------------------------------------

void Level::check_addressee(std::string_view message, const std::string& agent_name) const {
    if (agent_name.empty() || agent(agent_name) != nullptr) return;
    bank.engine().note("no agent named '" + agent_name + "' in the level '" + name + "' for " +
                       std::string(message));
}

void Level::on_enemy_state(Params& params) {
    const std::string target = param_text(params, "name");
    for (Monster* monster : agents_of<Monster>(agents)) {
        if (monster->name == target) {
            monster->change_state_to(param_integer(params, "state", 1));
            return;
        }
    }
}

void Level::on_play_spatial_sound(Params& params) {
    Sound* sound = bank.sound(param_text(params, "soundName"));
    if (!sound) return;
    sound->set_spatialized(true);
    if (auto where = param_pair(params, "position")) sound->set_planar(where->x, where->y, 0.0);
    sound->play();
}

void Level::on_change_inactivity_time(Params& params) {
    inactivity_time = param_number(params, "value");
    last_activity = bus.now;
}

void Level::on_change_inactivity_sound_list(Params& params) {
    set_inactivity_sounds(param_text(params, "soundList"));
}

void Level::on_load_level_with_name(Params& params) {
    const Value* target = param(params, "name");
    next_level = target ? std::optional<std::string>(value_text(*target)) : std::nullopt;
    finished = true;
}

void Level::on_present_adios(Params&) {
    game_complete = true;
    finished = true;
    next_level.reset();
}

void Level::on_shut_down_level(Params& params) {
    shutting_down = true;
    const std::string sender = param_text(params, "senderName");
    for (int sweep = 0; sweep < 4; ++sweep) {
        std::vector<GameAgent*> others;
        for (auto& agent : agents) {
            if (agent->name != sender && (agent->active || agent->sound))
                others.push_back(agent.get());
        }
        if (others.empty()) break;
        for (GameAgent* agent : others) agent->deactivate();
    }
    if (nag_sound && nag_sound->playing()) nag_sound->stop();
    inactivity_sounds.clear();
    inactivity_time = 0.0;
    bus.post(KTX_MESSAGE_DisableHands);
    bus.post(KTX_MESSAGE_DisableWalk);
    bus.post(KTX_MESSAGE_DisableRotation);
}

void Level::on_player_did_collide_a_wall(Params&) {
    std::string wall =
        hit_wall_sound.empty() ? std::string(DEFAULT_HIT_WALL_SOUND) : hit_wall_sound;
    Sound* sound = bank.sound(wall);
    if (!sound) return;
    sound->set_send_to_reverb(true);
    sound->set_wet_gain(HIT_WALL_WET_GAIN);
    sound->play();
}

// --- Narration memory and dilemmas ---------------------------------------------------------

bool Level::can_skip_sound(const std::string& sound_name) const {
    return progress && progress->can_skip_sound(sound_name);
}

void Level::save_skippable_sound(const std::string& sound_name) {
    if (progress) progress->save_skippable_sound(sound_name);
}

std::string Level::apply_telephone_door() {
    if (agents_of<Dilemma>(agents).empty()) return "";
    Collectible* door = nullptr;
    for (Collectible* collectible : agents_of<Collectible>(agents)) {
        bool shuts_down = std::any_of(
            collectible->triggers.begin(), collectible->triggers.end(), [](const Trigger& t) {
                return t.notification_name.find("ShutDownLevel") != std::string::npos;
            });
        if (shuts_down) {
            door = collectible;
            break;
        }
    }
    if (!door || door->loop_sound == TELEPHONE_DOOR) return "";
    if (!bank.ensure(std::string(TELEPHONE_DOOR), std::string(TELEPHONE_PATH), true)) return "";
    door->loop_sound = TELEPHONE_DOOR;
    return door->loop_sound;
}

std::string Level::apply_missing_third_note() {
    if (name != THIRD_NOTE_LEVEL) return "";
    Collectible* note = nullptr;
    for (Collectible* collectible : agents_of<Collectible>(agents)) {
        if (collectible->name == THIRD_NOTE_AGENT) {
            note = collectible;
            break;
        }
    }
    if (!note || !note->loop_sound.empty()) return "";
    if (!bank.ensure(std::string(THIRD_NOTE), std::string(THIRD_NOTE_PATH), true)) return "";
    note->loop_sound = THIRD_NOTE;
    return note->loop_sound;
}

std::string Level::solve_dilemmas() {
    int highest = 0;
    for (Dilemma* dilemma : agents_of<Dilemma>(agents)) {
        if (progress) progress->save_dilemma_status(dilemma->collected, dilemma->dilemma_id);
        highest = std::max(highest, dilemma_number(dilemma->dilemma_id));
    }
    return dilemma_outcome_name(highest, [this](int number) {
        return progress && progress->get_dilemma_status("dilemma_" + std::to_string(number));
    });
}

}  // namespace moravel
