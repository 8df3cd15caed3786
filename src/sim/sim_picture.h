// A picture of one simulated level run, as SVG: the Room, its floors coloured by ground, the
// agents with their collide radii, the paths, the player's steps (walking, running, trips), the
// agents' tracks with the monsters' state changes, numbered marks where triggers fired (with a
// legend) and the final position. Positions are world units, as in the trace (x right, y up);
// the picture scales them and turns y the right way for the screen. Times are level seconds.
// The picture copies what it shows and holds no reference to the level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assets/tiled.h"
#include "core/messages.h"

namespace moravel {

class Level;

class RunPicture {
  public:
    // A new level is loading: everything seen so far belongs to the level before it.
    void begin_level();
    // The layout of the level just loaded (and started).
    void level_loaded(const Level& level);
    // Every bus delivery: the player's steps and trips are taken from it.
    void bus(double t, const std::string& name, const Params& params);
    void trigger_fired(double t, const MessageBus::FiredTrigger& fired);
    // After each frame: where the agents are and what state the monsters are in.
    void frame(double t, const Level& level);
    // The run is over; `level` is the one still loaded, if any.
    void finish(const Level* level);

    std::string svg() const;
    // Writes svg(); throws std::runtime_error naming the file when it cannot.
    void write(const std::filesystem::path& file) const;

    struct Step {
        double t;
        Pair at;
        std::string state;  // "walking", "running", "tripped", ...
    };
    struct Mark {
        double t;
        Pair at;
        std::string text;
    };
    struct Floor {
        std::string name;
        std::string type;
        LevelRect rect;
        std::string ground;  // footstep prefix; empty: the Room's
    };
    struct Agent {
        std::string name;
        std::string type;
        double collide_radius = 0.0;
        std::vector<Pair> track;   // the start, then every place it moved to
        std::vector<Mark> states;  // monsters: where their state changed, and to what
        std::optional<std::int64_t> last_state;
    };
    struct Ending {
        Pair at;
        double bearing = 0.0;  // degrees, 0 along +x, counter-clockwise
        std::string state;
    };

    std::string level_name;
    LevelRect room;
    std::string room_ground;
    std::vector<Floor> floors;
    std::vector<Agent> agents;
    std::map<std::string, std::vector<Pair>> paths;
    std::optional<Pair> start;
    std::vector<Step> steps;
    std::vector<Mark> trips;
    std::vector<Mark> triggers;  // text: "Object 'name' OnEvent: statement"
    std::optional<Ending> ending;
};

}  // namespace moravel
