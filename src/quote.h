// How a file name is written into a line of text meant for a log: a name
// that would break the line, mislead its reader or read as more than itself
// to a shell is quoted as a POSIX shell reads it back, as ls(1) quotes names
// with --quoting-style=shell-escape.
#pragma once

#include <cstddef>

// Receives a piece of the written form; to is the caller's own.
using quote_emit = void (*)(void* to, const char* bytes, std::size_t n);

// Reads the character of a name that starts at p, with a byte from 80h up:
// its length when it may be shown as it is, or 0 when its first byte is to
// be escaped. p ends with a NUL, which stops a cut-off sequence.
using name_character = std::size_t (*)(const unsigned char* p);

// Names as UTF-8 text: 0 for the controls 80h to 9Fh, for the format
// characters and separators that hide text or turn it round in a viewer
// (U+00AD, U+200B to U+200F, U+2028 to U+202E, U+2066 to U+2069, U+FEFF),
// and for every byte that is no part of a well-formed character.
std::size_t utf8_character(const unsigned char* p);

// Names as bytes of a one-byte code page: every byte is a character.
std::size_t code_page_character(const unsigned char* p);

// How a system's file names are read when one is quoted: a character at a
// time, and the character that parts a path's folders, which is shown as it
// is ('/', or '\\' where a backslash parts them and escapes nothing).
struct name_form {
    name_character read;
    char separator;
};

// Writes name, in pieces, through emit, its characters read as form says. A
// name is written as it is when every character may be shown and none means
// more to the shell than itself: none of space ! " $ & ' ( ) * ; < = > ? [
// \ ^ ` and | (but the separator), no # or ~ at its start, and it is not {
// or } alone. Any other is
// written as shell words with no space between them: each run of characters
// that may be shown between single quotes, each single quote as \', and each
// run of other bytes as $'...' with \a \b \t \n \v \f \r for those controls
// and three octal digits (\033) for every other byte; the empty name as ''.
// Not to be shown: the controls 00h to 1Fh and 7Fh, and what read refuses.
void quote_name(const char* name, const name_form& form, quote_emit emit, void* to);
