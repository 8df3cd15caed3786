#include "input/key_names.h"

#include <utility>

#include "util/language.h"
#include "util/text.h"

namespace moravel {

namespace {

// The names SDL gives keys, as ours: every key with a word in its name on the keyboards players
// have. Letters, digits, signs and function keys ("f1") are said as they are.
std::string known_key_name(const std::string& name) {
    const std::pair<std::string_view, const char*> names[] = {
        // TRANSLATORS: the names of keys as SDL gives them, said in menus and the keys help
        // ("Jump: w or up"). Say them as the keyboards of your language name them.
        {"return", trc("key name", "return")},
        {"escape", trc("key name", "escape")},
        {"backspace", trc("key name", "backspace")},
        {"tab", trc("key name", "tab")},
        {"space", trc("key name", "space")},
        {"caps lock", trc("key name", "caps lock")},
        {"print screen", trc("key name", "print screen")},
        {"scroll lock", trc("key name", "scroll lock")},
        {"pause", trc("key name", "pause")},
        {"insert", trc("key name", "insert")},
        {"home", trc("key name", "home")},
        {"page up", trc("key name", "page up")},
        {"delete", trc("key name", "delete")},
        {"end", trc("key name", "end")},
        {"page down", trc("key name", "page down")},
        {"right", trc("key name", "right")},
        {"left", trc("key name", "left")},
        {"down", trc("key name", "down")},
        {"up", trc("key name", "up")},
        {"numlock", trc("key name", "numlock")},
        {"keypad /", trc("key name", "keypad /")},
        {"keypad *", trc("key name", "keypad *")},
        {"keypad -", trc("key name", "keypad -")},
        {"keypad +", trc("key name", "keypad +")},
        {"keypad enter", trc("key name", "keypad enter")},
        {"keypad 1", trc("key name", "keypad 1")},
        {"keypad 2", trc("key name", "keypad 2")},
        {"keypad 3", trc("key name", "keypad 3")},
        {"keypad 4", trc("key name", "keypad 4")},
        {"keypad 5", trc("key name", "keypad 5")},
        {"keypad 6", trc("key name", "keypad 6")},
        {"keypad 7", trc("key name", "keypad 7")},
        {"keypad 8", trc("key name", "keypad 8")},
        {"keypad 9", trc("key name", "keypad 9")},
        {"keypad 0", trc("key name", "keypad 0")},
        {"keypad .", trc("key name", "keypad .")},
        {"keypad =", trc("key name", "keypad =")},
        {"keypad ,", trc("key name", "keypad ,")},
        {"application", trc("key name", "application")},
        {"power", trc("key name", "power")},
        {"execute", trc("key name", "execute")},
        {"help", trc("key name", "help")},
        {"menu", trc("key name", "menu")},
        {"select", trc("key name", "select")},
        {"stop", trc("key name", "stop")},
        {"again", trc("key name", "again")},
        {"undo", trc("key name", "undo")},
        {"cut", trc("key name", "cut")},
        {"copy", trc("key name", "copy")},
        {"paste", trc("key name", "paste")},
        {"find", trc("key name", "find")},
        {"mute", trc("key name", "mute")},
        {"volume up", trc("key name", "volume up")},
        {"volume down", trc("key name", "volume down")},
        {"left ctrl", trc("key name", "left ctrl")},
        {"left shift", trc("key name", "left shift")},
        {"left alt", trc("key name", "left alt")},
        {"left gui", trc("key name", "left gui")},
        {"right ctrl", trc("key name", "right ctrl")},
        {"right shift", trc("key name", "right shift")},
        {"right alt", trc("key name", "right alt")},
        {"right gui", trc("key name", "right gui")},
        {"mode switch", trc("key name", "mode switch")},
        {"audio next", trc("key name", "audio next")},
        {"audio prev", trc("key name", "audio prev")},
        {"audio stop", trc("key name", "audio stop")},
        {"audio play", trc("key name", "audio play")},
        {"audio mute", trc("key name", "audio mute")},
        {"audio rewind", trc("key name", "audio rewind")},
        {"audio fast forward", trc("key name", "audio fast forward")},
        {"media select", trc("key name", "media select")},
        {"mail", trc("key name", "mail")},
        {"calculator", trc("key name", "calculator")},
        {"computer", trc("key name", "computer")},
        {"eject", trc("key name", "eject")},
        {"sleep", trc("key name", "sleep")},
        {"brightness down", trc("key name", "brightness down")},
        {"brightness up", trc("key name", "brightness up")},
    };
    for (const auto& [english, spoken] : names) {
        if (english == name) return spoken;
    }
    return {};
}

}  // namespace

std::string spoken_key_name(std::string_view name) {
    const std::string lower = lower_text(name);
    std::string known = known_key_name(lower);
    if (!known.empty()) return known;
    constexpr std::string_view CODE_PREFIX = "key ";
    if (lower.starts_with(CODE_PREFIX) && lower.size() > CODE_PREFIX.size() &&
        lower.find_first_not_of("0123456789", CODE_PREFIX.size()) == std::string::npos) {
        // TRANSLATORS: a key SDL has no name for; {code}: its number.
        return fill(trc("key name", "key {code}"), {{"code", lower.substr(CODE_PREFIX.size())}});
    }
    return std::string(name);
}

}  // namespace moravel
