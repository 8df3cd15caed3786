// Controllers for tests: SDL's virtual joysticks are real devices inside SDL, whose buttons, hats
// and axes a test sets. A "recognised" pad is one SDL's controller database knows (type game
// controller, every standard button and axis); a "fallback" pad is an unknown joystick with ten
// buttons, six axes and one hat. Values reach SDL's queue at the next event pump.
#pragma once

#include <SDL.h>

#include <string>

namespace moravel::test {

class VirtualPad {
  public:
    enum class Kind { RECOGNISED, FALLBACK };

    // Initialises SDL's joystick and controller subsystems for the pad's lifetime.
    VirtualPad(Kind kind, const std::string& name);
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void set_button(int button, bool down);
    void set_hat(Uint8 value);
    // An axis deflection, -1 … 1.
    void set_axis(int axis, double value);
    // A trigger's travel, 0 … 1, as the controller database reads it back (recognised pads map
    // the full raw range onto the trigger's travel; fallback pads read axes 4 and 5 as they are).
    void set_trigger(int which, double travel);
    // Unplugs the pad; SDL then reports it removed.
    void detach();
    bool attached() const { return index_ >= 0; }

  private:
    Kind kind_;
    int index_ = -1;
    SDL_Joystick* handle_ = nullptr;
};

}  // namespace moravel::test
