// What the catalogues need from the system, one file per platform (language_posix.cpp,
// language_windows.cpp).
#pragma once

#include <optional>
#include <string>

namespace moravel {

// Lets gettext translate at all: glibc's translates nothing while the messages locale is "C", and
// these machines may have no locale but C, C.UTF-8 and POSIX. Called once, before any thread.
void prepare_message_locale();
// The user's interface language as a locale name ("de_DE"), where the system keeps one apart from
// the environment; nothing elsewhere.
std::optional<std::string> interface_language();

}  // namespace moravel
