// The input source: the one place the program meets SDL's event queue. It opens a window that is
// never drawn and exists to take keyboard focus, turns keys into actions through the keyboard
// bindings and hands everything else to the controller reader. Every event is stamped, in
// seconds, from the program's clock at the moment it is taken off the queue (never SDL's own
// event time), because walking is timed from those stamps. The bindings and the clock belong to
// the program and outlive the source; the source owns its window and its controller reader.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/gamepad.h"
#include "input/input.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "util/clock.h"

namespace moravel {

class InputSource final : public Input {
  public:
    // Opens the window (640 x 200, captioned `title`) and the first controller. Throws
    // std::runtime_error when SDL's video or the window fails.
    InputSource(KeyMap& keymap, PadMap& padmap, Clock& clock, const std::string& title = "Moravel");
    ~InputSource() override;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // A key's name: SDL's name in lower case with its words separated by spaces ("page up",
    // "right shift", "keypad enter"); "key <code>" for a key SDL has no name for.
    static std::string key_name(SDL_Keycode key);

    std::vector<InputEvent> poll() override;
    bool is_held(Action action) const override;
    double turn_rate() const override;
    bool quit_requested() const override { return quit_requested_; }
    std::optional<std::string> capture_key(double timeout = 10.0) override;
    std::optional<std::string> capture_button(double timeout = 10.0) override;
    bool pad_connected() const override { return pad_.connected(); }
    const KeyMap* keymap() const override { return &keymap_; }
    const PadMap* padmap() const override { return &padmap_; }
    std::string pad_name() const override { return pad_.name(); }
    std::string pad_description() const override { return pad_.describe(); }
    void close() override;

    // Actions whose keyboard key is down, as far as the polled events tell.
    const HeldActions& held() const { return held_; }
    Gamepad& pad() { return pad_; }
    SDL_Window* window() const { return window_; }

  private:
    enum class Pass { GO_ON, GIVE_UP };
    // Drops whatever is queued, noticing a quit among it.
    Pass discard_pending();
    std::optional<std::string> captured_button(const SDL_Event& event, bool& give_up);
    void keyboard(const SDL_KeyboardEvent& key, double time, std::vector<InputEvent>& out);

    KeyMap& keymap_;
    PadMap& padmap_;
    Clock& clock_;
    SDL_Window* window_ = nullptr;
    bool video_ = false;
    bool closed_ = false;
    bool quit_requested_ = false;
    HeldActions held_;
    Gamepad pad_;
};

}  // namespace moravel
