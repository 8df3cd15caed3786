// Text helpers shared by every layer: repairing bytes into UTF-8. Pure functions on strings;
// nothing here owns anything.
#pragma once

#include <string>
#include <string_view>

namespace moravel {

// The text as UTF-8, each undecodable byte sequence (the longest beginning of a valid one, or
// one byte) replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace moravel
