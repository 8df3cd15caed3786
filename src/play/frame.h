// One frame of play, shared by the game's frame loop and the simulator: the frame's input
// events go to the move interpreter and the level, held turn keys become one turn, the driver
// updates, and the level's end is read. Times are seconds on the level clock (seconds since the
// current level was loaded); the turn rate is degrees per second. The frame borrows the driver
// and the settings, which outlive it, and owns only which turn keys are held.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"

namespace moravel {

class Game;
class Settings;

inline constexpr double VOLUME_STEP_DB = 2.0;

// What the pause action leads to. A level started meanwhile (a restart from the pause menu)
// makes the rest of the frame's foot presses and its turning void: they belong to the
// interpreter of the level that was replaced.
struct PauseOutcome {
    enum Kind { CONTINUE, LEVEL_STARTED, END_LOOP };
    Kind kind = CONTINUE;
    double now = 0.0;  // with LEVEL_STARTED: the frame's time on the new level's clock
};

// The caller's side of the actions a frame cannot settle alone. Every hook is optional.
struct FrameHooks {
    // The pause flow (the game's pause menu, the simulator's pause toggle).
    std::function<PauseOutcome()> pause;
    // After every skip request; `taken` tells whether an agent skipped.
    std::function<void(bool taken)> skipped;
    // After every volume change, with the master volume in dB.
    std::function<void(double db)> volume_changed;
};

struct FrameResult {
    bool finished = false;  // the level has finished; hand over to the level-end flow
    bool end_loop = false;  // the pause flow asked to end the loop
};

class PlayFrame {
  public:
    PlayFrame(Game& game, const Settings& settings);

    // One frame at level time `now`, `dt` seconds after the previous one (0 for the first),
    // with the frame's events in order. `stick` is the right stick's turn rate, -1 (left) to 1.
    FrameResult run(const std::vector<InputEvent>& events, double dt, double now,
                    const FrameHooks& hooks = {}, double stick = 0.0);

    // Forgets held keys, for a run that starts over.
    void release_all() { turn_left_held = turn_right_held = false; }

    bool turn_left_held = false;
    bool turn_right_held = false;

  private:
    // True when the pause flow started another level.
    bool handle(const InputEvent& event, bool feet_void, const FrameHooks& hooks,
                PauseOutcome& pause);
    void step(const std::string& foot, double time);
    void skip(const FrameHooks& hooks);
    void change_volume(double db, const FrameHooks& hooks);
    void turn(double dt, double stick);

    Game& game_;
    const Settings& settings_;
};

}  // namespace moravel
