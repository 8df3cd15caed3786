// Text helpers shared by every layer: repairing bytes into UTF-8, and the one place where text
// from level data and the player's files becomes numbers and flags. Pure functions on strings;
// nothing here owns anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moravel {

// The text as UTF-8, each undecodable byte sequence (the longest beginning of a valid one, or
// one byte) replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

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

}  // namespace moravel
