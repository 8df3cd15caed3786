#include <libintl.h>

#include <clocale>

#include "util/language_platform.h"

namespace moravel {

void prepare_message_locale() {
    // Any locale but "C" and "POSIX" lets LANGUAGE choose the catalogue; C.UTF-8 is in every
    // glibc since 2.35 and keeps the texts UTF-8. The system's own locale is the last resort.
    for (const char* name : {"C.UTF-8", "C.utf8"}) {
        if (std::setlocale(LC_MESSAGES, name) != nullptr) return;
    }
    std::setlocale(LC_MESSAGES, "");
}

void bind_catalogues(const char* domain, const std::filesystem::path& folder) {
    bindtextdomain(domain, folder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
}

std::optional<std::string> interface_language() {
    return std::nullopt;
}

}  // namespace moravel
