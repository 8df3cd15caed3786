// The running form of one level export: the level rectangle (itself a surface with the
// Room's ground and triggers), the floors, the agents, the routes and the player, advanced
// frame by frame on the level clock (seconds since the level was loaded).
// The level owns its floors, agents, routes and player; the bus and the sound bank belong to
// the game driver, the progress store to the program. All of them outlive the level.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/tiled.h"
#include "entities/agent.h"
#include "entities/player.h"
#include "world/surface.h"

namespace moravel {

class GameProgress;
class Sound;
class SoundBank;

// The level is the Room's surface to everyone, and answers what its player (PlayerLevel) and
// agents (AgentLevel) ask of it. Its state is read through the accessors below and changed only
// by its own operations and the messages it handles.
class Level : public Surface, public PlayerLevel, public AgentLevel {
    // Declared first: `rng_` may refer to it.
    std::unique_ptr<RandomSource> own_random_;

  public:
    static constexpr std::string_view DEFAULT_HIT_WALL_SOUND = "hitwall";
    static constexpr double HIT_WALL_WET_GAIN = 0.5;
    static constexpr std::string_view TELEPHONE_DOOR = "door_telephone_living";
    static constexpr std::string_view TELEPHONE_PATH = "mv1/spatialized/door_telephone_living.m4a";
    static constexpr std::string_view THIRD_NOTE_LEVEL = "mv1_17";
    static constexpr std::string_view THIRD_NOTE_AGENT = "note3";
    static constexpr std::string_view THIRD_NOTE = "note_brass_01_dry_d_living_+5";
    static constexpr std::string_view THIRD_NOTE_PATH =
        "mv1/spatialized/note_brass_01_dry_d_living_+5.m4a";

    // Subscribes the level's handlers; build it before the agents and the player. Without a
    // random source the level owns one of its own.
    Level(MessageBus& bus, SoundBank& bank, GameProgress* progress = nullptr,
          RandomSource* random = nullptr);
    ~Level() override;

    Level& load(const std::filesystem::path& path,
                const std::optional<std::string>& name = std::nullopt);
    void start(double now = 0.0);
    void update(double now);
    void pause();
    void resume(double now);
    void shutdown();

    // The Room's properties: the ground's keys (as any surface), then the wall sound and the
    // inactivity nag; keys starting with "On" and every unknown key are passed over.
    void apply_room_properties(const Params& properties);
    // The Room's keys, in the order they are applied, with this level's values.
    std::vector<PropertyField> room_property_fields() const;

    void player_was_active(double now);
    void play_inactivity_sound(double now);
    void set_inactivity_sounds(std::string_view list);

    // The wall test on the level rectangle.
    bool contains(double x, double y) const override { return Surface::contains(x, y); }
    GameAgent* agent(std::string_view agent_name) const;

    // A route, as a Path object of the export gives one; a later one of the same name replaces
    // the earlier.
    void add_path(const std::string& path_name, std::vector<Pair> points);
    // Takes an agent built for this level; it is updated and hears messages after those
    // before it.
    GameAgent& adopt(std::unique_ptr<GameAgent> agent);

    // What the agents ask of the level.
    const std::vector<Pair>* path_with_name(std::string_view path_name) const override;
    bool can_skip_sound(const std::string& sound_name) const override;
    void save_skippable_sound(const std::string& sound_name) override;
    std::string solve_dilemmas() override;

    std::string apply_telephone_door();
    std::string apply_missing_third_note();

    // "<Level 'mv1_1' 3 agents, 2 surfaces>"
    std::string text() const;

    // --- What the level holds ---------------------------------------------------------------
    const std::optional<LevelData>& data() const { return data_; }  // absent before load()
    const std::vector<std::unique_ptr<GameAgent>>& agents() const { return agents_; }
    const std::vector<std::unique_ptr<Surface>>& floors() const { return floors_; }
    const std::map<std::string, std::vector<Pair>, std::less<>>& paths() const { return paths_; }
    Player* player() const { return player_.get(); }  // null in a level without one
    const std::string& reverb_profile() const { return reverb_profile_; }
    const std::string& hit_wall_sound() const { return hit_wall_sound_; }  // empty: the default

