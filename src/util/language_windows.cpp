#include <windows.h>

#include <string>

#include "util/language_platform.h"

namespace moravel {

void prepare_message_locale() {
    // libintl reads the environment and the thread's locale itself: nothing to prepare.
}

std::optional<std::string> interface_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) == 0)
        return std::nullopt;
    // "pt-BR" → "pt_BR": the names are ASCII.
    std::string text;
    for (const wchar_t* c = name; *c != 0; ++c)
        text += *c == L'-' ? '_' : static_cast<char>(*c & 0x7f);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace moravel
