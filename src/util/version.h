// The release this build belongs to, as the project's build files name it ("0.1.0").
#pragma once

#include <string>
#include <string_view>

namespace moravel {

std::string_view program_version();
// "moravel 0.1.0": what every program's --version prints, with its own name.
std::string version_line(std::string_view program);

}  // namespace moravel
