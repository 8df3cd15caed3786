#include "input/gamepad.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace moravel {

namespace {

// SDL's controller-database names of the buttons we bind, by SDL_GameControllerButton.
constexpr std::array<std::pair<SDL_GameControllerButton, std::string_view>, 15> CONTROLLER_NAMES = {
    {
        {SDL_CONTROLLER_BUTTON_A, "a"},
        {SDL_CONTROLLER_BUTTON_B, "b"},
        {SDL_CONTROLLER_BUTTON_X, "x"},
        {SDL_CONTROLLER_BUTTON_Y, "y"},
        {SDL_CONTROLLER_BUTTON_BACK, "back"},
        {SDL_CONTROLLER_BUTTON_GUIDE, "guide"},
        {SDL_CONTROLLER_BUTTON_START, "start"},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, "leftstick"},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "rightstick"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "leftshoulder"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "rightshoulder"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "dpdown"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "dpleft"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "dpright"},
    }};

// The Xbox layout guessed for a joystick the database does not know, by raw button number.
constexpr std::array<std::string_view, 10> FALLBACK_BUTTON_NAMES = {
    "a",    "b",     "x",         "y",         "leftshoulder", "rightshoulder",
    "back", "start", "leftstick", "rightstick"};

constexpr std::array<std::string_view, 2> TRIGGERS = {"lefttrigger", "righttrigger"};
// Raw joystick axes read as the triggers, and as the right stick's X, on a fallback pad.
constexpr std::array<int, 2> FALLBACK_TRIGGER_AXES = {4, 5};
constexpr std::array<int, 3> FALLBACK_RIGHT_X_AXES = {2, 3, 4};

constexpr double AXIS_FULL = 32767.0;

}  // namespace

Gamepad::Gamepad(PadMap& padmap, Clock& clock) : padmap_(padmap), clock_(clock) {
    // Nothing is drawn and the player may never see which window has focus: the pad is read
    // whether or not the window has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return;
    subsystems_ = true;
    if (SDL_NumJoysticks() <= 0) return;
    if (SDL_IsGameController(0)) {
        controller_ = SDL_GameControllerOpen(0);
        if (controller_) {
            const char* device = SDL_GameControllerName(controller_);
            name_ = device && *device ? device : "controller";
            instance_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_));
            return;
        }
    }
    joystick_ = SDL_JoystickOpen(0);
    if (!joystick_) return;
    const char* device = SDL_JoystickName(joystick_);
    name_ = device ? device : "";
    instance_ = SDL_JoystickInstanceID(joystick_);
}

Gamepad::~Gamepad() {
    close();
}

std::string Gamepad::button_name(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            for (const auto& [button, name] : CONTROLLER_NAMES) {
                if (button == event.cbutton.button) return std::string(name);
            }
            return {};
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (event.jbutton.button < FALLBACK_BUTTON_NAMES.size()) {
                return std::string(FALLBACK_BUTTON_NAMES[event.jbutton.button]);
            }
            return {};
        default:
            return {};
    }
}

std::string Gamepad::hat_name(HatPosition position) {
    if (position == HatPosition{-1, 0}) return "dpleft";
    if (position == HatPosition{1, 0}) return "dpright";
    if (position == HatPosition{0, 1}) return "dpup";
    if (position == HatPosition{0, -1}) return "dpdown";
    return {};
}

HatPosition Gamepad::hat_position(Uint8 sdl_hat) {
    const int x = (sdl_hat & SDL_HAT_RIGHT) ? 1 : (sdl_hat & SDL_HAT_LEFT) ? -1 : 0;
    const int y = (sdl_hat & SDL_HAT_UP) ? 1 : (sdl_hat & SDL_HAT_DOWN) ? -1 : 0;
    return {x, y};
}

bool Gamepad::owns(const SDL_Event& event) const {
    if (!connected()) return false;
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return event.cbutton.which == instance_;
        case SDL_CONTROLLERDEVICEREMOVED:
            return event.cdevice.which == instance_;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            return event.jbutton.which == instance_;
        case SDL_JOYHATMOTION:
            return event.jhat.which == instance_;
        case SDL_JOYDEVICEREMOVED:
            return event.jdevice.which == instance_;
        default:
            return false;
    }
}

std::vector<InputEvent> Gamepad::handle(const SDL_Event& event, double time) {
    std::vector<InputEvent> out;
    if (!owns(event)) return out;
    const Uint32 type = event.type;
    if (type == SDL_CONTROLLERDEVICEREMOVED || type == SDL_JOYDEVICEREMOVED) {
        return forget_device(time);
    }
    if (recognised()) {
        // SDL also sends the raw joystick events of the same presses: those are not read here.
        if (type == SDL_CONTROLLERBUTTONDOWN || type == SDL_CONTROLLERBUTTONUP) {
            emit(button_name(event), type == SDL_CONTROLLERBUTTONDOWN, time, out);
        }
        return out;
    }
    if (type == SDL_JOYBUTTONDOWN || type == SDL_JOYBUTTONUP) {
        emit(button_name(event), type == SDL_JOYBUTTONDOWN, time, out);
    } else if (type == SDL_JOYHATMOTION && event.jhat.hat == 0) {
        // A roll through a diagonal releases the old direction before pressing the new one.
        const std::string before = hat_name(hat_);
        hat_ = hat_position(event.jhat.value);
        const std::string after = hat_name(hat_);
        if (!before.empty() && before != after) emit(before, false, time, out);
        if (!after.empty() && after != before) emit(after, true, time, out);
    }
    return out;
}

