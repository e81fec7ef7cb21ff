// The name fold of a processor without 16-byte vectors (DOS's 386, 32-bit
// x86 before SSE2): one 256-byte table lookup a byte, where a vector fold
// would take hundreds of scalar instructions. Each fold has a header of this
// name in a folder of its own; CMake picks the folder.
#pragma once

#include <cstddef>
#include <cstring>

#include "users/user_rec.h"

// Each byte value as a current member's name shows it (small letters become
// capitals) and as an expired one's does (capitals become small letters).
struct fold_tables {
    unsigned char current[256];
    unsigned char expired[256];
};

static constexpr fold_tables make_fold_tables()
{
    fold_tables t{};
    for (int c = 0; c < 256; ++c) {
        t.current[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        t.expired[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return t;
}

static constexpr fold_tables case_fold = make_fold_tables();

// Folds the 25 name bytes through one table into `to`. The table is named
// whole at each use, not passed, so that its address is a constant of the
// instruction and the loop needs no register for it.
#define FOLD_THROUGH(table)                                                           \
    for (const unsigned char* end = name + name_length; name != end; ++name, ++to) \
        *to = table[*name]

// Writes the 25 name bytes folded for the membership into `to` (25 bytes of
// room). False if the name holds a line feed: the folded bytes must then go
// through the line-end translation. Inline at each use even in a build for
// size (DOS), where a call would cost more than the fold.
__attribute__((always_inline)) static inline bool fold_name(unsigned char* to, const unsigned char* name,
                                                          bool current)
{
    bool no_line_feed = std::memchr(name, '\n', name_length) == nullptr;
    if (current)
        FOLD_THROUGH(case_fold.current);
    else
        FOLD_THROUGH(case_fold.expired);
    return no_line_feed;
}

#undef FOLD_THROUGH
