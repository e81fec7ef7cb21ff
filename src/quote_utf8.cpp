/*
 * Checks a sequence's bytes while building its code point, then refuses points in a hidden range.
 */
#include "quote.h"

std::size_t utf8_character(const unsigned char* p)
{
    // The second byte's range keeps out overlong forms, surrogates and code
    // points past 10FFFFh.
    unsigned char c = p[0];
    std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (c < 0xC2 || c > 0xF4 || p[1] < low || p[1] > high)
        return 0;
    // The mask keeps the lead byte's payload: 1Fh, 0Fh or 07h for n = 2, 3 or 4.
    char32_t code = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        // A NUL fails here too, so nothing past the name's end is read.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    static const char32_t hidden[][2] = {
        {0x80, 0x9F}, {0xAD, 0xAD}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF},
    };
    // E2 80 8B decodes to 200Bh, so it yields 0.
    for (const auto& range : hidden)
        if (code >= range[0] && code <= range[1])
            return 0;
    return n;
}
