// The cost of one frame of play without audio rendering: the frame's input, the driver's update
// (bus, agents, player, level) and the listener sync, in a generated level of 200 or 1,000
// agents while the player walks (120 steps a minute) and now and then turns. The engine is on
// OpenAL Soft's null driver; its mixer thread is not counted. The counter `budget` is the
// frame's CPU time on the calling thread as a fraction of the 8.33 ms frame at 120 fps.
#include "play/frame.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "entities/agent.h"
#include "entities/player.h"
#include "game/game.h"
#include "save/progress.h"
#include "util/paths.h"
#include "util/settings.h"
#include "world/level.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path SIM_DATA = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
constexpr double FPS = 120.0;
constexpr double FRAME_BUDGET = 1.0 / FPS;  // seconds
constexpr int PATHS = 16;
constexpr double ROOM = 4000.0;  // map pixels, square

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

Json object(int id, const std::string& name, const std::string& type, double x, double y,
            Json properties, double width = 0.0, double height = 0.0) {
    Json o;
    o["id"] = id;
    o["name"] = name;
    o["type"] = type;
    o["x"] = x;
    o["y"] = y;
    o["width"] = width;
    o["height"] = height;
    o["properties"] = std::move(properties);
    return o;
}

// A square room of sound agents on a grid around the player's start: every fifth loops one of
// the fixture's fifty crowd sounds, half of them patrol one of the square paths, all of them
// test the player against a collision radius and carry a collide trigger.
Json level_with_agents(int count) {
    Json objects = Json::array();
    int id = 1;
    objects.push_back(
        object(id++, "room", "Room", 0, 0,
               {{"footstepsPrefix", "foot_racetrack"}, {"OnEnter", "EnableWalk|EnableRotation"}},
               ROOM, ROOM));
    for (int p = 0; p < PATHS; ++p) {
        Json path = object(id++, "path" + std::to_string(p), "Path", 400.0 + 200.0 * p,
                           400.0 + 150.0 * p, Json::object());
        path["polyline"] = Json::array({{{"x", 0}, {"y", 0}},
                                        {{"x", 300}, {"y", 0}},
                                        {{"x", 300}, {"y", 300}},
                                        {{"x", 0}, {"y", 300}},
                                        {{"x", 0}, {"y", 0}}});
        objects.push_back(path);
    }
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    const double spacing = (ROOM - 400.0) / side;
    for (int i = 0; i < count; ++i) {
        Json properties = {{"active", "yes"},
                           {"collideRadius", "15"},
                           {"OnCollide", "Marker:tag=touched;count=1"}};
        if (i % 5 == 0) {
            properties["soundList"] = "crowd" + std::to_string((i / 5) % 50);
            properties["spatialized"] = "yes";
            properties["looping"] = "yes";
        }
        if (i % 2 == 1) {
            properties["speed"] = std::to_string(20 + i % 40);
            properties["OnLoad"] = "FollowPathWithName:name=path" + std::to_string(i % PATHS);
        }
        objects.push_back(object(id++, "agent" + std::to_string(i), "Sound",
                                 200.0 + spacing * (i % side), 200.0 + spacing * (i / side),
                                 std::move(properties)));
    }
    objects.push_back(object(id++, "player", "Player", ROOM / 2, ROOM / 2,
                             {{"startAngle", "90"}, {"pixelsPerStep", "10"}}));
    Json layer = {{"type", "objectgroup"}, {"name", "Objects"}, {"objects", std::move(objects)}};
    return Json{{"type", "map"}, {"layers", Json::array({std::move(layer)})}};
}

std::string playlist() {
    std::string text = "(playlist\n  (name \"agents\")\n";
    auto sound = [&](const std::string& name, bool spatial) {
        text += "  (sound (spatialized " + std::string(spatial ? "true" : "false") +
                ") (bundle (path \"sfx\") (name \"" + name + "\") (extension \"wav\")))\n";
    };
    for (int i = 0; i < 50; ++i) sound("crowd" + std::to_string(i), true);
    for (const char* name : {"foot_racetrack_s1_L", "foot_racetrack_s1_R", "foot_racetrack_s3_L",
                             "foot_racetrack_s3_R", "hitwall"})
        sound(name, false);
    return text + ")\n";
}

