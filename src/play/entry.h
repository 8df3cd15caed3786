// The program: start-up in its fixed order, the frame loop at 120 frames a second, Starting a
// level (the one way a level is entered), the hand-overs to the pause and level-end flows, and
// shutdown. Times are seconds: the level clock is the program clock minus `t0`, the moment the
// current level was loaded. The program owns the engine, bindings, settings, progress, driver and
// input for the run; the reporter and the clock belong to the caller and outlive it. The same
// program runs the game (system clock, SDL input, the default audio device) and the simulator's
// program mode (virtual clock, scripted input, loopback).
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "entities/player.h"
#include "shell/flows.h"
#include "util/clock.h"

namespace moravel {

class Game;
class GameProgress;
class Input;
class KeyMap;
class PadMap;
class Reporter;
class Settings;

inline constexpr double FRAME_RATE = 120.0;
inline constexpr double STATUS_INTERVAL = 10.0;

// What differs between the game and the simulator.
struct ProgramSetup {
    Clock* clock = nullptr;
    // Opens the input over the bindings, once the level argument is known to be good.
    std::function<std::unique_ptr<Input>(KeyMap&, PadMap&, Clock&)> make_input;
    AudioEngineOptions audio;
    bool loopback = false;
    // The content folder; absent: game_data_dir().
    std::optional<std::filesystem::path> content;
    // The levels' random source; absent: the driver's own.
    RandomSource* random = nullptr;
    // Hooks for a watcher (the simulator's trace). Each may be empty.
    std::function<void(AudioEngine&)> engine_opened;
    std::function<void(Game&)> game_created;
    std::function<void(const std::string& stem)> level_started;
    std::function<void(Game&)> level_finished;
    // Diagnostics: the seconds from a foot key's input time stamp to the play call of the sound
    // that step started (the footstep), for every step that sounds.
    std::function<void(double seconds)> step_heard;
    // Ends the platform's media layer after everything is closed (SDL_Quit in the game).
    std::function<void()> shut_down_platform;
};

// Prints and speaks the level that has just been loaded, with its pauses.
void announce_level(Game& game, Reporter& reporter, Clock& clock);

class Program {
  public:
    Program(Reporter& reporter, ProgramSetup setup);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The whole run with the command line's arguments (at most one: a level stem). 0 after a
    // normal end, 1 when the named level does not exist.
    int main(const std::vector<std::string>& args);

    // Starting a level: a new level clock, the driver's load (tearing down the level before),
    // the unlock when asked, the status line's restart, the announcement.
    void start_level(const std::string& stem, bool unlock);
    // Seconds since the current level was loaded.
    double level_now() const;

    // For the flows, once start-up has made them.
    Reporter& reporter() { return reporter_; }
    Clock& clock() { return *setup_.clock; }
    AudioEngine& engine() { return *engine_; }
    KeyMap& keymap() { return *keymap_; }
    PadMap& padmap() { return *padmap_; }
    Settings& settings() { return *settings_; }
    GameProgress& progress() { return *progress_; }
    Game& game() { return *game_; }
    Input& input() { return *input_; }
    const std::filesystem::path& content() const { return content_; }

  private:
    void open_audio();
    void keep_audio();
    void watch_steps();
    void load_bindings();
    void greet();
    // True when the run goes on to play, false when the opening flow chose nothing.
    bool open_play(const std::optional<std::string>& level);
    void frame_loop();
    FlowContext& flow_context();
    bool apply(const FlowOutcome& outcome);
    void report_status(double now);
    int shut_down(bool played);

    Reporter& reporter_;
    ProgramSetup setup_;
    std::filesystem::path content_;
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<KeyMap> keymap_;
    std::unique_ptr<PadMap> padmap_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<GameProgress> progress_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<FlowContext> flow_context_;
    // The caller's clock with the audio kept (device, fades, voices) at every frame and wait.
    std::unique_ptr<Clock> watching_clock_;
    double t0_ = 0.0;
    // The program-clock stamps of the foot presses being handled, while their frame runs.
    std::deque<double> pending_steps_;
    double last_report_ = 0.0;
};

// The game's own setup over the system clock: SDL input, the default device, SDL shut down at
// the end. With MORAVEL_LATENCY_LOG naming a file, each step's key-to-sound time is appended to
// it in seconds, one a line.
ProgramSetup game_setup(Clock& clock);

}  // namespace moravel