void Gamepad::emit(std::string_view button, bool down, double time, std::vector<InputEvent>& out) {
    if (button.empty()) return;
    add_events(padmap_.actions_for(button), down, time, held, out);
}

std::vector<InputEvent> Gamepad::forget_device(double time) {
    // Whatever was held on a pad that has gone is let go, so no foot or turn stays stuck.
    std::vector<InputEvent> out;
    release_held(held, time, out);
    hat_ = {0, 0};
    trigger_down_[0] = trigger_down_[1] = false;
    if (controller_) SDL_GameControllerClose(controller_);
    if (joystick_) SDL_JoystickClose(joystick_);
    controller_ = nullptr;
    joystick_ = nullptr;
    instance_ = -1;
    name_.clear();
    return out;
}

double Gamepad::trigger_travel(int which) const {
    if (controller_) {
        const auto axis =
            which == 0 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        return std::clamp(SDL_GameControllerGetAxis(controller_, axis) / AXIS_FULL, 0.0, 1.0);
    }
    if (joystick_) {
        const int axis = FALLBACK_TRIGGER_AXES[static_cast<std::size_t>(which)];
        if (axis >= SDL_JoystickNumAxes(joystick_)) return 0.0;
        return SDL_JoystickGetAxis(joystick_, axis) / AXIS_FULL;
    }
    return 0.0;
}

std::vector<InputEvent> Gamepad::poll_triggers() {
    std::vector<InputEvent> out;
    const double time = clock_.now();
    for (int which = 0; which < 2; ++which) {
        const double travel = trigger_travel(which);
        bool& down = trigger_down_[which];
        if (!down && travel >= TRIGGER_PRESS) {
            down = true;
            emit(TRIGGERS[static_cast<std::size_t>(which)], true, time, out);
        } else if (down && travel <= TRIGGER_RELEASE) {
            down = false;
            emit(TRIGGERS[static_cast<std::size_t>(which)], false, time, out);
        }
    }
    return out;
}

std::string Gamepad::pressed_trigger() const {
    for (int which = 0; which < 2; ++which) {
        if (trigger_travel(which) >= TRIGGER_PRESS) {
            return std::string(TRIGGERS[static_cast<std::size_t>(which)]);
        }
    }
    return {};
}

void Gamepad::mark_trigger_down(std::string_view trigger) {
    for (std::size_t which = 0; which < TRIGGERS.size(); ++which) {
        if (TRIGGERS[which] == trigger) trigger_down_[which] = true;
    }
}

double Gamepad::right_stick_x() const {
    if (controller_) {
        const double raw = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
        return std::clamp(raw / AXIS_FULL, -1.0, 1.0);
    }
    if (!joystick_) return 0.0;
    // Pads differ in where the right stick's X sits; the axis moved furthest is taken.
    double best = 0.0;
    const int axes = SDL_JoystickNumAxes(joystick_);
    for (int axis : FALLBACK_RIGHT_X_AXES) {
        if (axis >= axes) continue;
        const double value = SDL_JoystickGetAxis(joystick_, axis) / AXIS_FULL;
        if (std::abs(value) > std::abs(best)) best = value;
    }
    return best;
}

double Gamepad::turn_rate() const {
    const double x = right_stick_x();
    const double magnitude = std::abs(x);
    if (magnitude < DEAD_ZONE) return 0.0;
    const double rate = std::min(1.0, (magnitude - DEAD_ZONE) / (1.0 - DEAD_ZONE));
    return x < 0.0 ? -rate : rate;
}

std::string describe_pad(std::string_view name, bool recognised, const PadMap& padmap) {
    // TRANSLATORS: the name said for a controller whose maker gave it none.
    const std::string pad = name.empty() ? std::string(tr("controller")) : std::string(name);
    const char* found =
        // TRANSLATORS: said when a controller is found; {name}: the pad's name as its maker
        // gives it; {left_foot}, {right_foot}, {confirm}, {cancel}, {pause}: the buttons bound to
        // those actions, as said ("D-pad left", "A, or cross", "B, or circle or Back, or share").
        tr("Controller: {name}. Your feet are {left_foot} and {right_foot}. The right stick turns "
           "you. {confirm} selects, {cancel} goes back, {pause} pauses.");
    std::string text = fill(found, {{"name", pad},
                                    {"left_foot", padmap.describe(Action::FOOT_LEFT)},
                                    {"right_foot", padmap.describe(Action::FOOT_RIGHT)},
                                    {"confirm", padmap.describe(Action::CONFIRM)},
                                    {"cancel", padmap.describe(Action::CANCEL)},
                                    {"pause", padmap.describe(Action::PAUSE)}});
    if (!recognised) {
        text += ' ';
        text +=
            // TRANSLATORS: said after the controller's description when SDL does not know it.
            tr("This pad is not in the controller database, so the buttons are a best guess at an "
               "Xbox layout.");
    }
    return text;
}

std::string Gamepad::describe() const {
    if (!connected()) return tr(NO_CONTROLLER);
    return describe_pad(name_, recognised(), padmap_);
}

void Gamepad::close() {
    forget_device(0.0);
    if (subsystems_) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
        subsystems_ = false;
    }
}

}  // namespace moravel
