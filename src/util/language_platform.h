// What the catalogues need from the system, one file per platform (language_posix.cpp,
// language_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace moravel {

// Lets gettext translate at all: glibc's translates nothing while the messages locale is "C", and
// these machines may have no locale but C, C.UTF-8 and POSIX. Called once, before any thread.
void prepare_message_locale();
// Points gettext's `domain` at its catalogues in `folder` (LANG/LC_MESSAGES/DOMAIN.mo), their texts
// given as UTF-8. The folder's name may hold any character its file system does.
void bind_catalogues(const char* domain, const std::filesystem::path& folder);
// The user's interface language as a locale name ("de_DE"), where the system keeps one apart from
// the environment; nothing elsewhere.
std::optional<std::string> interface_language();

}  // namespace moravel
