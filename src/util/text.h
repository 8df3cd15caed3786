// Text helpers shared by every layer: repairing bytes into UTF-8, measuring JSON nesting. Pure
// functions on strings; nothing here owns anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moravel {

// The text as UTF-8, each undecodable byte sequence (the longest beginning of a valid one, or
// one byte) replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// How deep files of ours can nest JSON arrays and objects. Real files nest a few levels; a file
// nested thousands deep is damaged or hostile, and copying or printing it would exhaust the stack.
inline constexpr std::size_t MAX_JSON_NESTING = 256;

// True when the JSON text opens more than `limit` arrays and objects inside one another
// (brackets inside strings do not count). Works on any bytes; stops at the first excess.
bool json_nested_deeper_than(std::string_view text, std::size_t limit = MAX_JSON_NESTING);

}  // namespace moravel
