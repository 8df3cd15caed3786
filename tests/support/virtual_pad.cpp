/*
 * Wraps one SDL virtual joystick. The constructor starts SDL's joystick and controller subsystems,
 * attaches and opens the device, and flushes pending events. Setters write raw values through the
 * opened handle, turning -1…1 deflections into SDL's signed 16-bit range. detach(), also run by
 * the destructor, closes and unplugs the device.
 */
#include "support/virtual_pad.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace moravel::test {

namespace {

Sint16 raw_axis(double value) {
    // Deflection is clamped and scaled to ±32767: 0.5 gives round(16383.5) = 16384, and 2.0 gives
    // 32767.
    const double scaled = std::round(std::clamp(value, -1.0, 1.0) * 32767.0);
    // Only full negative deflection reaches -32768, the bottom of the raw range; scaling by 32767
    // alone would stop one short of it.
    return static_cast<Sint16>(value <= -1.0 ? -32768 : scaled);
}

}  // namespace

VirtualPad::VirtualPad(Kind kind, const std::string& name) : kind_(kind) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        throw std::runtime_error(std::string("SDL joystick init: ") + SDL_GetError());
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.name = name.c_str();
    if (kind == Kind::RECOGNISED) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    } else {
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 10;
        desc.nhats = 1;
    }
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ < 0) throw std::runtime_error(std::string("virtual joystick: ") + SDL_GetError());
    handle_ = SDL_JoystickOpen(index_);
    if (!handle_) throw std::runtime_error(std::string("open virtual joystick: ") + SDL_GetError());
    // At rest: a recognised pad's triggers sit at the bottom of the raw range.
    if (kind == Kind::RECOGNISED) {
        set_trigger(0, 0.0);
        set_trigger(1, 0.0);
    }
    SDL_JoystickUpdate();
    // The update and flush drop the events from attaching and from the trigger reset, so a test
    // sees only what it does itself.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

VirtualPad::~VirtualPad() {
    detach();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
}

void VirtualPad::set_button(int button, bool down) {
    SDL_JoystickSetVirtualButton(handle_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::set_hat(Uint8 value) {
    SDL_JoystickSetVirtualHat(handle_, 0, value);
}

void VirtualPad::set_axis(int axis, double value) {
    SDL_JoystickSetVirtualAxis(handle_, axis, raw_axis(value));
}

void VirtualPad::set_trigger(int which, double travel) {
    const int axis = which == 0 ? 4 : 5;
    if (kind_ == Kind::RECOGNISED) {
        // Recognised pads spread travel over the full raw range: 0 becomes -1 (raw -32768), 0.5
        // becomes 0 and 1 becomes 32767.
        set_axis(axis, travel * 2.0 - 1.0);
    } else {
        set_axis(axis, travel);
    }
}

void VirtualPad::detach() {
    if (handle_) SDL_JoystickClose(handle_);
    handle_ = nullptr;
    if (index_ >= 0) {
        // The device index may have moved since attaching; find the virtual device again.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickIsVirtual(i)) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    // Setting -1 makes attached() false and makes a second detach(), such as the one in the
    // destructor, leave the devices alone.
    index_ = -1;
}

}  // namespace moravel::test
