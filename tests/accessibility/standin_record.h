// The record the screen-reader stand-ins keep of the calls made to them: "call" or "call:text",
// joined by '|', code units above ASCII written as \u followed by four hex digits, so a test can
// compare UTF-16 text exactly.
#pragma once

#include <string>

namespace moravel::test {

template <typename Unit>
void append_call(std::string& calls, const std::string& call, const Unit* text) {
    if (!calls.empty()) calls += '|';
    calls += call;
    if (text == nullptr) return;
    calls += ':';
    for (; *text != 0; ++text) {
        const auto unit = static_cast<unsigned>(*text);
        if (unit < 0x80) {
            calls += static_cast<char>(unit);
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        calls += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) calls += hex[(unit >> shift) & 0xF];
    }
}

}  // namespace moravel::test
