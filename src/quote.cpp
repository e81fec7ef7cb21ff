/*
 * Writes a name unchanged when nothing in it needs quoting, otherwise as adjoining shell-quoted
 * pieces that read as one word. The check and the quoting ask the same helper which characters can
 * be shown. Output reaches the caller's callback piece by piece, in order, so no buffer for the
 * whole is needed.
 */
#include "quote.h"

#include <cstring>

// Takes each byte as a whole character, so with this reader bytes from 0x80 up are never escaped.
std::size_t code_page_character(const unsigned char*)
{
    return 1;
}

// The length of the character at p that may stand between single quotes,
// or 0 if its first byte is to be escaped.
static std::size_t shown_length(const unsigned char* p, name_character read)
{
    if (*p < 0x20 || *p == 0x7F)
        return 0;
    return *p < 0x80 ? 1 : read(p);
}

// Whether the name may be written as it is.
static bool as_it_is(const unsigned char* p, const name_form& form)
{
    static const char special[] = " !\"$&'()*;<=>?[\\^`|";
    // # and ~ count only in first place, so a#b stays bare; an empty name fails here and comes out
    // as ''.
    if (*p == 0 || *p == '#' || *p == '~' || ((*p == '{' || *p == '}') && p[1] == 0))
        return false;
    for (std::size_t n; *p != 0; p += n)
        if ((n = shown_length(p, form.read)) == 0 ||
            (*p != form.separator && std::memchr(special, *p, sizeof special - 1) != nullptr))
            return false;
    return true;
}

void quote_name(const char* name, const name_form& form, quote_emit emit, void* to)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    if (as_it_is(p, form)) {
        emit(to, name, std::strlen(name));
        return;
    }
    if (*p == 0)
        emit(to, "''", 2);
    // What is inside: nothing, '...' or $'...'.
    enum { none, plain, escaped } inside = none;
    while (*p != 0) {
        std::size_t n = shown_length(p, form.read);
        if (*p == '\'') {
            if (inside != none)
                emit(to, "'", 1);
            // Single quotes cannot hold a single quote, so it goes between pieces: it's becomes
            // 'it'\''s'.
            emit(to, "\\'", 2);
            inside = none;
            ++p;
            continue;
        }
        // The quote changes only when the kind does: a, tab, b gives 'a'$'\t''b'.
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
            // Three octal digits, high bits first: 0x1B gives \033.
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
