#include "shell/menu_driver.h"

#include <exception>
#include <vector>

#include "input/input.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "shell/console.h"
#include "shell/keys_help.h"
#include "shell/menu.h"
#include "util/clock.h"
#include "util/language.h"
#include "util/settings.h"

namespace moravel {

namespace {

// The player hears why their bindings did not reach the disk (once a run).
template <typename Bindings>
void save_quietly(const Bindings& bindings, Reporter& reporter) {
    if (auto failure = bindings.save_quietly()) reporter.say_save_failed(*failure);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The other actions that share `name`, by their spoken names. `action` is the menu row's
// identifier.
template <typename Bindings, typename Label>
std::vector<std::string> others_on(const Bindings& bindings, const std::string& name,
                                   std::string_view action, Label label) {
    std::vector<std::string> others;
    for (const Action other : bindings.actions_for(name)) {
        const std::string_view id = action_id(other);
        if (id != action) others.push_back(label(id));
    }
    return others;
}

// Rows rebuilt after a binding changed, the player staying on the row they were on.
void rebuild(Menu& menu, Menu fresh) {
    const std::size_t index = menu.index;
    menu.items = std::move(fresh.items);
    menu.index = index;
}

// The driver's answer to a chosen row: nothing to say and stay, or the result to return.
class Chooser {
  public:
    Chooser(Menu& menu, Input& input, Reporter& reporter, KeyMap* keymap, PadMap* padmap)
        : menu_(menu), input_(input), reporter_(reporter), keymap_(keymap), padmap_(padmap) {}

    std::optional<MenuResult> choose() {
        const auto choice = menu_.choose();
        if (!choice) return std::nullopt;
        const MenuAction result = choice->result;
        const std::string action = choice->value.value_or("");
        if (result == MenuAction::blocked) {
            reporter_.say(tr("That level is locked."));
        } else if (result == MenuAction::adjust) {
            if (choice->item->toggle) {
                if (auto label = menu_.adjust_current(+1)) reporter_.say(*label);
            }
        } else if (result == MenuAction::rebind && keymap_ != nullptr) {
            rebind(*keymap_, action, rebindable_label(action), input_, reporter_);
            rebuild(menu_, keys_menu(*keymap_));
            reporter_.say(menu_.speak_current());
        } else if (result == MenuAction::reset_keys && keymap_ != nullptr) {
            keymap_->reset();
            save_quietly(*keymap_, reporter_);
            rebuild(menu_, keys_menu(*keymap_));
            reporter_.say(tr("Every key is back to its default."));
        } else if (result == MenuAction::rebind_button && padmap_ != nullptr) {
            rebind_button(*padmap_, action, pad_rebindable_label(action), input_, reporter_);
            rebuild(menu_, pad_menu(*padmap_));
            reporter_.say(menu_.speak_current());
        } else if (result == MenuAction::reset_buttons && padmap_ != nullptr) {
            padmap_->reset();
            save_quietly(*padmap_, reporter_);
            rebuild(menu_, pad_menu(*padmap_));
            reporter_.say(tr("Every controller button is back to its default."));
        } else {
            reporter_.show("  -> " + std::string(menu_action_name(result)));
            return MenuResult{result, choice->value};
        }
        return std::nullopt;
    }

  private:
    Menu& menu_;
    Input& input_;
    Reporter& reporter_;
    KeyMap* keymap_;
    PadMap* padmap_;
};

// "Left foot is still a.": a rebinding left as it was.
std::string still_bound(const std::string& action, const std::string& bound) {
    // TRANSLATORS: {action}: what the player was rebinding; {keys}: the keys or buttons it keeps.
    return fill(tr("{action} is still {keys}."), {{"action", action}, {"keys", bound}});
}

// "Left foot is now j.": a rebinding done, the key or button alone on the action.
std::string now_bound(const std::string& action, const std::string& key) {
    // TRANSLATORS: {action}: what the player rebound; {key}: the key or button now on it.
    return fill(tr("{action} is now {key}."), {{"action", action}, {"key", key}});
}

void say_unless_empty(Reporter& reporter, const std::string& text) {
    if (!text.empty()) reporter.say(text);
}

}  // namespace

bool answer_spoken(Action action, Reporter& reporter, const Input& input) {
    switch (action) {
        case Action::REVIEW_PREVIOUS:
            reporter.review(Review::PREVIOUS);
            return true;
        case Action::REVIEW_NEXT:
            reporter.review(Review::NEXT);
            return true;
        case Action::REVIEW_NEWEST:
            reporter.review(Review::NEWEST);
            return true;
        case Action::KEYS_HELP:
            if (input.keymap() != nullptr)
                reporter.say(
                    keys_help(*input.keymap(), input.pad_connected() ? input.padmap() : nullptr));
            return true;
        default:
            return false;
    }
}

void end_wait_on_press(Reporter& reporter, const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        if (event.down) return reporter.key_pressed();
    }
}

MenuResult run_menu(Menu& menu, Input& input, Reporter& reporter, Clock& clock, KeyMap* keymap,
                    PadMap* padmap) {
    reporter.show("  [" + menu.title + "]");
    reporter.say(menu.announce());
    Chooser chooser(menu, input, reporter, keymap, padmap);
    for (;;) {
        if (input.quit_requested()) return {MenuAction::quit, std::nullopt};
        // Return is bound to both confirm and skip: one press must choose once.
        bool chose = false;
        const std::vector<InputEvent> events = input.poll();
        end_wait_on_press(reporter, events);
        for (const InputEvent& event : events) {
            if (!event.down) continue;
            switch (event.action) {
                case Action::MENU_UP:
                case Action::MENU_DOWN:
                    say_unless_empty(reporter,
                                     menu.move(event.action == Action::MENU_UP ? -1 : +1));
                    break;
                case Action::MENU_LEFT:
                case Action::MENU_RIGHT:
                    if (auto label =
                            menu.adjust_current(event.action == Action::MENU_LEFT ? -1 : +1))
                        reporter.say(*label);
                    break;
                case Action::CONFIRM:
                case Action::SKIP:
                    if (chose) break;
                    chose = true;
                    if (auto result = chooser.choose()) return *result;
                    break;
                case Action::CANCEL:
                    return {MenuAction::back, std::nullopt};
                default:
                    answer_spoken(event.action, reporter, input);
                    break;
            }
        }
        clock.tick(MENU_RATE);
    }
}

void rebind(KeyMap& keymap, std::string_view action, std::string_view label, Input& input,
            Reporter& reporter) {
    const std::string name(label);
    // TRANSLATORS: {action}: what the player rebinds (Left foot).
    reporter.say(fill(tr("Press the key you want for {action}. Press escape to leave it as it is."),
                      {{"action", name}}));
    const auto key = input.capture_key(CAPTURE_TIMEOUT);
    if (!key) {
        reporter.say(still_bound(name, keymap.describe(action)));
        return;
    }
    const auto others = others_on(keymap, *key, action, rebindable_label);
    keymap.bind(action, {*key});
    save_quietly(keymap, reporter);
    const std::string spoken = trc("key name", key->c_str());
    if (others.empty()) return reporter.say(now_bound(name, spoken));
    // TRANSLATORS: {action}: what the player rebound; {key}: the key's name; {others}: the other
    // actions on that key, separated by commas.
    reporter.say(fill(tr("{action} is now {key}. That key is also {others}."),
                      {{"action", name}, {"key", spoken}, {"others", joined(others, ", ")}}));
}

void rebind_button(PadMap& padmap, std::string_view action, std::string_view label, Input& input,
                   Reporter& reporter) {
    if (!input.pad_connected()) {
        reporter.say(
            tr("No controller is connected, so there is nothing to press. Plug one in and start "
               "the game again."));
        return;
    }
    const std::string name(label);
    // TRANSLATORS: {action}: what the player rebinds (Left foot).
    reporter.say(fill(tr("Press the controller button you want for {action}. Press escape on "
                         "the keyboard to leave it as it is."),
                      {{"action", name}}));
    const auto button = input.capture_button(CAPTURE_TIMEOUT);
    if (!button) {
        reporter.say(still_bound(name, padmap.describe(action)));
        return;
    }
    const auto others = others_on(padmap, *button, action, pad_rebindable_label);
    padmap.bind(action, {*button});
    save_quietly(padmap, reporter);
    const std::string spoken = button_label(*button);
    if (others.empty()) return reporter.say(now_bound(name, spoken));
    // TRANSLATORS: {action}: what the player rebound; {button}: the button's name; {others}: the
    // other actions on that button, separated by commas.
    reporter.say(fill(tr("{action} is now {button}. That button is also {others}."),
                      {{"action", name}, {"button", spoken}, {"others", joined(others, ", ")}}));
}

MenuAction options_loop(Input& input, Reporter& reporter, Clock& clock, AudioEngine* engine,
                        Settings& settings, KeyMap* keymap, PadMap* padmap) {
    for (;;) {
        Menu options = options_menu(settings, engine, &reporter);
        const MenuResult left = run_menu(options, input, reporter, clock, keymap, padmap);
        if (left.result == MenuAction::keys && keymap != nullptr) {
            Menu keys = keys_menu(*keymap);
            run_menu(keys, input, reporter, clock, keymap, padmap);
        } else if (left.result == MenuAction::buttons && padmap != nullptr) {
            Menu buttons = pad_menu(*padmap);
            run_menu(buttons, input, reporter, clock, keymap, padmap);
        } else {
            return left.result;
        }
    }
}

}  // namespace moravel
