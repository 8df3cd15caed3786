// Scripted hands for tests and the simulator: a timeline of key presses, controller buttons,
// stick positions and a window close, played against a VirtualClock. Keys go through the
// keyboard bindings and buttons through the controller bindings exactly as the SDL input source
// does, so Return brings confirm and skip, and a rebinding takes effect at the next poll. Times
// are seconds on the clock. The bindings and the clock are borrowed and must outlive the input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"
#include "input/padmap.h"

namespace moravel {

class VirtualClock;

class ScriptedInput final : public Input {
  public:
    // Without bindings, the defaults of this run (a KeyMap of the input's own, no file).
    explicit ScriptedInput(VirtualClock& clock, const KeyMap* keymap = nullptr,
                           const PadMap* padmap = nullptr);

    // --- The script: each call adds one entry at `time`; entries keep time order, and entries
    // at the same time keep the order they were added in.
    // A raw key (lower-case name, as the SDL source names keys).
    ScriptedInput& key(double time, std::string_view name, std::string_view phase = "down");
    // A key pressed at `time` and released `hold` seconds later.
    ScriptedInput& tap(double time, std::string_view name, double hold = 0.05);
    // A controller button by its bindable name ("a", "dpleft", "lefttrigger"); ignored without a
    // connected pad.
    ScriptedInput& button(double time, std::string_view name, std::string_view phase = "down");
    ScriptedInput& press_button(double time, std::string_view name, double hold = 0.05);
    // An action as it would come out of the bindings, bypassing them.
    ScriptedInput& action(double time, Action action, std::string_view phase = "down");
    // The right stick's turn rate (-1 left … 1) from `time` on.
    ScriptedInput& stick(double time, double rate);
    // The window is closed.
    ScriptedInput& quit(double time);

    // A controller is plugged in from the start: its name and whether the controller database
    // knows it. Its buttons go through the padmap given at construction (the defaults without).
    void connect_pad(std::string name, bool recognised = true);

    // --- Input. Events are stamped with the clock's reading when they are polled, as the SDL
    // source stamps them when they leave the queue.
    std::vector<InputEvent> poll() override;
    bool is_held(Action action) const override;
    double turn_rate() const override;
    bool quit_requested() const override { return quit_; }
    // Drops every entry already due (a window close among them ends the capture), then waits
    // on the clock for the next key-down within the time-out: its name, or nothing for Escape, a
    // window close or the time-out (at which the clock stands at the deadline).
    std::optional<std::string> capture_key(double timeout = 10.0) override;
    // The same for the next controller button-down; Escape on the keyboard gives nothing and
    // other keys are ignored.
    std::optional<std::string> capture_button(double timeout = 10.0) override;
    bool pad_connected() const override { return pad_ && !closed_; }
    const KeyMap* keymap() const override { return &keymap_; }
    const PadMap* padmap() const override { return &padmap_; }
    std::string pad_name() const override;
    std::string pad_description() const override;
    void close() override { closed_ = true; }

    // Entries not yet delivered or dropped.
    std::size_t remaining() const { return entries_.size() - next_; }
    bool closed() const { return closed_; }

  private:
    enum class Kind { KEY, BUTTON, ACTION, STICK, QUIT };
    struct Entry {
        double time = 0.0;
        Kind kind = Kind::KEY;
        std::string name;  // a key's or button's
        std::string phase;
        double rate = 0.0;
        Action action = Action::CONFIRM;  // an action entry's
    };
    struct Pad {
        std::string name;
        bool recognised = true;
    };

    ScriptedInput& add(Entry entry);
    void emit(const Entry& entry, double stamp, std::vector<InputEvent>& out);
    std::vector<Action> actions_of(const Entry& entry) const;
    // Drops the entries already due; true when a window close was among them.
    bool drop_due();
    template <typename Accept>
    std::optional<std::string> capture(double timeout, Accept accept);

    VirtualClock& clock_;
    KeyMap own_keymap_;
    const KeyMap& keymap_;
    PadMap own_padmap_;
    const PadMap& padmap_;
    std::optional<Pad> pad_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    HeldActions held_keys_;
    HeldActions held_buttons_;
    bool quit_ = false;
    bool closed_ = false;
};

}  // namespace moravel
