// One frame of play, shared by the game's frame loop and the simulator: the frame's input
// events go to the move interpreter and the level, held turn keys become one turn, the driver
// updates, and the level's end is read. Times are seconds on the level clock (seconds since the
// current level was loaded); the turn rate is degrees per second. The frame borrows the driver
// and the settings, which outlive it. It keeps no record of what is held: that is the input's,
// handed in with each frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"

namespace moravel {

class Game;
class Settings;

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
    // The actions that only speak (reviewing the history, every key); play goes on.
    std::function<void(Action action)> spoken;
    // A line the frame itself has to say: where to go.
    std::function<void(const std::string& line)> say;
};

// The turning asked for in a frame, read once its events are in: the turn actions held and the
// right stick's turn rate, -1 (left) to 1.
struct TurnControls {
    bool left = false;
    bool right = false;
    double stick = 0.0;
};

// From the input, whose held actions also follow turn keys pressed or let go while a menu had
// the input.
TurnControls turn_controls(const Input& input);
// From held actions alone, without a stick (the simulator's scripted actions).
TurnControls turn_controls(const HeldActions& held);

struct FrameResult {
    bool finished = false;  // the level has finished; hand over to the level-end flow
    bool end_loop = false;  // the pause flow asked to end the loop
};

class PlayFrame {
  public:
    PlayFrame(Game& game, const Settings& settings);

    // One frame at level time `now`, `dt` seconds after the previous one (0 for the first),
    // with the frame's events in order and the turning they leave.
    FrameResult run(const std::vector<InputEvent>& events, double dt, double now,
                    const FrameHooks& hooks = {}, const TurnControls& turning = {});

  private:
    // True when the pause flow started another level.
    bool handle(const InputEvent& event, bool feet_void, const FrameHooks& hooks,
                PauseOutcome& pause);
    void step(const std::string& foot, double time);
    void skip(const FrameHooks& hooks);
    void change_volume(double db, const FrameHooks& hooks);
    // The spoken direction, or why there is none.
    std::string where_to_go() const;
    void turn(double dt, const TurnControls& turning);

    Game& game_;
    const Settings& settings_;
};

}  // namespace moravel
