// How a file name is written into a line of text meant for a log: a name
// that would break the line or mislead its reader is quoted as a POSIX shell
// reads it back.
#pragma once

#include <cstddef>

// Receives a piece of the written form; to is the caller's own.
using quote_emit = void (*)(void* to, const char* bytes, std::size_t n);

// Writes name, in pieces, through emit. A name whose every character is
// printable and that holds no single quote is written as it is. Any other is
// written as shell words with no space between them: each run of printable
// characters between single quotes, each single quote as \', and each run of
// other bytes as $'...' with \a \b \t \n \v \f \r for those controls and
// three octal digits (\033) for every other byte. Not printable: the
// controls 00h to 1Fh and 7Fh, and, when utf8 is true, the controls 80h to
// 9Fh and every byte that is no part of a well-formed UTF-8 character; when
// utf8 is false every byte from 80h up is a character of a one-byte code page.
void quote_name(const char* name, bool utf8, quote_emit emit, void* to);
