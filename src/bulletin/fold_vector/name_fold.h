// The name fold of a processor with 16-byte vectors (SSE2, NEON): the name
// in two overlapping 16-byte pieces, a few instructions each. Each fold has a
// header of this name in a folder of its own; CMake picks the folder.
#pragma once

#include <cstdint>
#include <cstring>

#include "users/user_rec.h"

// GCC's vector extensions, which become SSE2 on x86 and NEON on ARM.
typedef unsigned char bytes16 __attribute__((vector_size(16)));

// The first letter of the range that changes case, in every lane: 'a' for a
// current member (small letters become capitals), 'A' for an expired one.
static const bytes16 small_a = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
static const bytes16 capital_a = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};

// Case-folds 16 bytes from `from` into `to`: a letter of the 26 starting at
// `first` gets its other case (they differ in bit 0x20 only), every other
// byte is kept. Returns the lanes that hold a line feed (0xFF), zero elsewhere.
static inline bytes16 fold16(unsigned char* to, const unsigned char* from, bytes16 first)
{
    bytes16 v;
    std::memcpy(&v, from, sizeof v);
    bytes16 letter = reinterpret_cast<bytes16>(static_cast<bytes16>(v - first) < 26);
    bytes16 folded = v ^ (letter & 0x20);
    std::memcpy(to, &folded, sizeof folded);
    return reinterpret_cast<bytes16>(v == '\n');
}

// Writes the 25 name bytes folded for the membership into `to` (25 bytes of
// room), as two overlapping 16-byte pieces. False if the name holds a line
// feed: the folded bytes must then go through the line-end translation.
static inline bool fold_name(unsigned char* to, const unsigned char* name, bool current)
{
    static_assert(name_length > 16 && name_length <= 32);
    bytes16 first = current ? small_a : capital_a;
    bytes16 lf = fold16(to, name, first) | fold16(to + name_length - 16, name + name_length - 16, first);
    uint64_t halves[2];
    std::memcpy(halves, &lf, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}