// Everything one benchmark run plays on: its own data tree and writable root, the engine on
// the null driver, the driver with the generated level loaded.
struct World {
    fs::path root;
    std::unique_ptr<moravel::AudioEngine> engine;
    std::unique_ptr<moravel::Settings> settings;
    std::unique_ptr<moravel::GameProgress> progress;
    std::unique_ptr<moravel::RandomSource> random;
    std::unique_ptr<moravel::Game> game;
    std::unique_ptr<moravel::PlayFrame> frame;
    // The actions the script leaves down, as an input keeps them.
    moravel::HeldActions held;

    explicit World(int agents) {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        root = fs::temp_directory_path() / ("moravel-bench-frame-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path data = root / "data";
        fs::create_directories(data / "Exports" / "Moravel");
        fs::create_directories(data / "meta" / "OrbPlayListModel");
        fs::create_directory_symlink(SIM_DATA / "sfx", data / "sfx");
        std::ofstream(data / "Exports" / "Moravel" / "agents.json") << level_with_agents(agents);
        std::ofstream(data / "meta" / "OrbPlayListModel" / "agents.OrbPlayListModel#0.sexp")
            << playlist();
        moravel::set_writable_root(root / "home");
        moravel::AudioEngineOptions options;
        options.hrtf_dir = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
        options.audio_config = root / "home" / "audio.json";
        engine = std::make_unique<moravel::AudioEngine>(options);
        engine->open(/*hrtf_required=*/true, /*loopback=*/false);
        settings = std::make_unique<moravel::Settings>(root / "home" / "settings.json");
        progress = std::make_unique<moravel::GameProgress>(root / "home");
        random = std::make_unique<moravel::RandomSource>(7);
        game = std::make_unique<moravel::Game>(*engine, data, progress.get(), random.get());
        frame = std::make_unique<moravel::PlayFrame>(*game, *settings);
        game->load("agents", 0.0);
    }
    ~World() {
        frame.reset();
        game.reset();
        engine->close();
        moravel::set_writable_root(std::nullopt);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The input of frame k: a foot every half second, alternating; every eight seconds the left
// arrow held for half a second. `held` follows it as an input's held actions would.
std::vector<moravel::InputEvent> frame_events(long long k, moravel::HeldActions& held) {
    std::vector<moravel::InputEvent> events;
    const double now = static_cast<double>(k) / FPS;
    const long long half_second = static_cast<long long>(FPS / 2);
    if (k % half_second == 0) {
        const bool left = (k / half_second) % 2 == 0;
        const moravel::Action foot =
            left ? moravel::Action::FOOT_LEFT : moravel::Action::FOOT_RIGHT;
        moravel::add_events({foot}, true, now, held, events);
        moravel::add_events({foot}, false, now, held, events);
    }
    const long long turn_period = static_cast<long long>(8 * FPS);
    if (k % turn_period == 3)
        moravel::add_events({moravel::Action::TURN_LEFT}, true, now, held, events);
    if (k % turn_period == 3 + half_second)
        moravel::add_events({moravel::Action::TURN_LEFT}, false, now, held, events);
    return events;
}

void BM_FrameWithAgents(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    std::vector<moravel::Pair> start;
    for (const auto& agent : world.game->level()->agents()) start.push_back(agent->position);
    long long k = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        std::vector<moravel::InputEvent> events = frame_events(k, world.held);
        const double started = thread_seconds();
        moravel::FrameResult result =
            world.frame->run(events, k == 0 ? 0.0 : 1.0 / FPS, static_cast<double>(k) / FPS, {},
                             moravel::turn_controls(world.held));
        cpu += thread_seconds() - started;
        benchmark::DoNotOptimize(result);
        ++k;
    }
    state.counters["budget"] = cpu / static_cast<double>(k) / FRAME_BUDGET;
    state.counters["agents"] = static_cast<double>(state.range(0));
    state.counters["sources"] = static_cast<double>(world.engine->source_count());
    // The patrolling half really walks: agents away from where they started.
    int moved = 0;
    for (std::size_t i = 0; i < start.size(); ++i)
        moved += world.game->level()->agents()[i]->position == start[i] ? 0 : 1;
    state.counters["moved"] = moved;
}
BENCHMARK(BM_FrameWithAgents)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
