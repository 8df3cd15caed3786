/*
 * Provides byte-level text helpers. repair_utf8 rewrites any byte string as valid UTF-8. The
 * readers turn level-data text into numbers, integers and flags, with a fallback for anything
 * unreadable, and parse_number is the one parser behind read_number and read_integer.
 * json_nested_deeper_than scans raw text for bracket depth without parsing it.
 */
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace moravel {

namespace {

// Length of the valid UTF-8 sequence at `pos`, or, when it is not valid, the negated length of
// its longest valid beginning (at least one byte), which becomes one replacement character.
int utf8_sequence(std::string_view bytes, std::size_t pos) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned lead = at(pos);
    if (lead < 0x80) return 1;
    int length = 0;
    // The second byte's range is narrowed per lead to refuse overlong forms (E0, F0), UTF-16
    // surrogates (ED) and code points above U+10FFFF (F4).
    unsigned low = 0x80, high = 0xbf;  // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // A sequence cut short by the end of the data returns the count of bytes seen so far,
        // negated.
        if (pos + i >= bytes.size()) return -i;
        unsigned byte = at(pos + i);
        bool ok = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xbf);
        // For E2 82 41 the third byte fails and -2 is returned: the two bytes become one
        // replacement character and 41 is read next on its own.
        if (!ok) return -i;
    }
    return length;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        int length = utf8_sequence(bytes, pos);
        if (length > 0) {
            text.append(bytes.substr(pos, static_cast<std::size_t>(length)));
            pos += static_cast<std::size_t>(length);
        } else {
            // U+FFFD in UTF-8; a one-byte fault grows to three bytes, so the reserve above is only
            // a starting size.
            text += "\xef\xbf\xbd";
            pos += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

// --- Reading level-data text -------------------------------------------------------------

std::string trim(std::string_view text) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<double> parse_number(std::string_view text) {
    std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    // strtod accepts what level designers write ("1", "-2.5", "3e2", "+4", ".5", "inf").
    const char* begin = trimmed.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // The whole trimmed text must be consumed: " 3e2 " gives 300, and "3 apples" gives nothing.
    if (end == begin || *end != '\0') return std::nullopt;
    return value;
}

double read_number(std::string_view text, double fallback) {
    return parse_number(text).value_or(fallback);
}

std::int64_t integer_toward_zero(double value, std::int64_t fallback) {
    if (!std::isfinite(value)) return fallback;
    double cut = std::trunc(value);
    // Outside the integer range counts as unreadable rather than overflowing.
    if (cut >= 9.2e18 || cut <= -9.2e18) return fallback;
    return static_cast<std::int64_t>(cut);
}

std::int64_t read_integer(std::string_view text, std::int64_t fallback) {
    auto number = parse_number(text);
    if (!number) return fallback;
    // "7.9" reads as 7; a text that is no number, or "inf", gives the fallback.
    return integer_toward_zero(*number, fallback);
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters change, so the bytes of other UTF-8 characters pass through intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool read_flag(std::string_view text) {
    const std::string value = lower_text(trim(text));
    // "Yes", " TRUE " and "1" are true; any other text, "on" included, is false.
    return value == "yes" || value == "true" || value == "1";
}

bool json_nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Returns as soon as depth passes the limit: with limit 2, the third '[' in "[[[1]]]"
            // gives true. Unmatched closers never take depth below zero, and brackets inside
            // strings are not counted.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace moravel
