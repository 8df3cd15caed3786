#include "util/text.h"

#include <cstddef>

namespace moravel {

namespace {

// Length of the valid UTF-8 sequence at `pos`, or, when it is not valid, the negated length of
// its longest valid beginning (at least one byte), which becomes one replacement character.
int utf8_sequence(std::string_view bytes, std::size_t pos) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned lead = at(pos);
    if (lead < 0x80) return 1;
    int length = 0;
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
        if (pos + i >= bytes.size()) return -i;
        unsigned byte = at(pos + i);
        bool ok = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xbf);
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
            text += "\xef\xbf\xbd";
            pos += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

}  // namespace moravel