    // --- The inactivity nag -----------------------------------------------------------------
    double inactivity_time() const { return inactivity_time_; }  // seconds; 0 or less: off
    const std::vector<std::string>& inactivity_sounds() const { return inactivity_sounds_; }
    std::size_t current_inactivity_sound() const { return current_inactivity_sound_; }
    double last_activity() const { return last_activity_; }

    // --- How it stands ----------------------------------------------------------------------
    bool paused() const { return paused_; }
    bool shutting_down() const { return shutting_down_; }
    bool finished() const { return finished_; }
    bool game_complete() const { return game_complete_; }
    // The level the script asked for next, when it asked.
    const std::optional<std::string>& next_level() const { return next_level_; }

  private:
    static const Property<Level> ROOM_PROPERTIES[];

    void subscribe(std::string_view message, void (Level::*handler)(Params&));
    void build_objects();
    void build_player();
    void choose_reverb();
    void check_inactivity(double now);
    void check_addressee(std::string_view message, const std::string& agent_name) const;

    void on_enemy_state(Params& params);
    void on_play_spatial_sound(Params& params);
    void on_change_inactivity_time(Params& params);
    void on_change_inactivity_sound_list(Params& params);
    void on_load_level_with_name(Params& params);
    void on_shut_down_level(Params& params);
    void on_present_adios(Params& params);
    void on_player_moved(Params& params);
    void on_player_did_collide_a_wall(Params& params);

    SoundBank& bank_;
    GameProgress* progress_;
    RandomSource& rng_;  // shared with the player
    std::optional<LevelData> data_;
    std::vector<std::unique_ptr<GameAgent>> agents_;  // file order: update and delivery order
    std::vector<std::unique_ptr<Surface>> floors_;    // file order
    std::map<std::string, std::vector<Pair>, std::less<>> paths_;
    std::unique_ptr<Player> player_;
    std::string hit_wall_sound_{DEFAULT_HIT_WALL_SOUND};  // empty also gives the default
    double inactivity_time_ = 0.0;
    std::vector<std::string> inactivity_sounds_;
    std::size_t current_inactivity_sound_ = 0;
    double last_activity_ = 0.0;
    Sound* nag_sound_ = nullptr;
    double last_update_ = 0.0;
    bool shutting_down_ = false;
    bool paused_ = false;
    // The player's reverb for open-air levels, read from the audio settings for every level.
    std::string outdoor_reverb_;
    std::string reverb_profile_ = "indoor";
    std::optional<std::string> next_level_;
    bool finished_ = false;
    bool game_complete_ = false;

    // Declared last: the level's handlers leave the bus before anything they use is destroyed.
    Subscriptions subscriptions_{bus};
};

// The map object types a level builds an agent for (make_agent).
inline constexpr std::array<std::string_view, 5> AGENT_BUILT_TYPES = {
    "Sound", "Collectible", "Monster", "ForgetfulMan", "Dilemma"};
// The object types of a level export the system handles: the untyped object, the types the
// importer takes itself (Room, Player) or drops (Comment), the floors and paths the level builds,
// and the agent types above. Anything else is missing content.
inline constexpr auto IMPLEMENTED_TYPES = [] {
    constexpr std::array<std::string_view, 7> without_agent = {
        "", "Path", "Room", "Player", "Comment", "Surface", "ActionSurface"};
    std::array<std::string_view, without_agent.size() + AGENT_BUILT_TYPES.size()> all{};
    auto end = std::copy(without_agent.begin(), without_agent.end(), all.begin());
    std::copy(AGENT_BUILT_TYPES.begin(), AGENT_BUILT_TYPES.end(), end);
    return all;
}();

// The agent a level builds for a map object of one of the AGENT_BUILT_TYPES; null for every
// other type. Properties and triggers are the caller's to apply. `bank`
// and `level` may be null (see GameAgent).
std::unique_ptr<GameAgent> make_agent(const LevelObject& object, MessageBus& bus, SoundBank* bank,
                                      AgentLevel* level);

// The number a dilemma id gives its dilemma: its last character when that is a digit, else 0.
int dilemma_number(std::string_view dilemma_id);
// The ending sound for dilemmas numbered 1 to `highest`: "dilemmaOutcome" followed by "_1" for
// each one carried and "_0" for each one not.
std::string dilemma_outcome_name(int highest, const std::function<bool(int number)>& carried);

}  // namespace moravel
