// The input seam: what the frame loop, the menus and the splash ask of the player's hands. The
// game's InputSource reads SDL's queue (keyboard and controller); tests and the simulator give
// scripted input. Event times are seconds on the program's Clock (util/clock.h), the same counter
// the level clock runs on, so a key's level time is its time minus the level's start.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/keymap.h"

namespace moravel {
class PadMap;
}

namespace moravel {

// One input event: an action, whether its key or button went down (or up), and its time.
// Where an event comes from the input, `time` is on the program's clock; the play frame
// receives it converted to the level clock. Identifiers of actions are text only in the files
// that bind them and in the simulator's script; a name outside the vocabulary never becomes an
// event.
struct InputEvent {
    Action action = Action::CONFIRM;
    bool down = true;
    double time = 0.0;
};

// The actions whose key or button is down, as the events so far tell. Only add_events and
// release_held write one, so what is held always agrees with the downs and ups handed out.
using HeldActions = std::set<Action>;

// The events of the actions, appended to `out`.
void add_events(const std::vector<Action>& actions, bool down, double time,
                std::vector<InputEvent>& out);

// The same for a key or button going down or up, keeping `held` up to date. Two keys of one
// action are one action: letting go of either lets go of it.
void add_events(const std::vector<Action>& actions, bool down, double time, HeldActions& held,
                std::vector<InputEvent>& out);

// Lets go of every held action, appending its up to `out`.
void release_held(HeldActions& held, double time, std::vector<InputEvent>& out);

class Input {
  public:
    virtual ~Input() = default;

    // Every event pending since the last call, in order. Never blocks.
    virtual std::vector<InputEvent> poll() = 0;
    // The action's key (or controller button) is down.
    virtual bool is_held(Action action) const = 0;
    // The right stick's turn rate, -1 (left) to 1; 0 without a controller.
    virtual double turn_rate() const = 0;
    // The player asked to close the window. Once true, stays true.
    virtual bool quit_requested() const = 0;
    // The raw name of the next key pressed (no bindings applied), or nothing for Escape, a quit
    // or the time-out.
    virtual std::optional<std::string> capture_key(double timeout = 10.0) = 0;
    // The bindable name of the next controller button, or nothing for Escape, a quit or the
    // time-out.
    virtual std::optional<std::string> capture_button(double timeout = 10.0) = 0;
    // The connected controller, if any: its name and the spoken description of its layout.
    virtual bool pad_connected() const = 0;
    virtual std::string pad_name() const = 0;
    virtual std::string pad_description() const = 0;
    // Releases the window and devices; the input answers nothing afterwards.
    virtual void close() = 0;
    // The bindings the input reads, for telling the player the keys; null when it has none.
    virtual const KeyMap* keymap() const { return nullptr; }
    virtual const PadMap* padmap() const { return nullptr; }
};

}  // namespace moravel
