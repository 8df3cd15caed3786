#include "input/key_names.h"

#include "util/language.h"
#include "util/text.h"

namespace moravel {

namespace {

// The names SDL gives keys, as ours: every key with a word in its name on the keyboards players
// have. Letters, digits, signs and function keys ("f1") are said as they are.
std::string known_key_name(const std::string& name) {
    // Only the name found is looked up in the catalogue.
    static constexpr const char* names[] = {
        // TRANSLATORS: the names of keys as SDL gives them, said in menus and the keys help
        // ("Jump: w or up"). Say them as the keyboards of your language name them.
        NC_("key name", "return"),
        NC_("key name", "escape"),
        NC_("key name", "backspace"),
        NC_("key name", "tab"),
        NC_("key name", "space"),
        NC_("key name", "caps lock"),
        NC_("key name", "print screen"),
        NC_("key name", "scroll lock"),
        NC_("key name", "pause"),
        NC_("key name", "insert"),
        NC_("key name", "home"),
        NC_("key name", "page up"),
        NC_("key name", "delete"),
        NC_("key name", "end"),
        NC_("key name", "page down"),
        NC_("key name", "right"),
        NC_("key name", "left"),
        NC_("key name", "down"),
        NC_("key name", "up"),
        NC_("key name", "numlock"),
        NC_("key name", "keypad /"),
        NC_("key name", "keypad *"),
        NC_("key name", "keypad -"),
        NC_("key name", "keypad +"),
        NC_("key name", "keypad enter"),
        NC_("key name", "keypad 1"),
        NC_("key name", "keypad 2"),
        NC_("key name", "keypad 3"),
        NC_("key name", "keypad 4"),
        NC_("key name", "keypad 5"),
        NC_("key name", "keypad 6"),
        NC_("key name", "keypad 7"),
        NC_("key name", "keypad 8"),
        NC_("key name", "keypad 9"),
        NC_("key name", "keypad 0"),
        NC_("key name", "keypad ."),
        NC_("key name", "keypad ="),
        NC_("key name", "keypad ,"),
        NC_("key name", "application"),
        NC_("key name", "power"),
        NC_("key name", "execute"),
        NC_("key name", "help"),
        NC_("key name", "menu"),
        NC_("key name", "select"),
        NC_("key name", "stop"),
        NC_("key name", "again"),
        NC_("key name", "undo"),
        NC_("key name", "cut"),
        NC_("key name", "copy"),
        NC_("key name", "paste"),
        NC_("key name", "find"),
        NC_("key name", "mute"),
        NC_("key name", "volume up"),
        NC_("key name", "volume down"),
        NC_("key name", "left ctrl"),
        NC_("key name", "left shift"),
        NC_("key name", "left alt"),
        NC_("key name", "left gui"),
        NC_("key name", "right ctrl"),
        NC_("key name", "right shift"),
        NC_("key name", "right alt"),
        NC_("key name", "right gui"),
        NC_("key name", "mode switch"),
        NC_("key name", "audio next"),
        NC_("key name", "audio prev"),
        NC_("key name", "audio stop"),
        NC_("key name", "audio play"),
        NC_("key name", "audio mute"),
        NC_("key name", "audio rewind"),
        NC_("key name", "audio fast forward"),
        NC_("key name", "media select"),
        NC_("key name", "mail"),
        NC_("key name", "calculator"),
        NC_("key name", "computer"),
        NC_("key name", "eject"),
        NC_("key name", "sleep"),
        NC_("key name", "brightness down"),
        NC_("key name", "brightness up"),
    };
    for (const char* english : names) {
        if (english == name) return trc("key name", english);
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
