#include "quote.h"

// The length of the printable character at p, or 0 if its first byte is to
// be escaped. p ends with a NUL, which stops a cut-off sequence.
static std::size_t printable_length(const unsigned char* p, bool utf8)
{
    unsigned char c = p[0];
    if (c < 0x20 || c == 0x7F || c == '\'')
        return 0;
    if (c < 0x80 || !utf8)
        return 1;
    // The second byte's range keeps out overlong forms, surrogates and code
    // points past 10FFFFh; C2h 80h to 9Fh are the controls 80h to 9Fh.
    std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned char low = c == 0xC2 ? 0xA0 : c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (c < 0xC2 || c > 0xF4 || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

void quote_name(const char* name, bool utf8, quote_emit emit, void* to)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    std::size_t length = 0;
    for (std::size_t n; p[length] != 0 && (n = printable_length(p + length, utf8)) > 0;)
        length += n;
    if (p[length] == 0) {
        emit(to, name, length);
        return;
    }
    // What is inside: nothing, '...' or $'...'.
    enum { none, plain, escaped } inside = none;
    while (*p != 0) {
        std::size_t n = printable_length(p, utf8);
        if (*p == '\'') {
            if (inside != none)
                emit(to, "'", 1);
            emit(to, "\\'", 2);
            inside = none;
            ++p;
            continue;
        }
        if (inside != (n > 0 ? plain : escaped)) {
            if (inside != none)
                emit(to, "'", 1);
            inside = n > 0 ? plain : escaped;
            emit(to, inside == plain ? "'" : "$'", inside == plain ? 1 : 2);
        }
        if (n > 0) {
            emit(to, reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        static const char letters[] = "abtnvfr";   // the controls 07h to 0Dh
        char escape[4] = {'\\'};
        std::size_t size = 2;
        if (*p >= 0x07 && *p <= 0x0D) {
            escape[1] = letters[*p - 0x07];
        } else {
            escape[1] = static_cast<char>('0' + (*p >> 6));
            escape[2] = static_cast<char>('0' + ((*p >> 3) & 7));
            escape[3] = static_cast<char>('0' + (*p & 7));
            size = 4;
        }
        emit(to, escape, size);
        ++p;
    }
    if (inside != none)
        emit(to, "'", 1);
}
