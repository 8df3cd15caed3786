#include <windows.h>
//
#include <libintl.h>

#include <string>

#include "util/host.h"
#include "util/language_platform.h"

namespace moravel {

namespace {

// gettext's libintl takes the messages locale from LC_ALL, LC_MESSAGES or LANG, the first one set
// (Windows itself reads none of them), and with none set from Windows' own language. While that
// locale is "C" it ignores LANGUAGE, where the program names its catalogue.
constexpr const char* LOCALE_VARIABLES[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

}  // namespace

void prepare_message_locale() {
    for (const char* name : LOCALE_VARIABLES) {
        const auto value = get_env(name);
        if (!value || value->empty()) continue;
        // The same locale for everything else that reads the variable, UTF-8 as our texts are.
        if (*value == "C") set_env(name, "C.UTF-8");
        return;
    }
    // libintl 0.21 names a Windows language it does not know "C" too; the user's interface
    // language, given its own name, is never that.
    set_env("LC_MESSAGES", interface_language().value_or("C.UTF-8"));
}

void bind_catalogues(const char* domain, const std::filesystem::path& folder) {
    // libintl opens a folder named in narrow characters with the code page's calls, where UTF-8
    // names (what std::filesystem gives) and most names outside the code page are not found.
    wbindtextdomain(domain, folder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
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
