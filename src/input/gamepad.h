// The controller reader: the first game controller, read through SDL so that it yields the same
// input events as the keyboard (action, "down" or "up", seconds on the program's clock). A pad
// in SDL's controller database is read by button position; any other joystick falls back to
// the raw joystick with a guessed Xbox layout. Triggers become presses with hysteresis and the
// right stick's X becomes a turn rate (-1 left … 1 right). The Gamepad owns its SDL device;
// the bindings and the clock belong to the caller and outlive it.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "util/clock.h"
#include "util/language.h"

namespace moravel {

// Right-stick deflection (0 … 1) below which nothing turns.
inline constexpr double DEAD_ZONE = 0.25;
// Trigger travel (0 … 1) at or above which a released trigger is pressed, and at or below which
// a pressed one is released; between the two nothing changes.
inline constexpr double TRIGGER_PRESS = 0.5;
inline constexpr double TRIGGER_RELEASE = 0.35;

// The spoken description of a connected pad: its name ("controller" when it has none), the
// buttons of the feet, confirm, cancel and pause, and for a pad outside the controller database
// a warning that its layout is guessed. Shared with the scripted input of tests and the
// simulator, so both describe a pad in the same words, in the player's language.
std::string describe_pad(std::string_view name, bool recognised, const PadMap& padmap);
// Said through `tr` when no pad is connected.
inline constexpr std::string_view NO_CONTROLLER = N_("No controller found.");

// A raw hat position: x -1 left … 1 right, y -1 down … 1 up.
using HatPosition = std::pair<int, int>;

class Gamepad {
  public:
    // Opens the first attached device, if any; only at construction, so a pad plugged in later
    // waits for the next start.
    Gamepad(PadMap& padmap, Clock& clock);
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    bool connected() const { return controller_ != nullptr || joystick_ != nullptr; }
    // Opened through the controller database.
    bool recognised() const { return controller_ != nullptr; }
    const std::string& name() const { return name_; }

    // The bindable name an event is about: a controller button's database name, a raw joystick
    // button's fallback name; otherwise (and for buttons without a name) empty.
    static std::string button_name(const SDL_Event& event);
    // The fallback name of a raw hat position ("dpleft" …), empty for the centre and diagonals.
    static std::string hat_name(HatPosition position);
    static HatPosition hat_position(Uint8 sdl_hat);

    // The input events one SDL event produces, stamped `time` (default: the clock now).
    std::vector<InputEvent> handle(const SDL_Event& event, double time);
    std::vector<InputEvent> handle(const SDL_Event& event) { return handle(event, clock_.now()); }
    // The trigger presses and releases since the last call; call once per poll.
    std::vector<InputEvent> poll_triggers();
    // "lefttrigger" or "righttrigger" (tested in that order) when pulled to the press threshold
    // now, else empty.
    std::string pressed_trigger() const;

    // Bookkeeping for the rebinding capture, which reads a press before the bindings see it:
    // the hat's position and a trigger's pressed flag are recorded, so the next poll does not
    // report the captured press again.
    void set_hat(HatPosition position) { hat_ = position; }
    void mark_trigger_down(std::string_view trigger);
    // The device an SDL joystick or controller event comes from is this pad.
    bool owns(const SDL_Event& event) const;

    double turn_rate() const;
    bool is_held(Action action) const { return held.contains(action); }
    // The spoken description of the pad and its main bindings.
    std::string describe() const;
    // Closes the device; the reader then behaves as without a pad.
    void close();

    // Actions whose button is down now.
    HeldActions held;

  private:
    void emit(std::string_view button, bool down, double time, std::vector<InputEvent>& out);
    std::vector<InputEvent> forget_device(double time);
    double trigger_travel(int which) const;
    double right_stick_x() const;

    PadMap& padmap_;
    Clock& clock_;
    SDL_GameController* controller_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
    std::string name_;
    HatPosition hat_{0, 0};
    bool trigger_down_[2] = {false, false};
    bool subsystems_ = false;
};

}  // namespace moravel
