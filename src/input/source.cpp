#include "input/source.h"

#include <stdexcept>

#include "input/binding_file.h"
#include "util/text.h"

namespace moravel {

namespace {

// Seconds between passes over the queue while a capture waits for a press.
constexpr double CAPTURE_PASS = 0.01;

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

bool is_removal(const SDL_Event& event) {
    return event.type == SDL_CONTROLLERDEVICEREMOVED || event.type == SDL_JOYDEVICEREMOVED;
}

}  // namespace

InputSource::InputSource(KeyMap& keymap, PadMap& padmap, Clock& clock, const std::string& title)
    : keymap_(keymap), padmap_(padmap), clock_(clock), pad_(padmap, clock) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("cannot start SDL's video: ") + SDL_GetError());
    }
    video_ = true;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                               200, SDL_WINDOW_SHOWN);
    if (!window_) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open the input window: " + reason);
    }
    SDL_SetWindowTitle(window_, title.c_str());
    SDL_RaiseWindow(window_);
    // Keys are read as keys, never as typed text.
    SDL_StopTextInput();
    // SDL2 cannot switch key repeat off: the repeated key-downs it sends for a held key are
    // dropped where keys are read, so a held key gives exactly one down and one up.
}

InputSource::~InputSource() {
    close();
}

std::string InputSource::key_name(SDL_Keycode key) {
    const std::string sdl = SDL_GetKeyName(key);
    if (sdl.empty()) return "key " + std::to_string(key);
    // SDL runs some names' words together ("PageUp", "KBDIllumUp"): a word starts at a capital
    // after a small letter, or at the last capital of a run that a small letter follows.
    std::string spaced;
    for (std::size_t i = 0; i < sdl.size(); ++i) {
        const char c = sdl[i];
        if (i > 0 && is_upper(c)) {
            const char before = sdl[i - 1];
            const bool after_small = is_lower(before);
            const bool ends_run = is_upper(before) && i + 1 < sdl.size() && is_lower(sdl[i + 1]);
            if (after_small || ends_run) spaced += ' ';
        }
        spaced += c;
    }
    return lower_text(spaced);
}

void InputSource::keyboard(const SDL_KeyboardEvent& key, double time,
                           std::vector<InputEvent>& out) {
    const bool down = key.type == SDL_KEYDOWN;
    if (down && key.repeat) return;
    add_events(keymap_.actions_for(key_name(key.keysym.sym)), down, time, held_, out);
}

std::vector<InputEvent> InputSource::poll() {
    std::vector<InputEvent> out;
    if (closed_) return out;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        const double time = clock_.now();
        switch (event.type) {
            case SDL_QUIT:
                quit_requested_ = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                keyboard(event.key, time, out);
                break;
            default:
                for (auto& produced : pad_.handle(event, time)) out.push_back(std::move(produced));
                break;
        }
    }
    for (auto& produced : pad_.poll_triggers()) out.push_back(std::move(produced));
    return out;
}

bool InputSource::is_held(Action action) const {
    return held_.contains(action) || pad_.is_held(action);
}

double InputSource::turn_rate() const {
    return pad_.turn_rate();
}

InputSource::Pass InputSource::discard_pending() {
    // A close asked for just before the capture still counts, and an unplugged pad is still
    // let go of.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            quit_requested_ = true;
            return Pass::GIVE_UP;
        }
        if (is_removal(event)) pad_.handle(event, clock_.now());
    }
    return Pass::GO_ON;
}

std::optional<std::string> InputSource::capture_key(double timeout) {
    if (closed_ || discard_pending() == Pass::GIVE_UP) return std::nullopt;
    const double deadline = clock_.now() + timeout;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                quit_requested_ = true;
                return std::nullopt;
            }
            if (is_removal(event)) pad_.handle(event, clock_.now());
            // A key still held from before the capture repeats; only a fresh press counts.
            if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
            // Escape is the way out of a screen that swallows every key: it is never captured.
            std::string name = key_name(event.key.keysym.sym);
            if (name == "escape") return std::nullopt;
            return name;
        }
        if (clock_.now() >= deadline) return std::nullopt;
        clock_.wait(CAPTURE_PASS);
    }
}

std::optional<std::string> InputSource::captured_button(const SDL_Event& event, bool& give_up) {
    if (event.type == SDL_QUIT) {
        quit_requested_ = true;
        give_up = true;
        return std::nullopt;
    }
    if (event.type == SDL_KEYDOWN) {
        give_up = key_name(event.key.keysym.sym) == "escape";
        return std::nullopt;
    }
    if (is_removal(event)) {
        pad_.handle(event, clock_.now());
        return std::nullopt;
    }
    if (!pad_.owns(event)) return std::nullopt;
    // Only the events the reader itself reads for this pad: a database pad's raw joystick
    // numbering is not its button positions.
    if (pad_.recognised()) {
        if (event.type != SDL_CONTROLLERBUTTONDOWN) return std::nullopt;
    } else if (event.type == SDL_JOYHATMOTION) {
        const HatPosition position = Gamepad::hat_position(event.jhat.value);
        std::string name = Gamepad::hat_name(position);
        if (event.jhat.hat != 0 || name.empty()) return std::nullopt;
        // Letting go of the hat later is then a release, not a second press.
        pad_.set_hat(position);
        return name;
    } else if (event.type != SDL_JOYBUTTONDOWN) {
        return std::nullopt;
    }
    std::string name = Gamepad::button_name(event);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> InputSource::capture_button(double timeout) {
    if (closed_ || discard_pending() == Pass::GIVE_UP) return std::nullopt;
    const double deadline = clock_.now() + timeout;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            bool give_up = false;
            auto name = captured_button(event, give_up);
            if (give_up) return std::nullopt;
            if (name) return name;
        }
        // The pull just captured must not come back as a press on the next poll.
        std::string trigger = pad_.pressed_trigger();
        if (!trigger.empty()) {
            pad_.mark_trigger_down(trigger);
            return trigger;
        }
        if (clock_.now() >= deadline) return std::nullopt;
        clock_.wait(CAPTURE_PASS);
    }
}

void InputSource::close() {
    if (closed_) return;
    closed_ = true;
    pad_.close();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
}

}  // namespace moravel
