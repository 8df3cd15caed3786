// Text helpers shared by every layer: repairing bytes into UTF-8, the one place where text from
// level data and the player's files becomes numbers and flags, and measuring JSON nesting. Pure
// functions on strings; nothing here owns anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

// The text as UTF-8, each undecodable byte sequence (the longest beginning of a valid one, or
// one byte) replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The text with the ASCII capitals A to Z made small; every other byte, UTF-8 included, stays.
// Independent of the locale, so identifiers, key names and flags compare alike everywhere.
std::string lower_text(std::string_view text);
// The text without leading and trailing white space.
std::string trim(std::string_view text);
// The trimmed text as a decimal number, or nothing when it does not read as one.
std::optional<double> parse_number(std::string_view text);
// A decimal number; unreadable text gives `fallback`.
double read_number(std::string_view text, double fallback = 0.0);
// A floating-point reading cut toward zero; unreadable or non-finite text gives `fallback`.
std::int64_t read_integer(std::string_view text, std::int64_t fallback = 0);
// True for "yes", "true" or "1", trimmed, in any case; false otherwise.
bool read_flag(std::string_view text);
// The number cut toward zero; non-finite or beyond the 64-bit range gives `fallback`.
std::int64_t integer_toward_zero(double value, std::int64_t fallback = 0);

// How deep files of ours can nest JSON arrays and objects. Real files nest a few levels; a file
// nested thousands deep is damaged or hostile, and copying or printing it would exhaust the stack.
inline constexpr std::size_t MAX_JSON_NESTING = 256;

// True when the JSON text opens more than `limit` arrays and objects inside one another
// (brackets inside strings do not count). Works on any bytes; stops at the first excess.
bool json_nested_deeper_than(std::string_view text, std::size_t limit = MAX_JSON_NESTING);

}  // namespace moravel
