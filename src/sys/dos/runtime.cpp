// What a C++ program expects of its run-time library and the DOS build has
// no library for: the byte functions of <cstring>, which the compiler also
// calls for copies of its own, and the 64-bit division helpers it calls for
// uint64_t / and %.
//
// The copies and fills use the string instructions: ES is DS throughout the
// program. The loops are kept from being turned into calls of these very
// functions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#define LOOP_OF_ITS_OWN __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

void* memcpy(void* to, const void* from, size_t n) noexcept
{
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) noexcept
{
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    if (d <= s || d >= s + n)
        return memcpy(to, from, n);
    // Overlapping, the destination above: copied from the end down.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int c, size_t n) noexcept
{
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return to;
}

LOOP_OF_ITS_OWN int memcmp(const void* a, const void* b, size_t n) noexcept
{
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++p, ++q)
        if (*p != *q)
            return *p - *q;
    return 0;
}

LOOP_OF_ITS_OWN size_t strlen(const char* s) noexcept
{
    const char* p = s;
    while (*p != '\0')
        ++p;
    return static_cast<size_t>(p - s);
}

LOOP_OF_ITS_OWN int strcmp(const char* a, const char* b) noexcept
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (; *p != '\0' && *p == *q; ++p, ++q)
        continue;
    return *p - *q;
}

}  // extern "C"

// One string instruction for the whole scan, where a loop would take five a
// byte: the output's line-feed search runs over every byte it is given.
const void* memchr(const void* s, int c, size_t n) noexcept
{
    if (n == 0)
        return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(s);
    bool found;
    asm("repne scasb" : "+D"(p), "+c"(n), "=@ccz"(found) : "a"(c), "m"(*static_cast<const char(*)[]>(s)));
    return found ? p - 1 : nullptr;
}

void* memchr(void* s, int c, size_t n) noexcept
{
    return const_cast<void*>(memchr(static_cast<const void*>(s), c, n));
}

namespace {

// n / d, the remainder into rem. A divisor below 2^32, the usual one, takes
// two of the 386's 64-by-32-bit divisions; a larger one the long way, a bit
// at a time. d is not 0.
uint64_t divide(uint64_t n, uint64_t d, uint64_t& rem)
{
    if ((d >> 32) == 0) {
        uint32_t d32 = static_cast<uint32_t>(d);
        uint32_t high = static_cast<uint32_t>(n >> 32), low = static_cast<uint32_t>(n);
        uint32_t q_high, r, q_low;
        asm("divl %[d]" : "=a"(q_high), "=d"(r) : "a"(high), "d"(0u), [d] "rm"(d32));
        asm("divl %[d]" : "=a"(q_low), "=d"(r) : "a"(low), "d"(r), [d] "rm"(d32));
        rem = r;
        return (static_cast<uint64_t>(q_high) << 32) | q_low;
    }
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    rem = r;
    return q;
}

uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    uint64_t rem;
    return divide(n, d, rem);
}

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t rem;
    divide(n, d, rem);
    return rem;
}

// Signed: the quotient rounds toward zero and the remainder has the sign of n.
int64_t __divdi3(int64_t n, int64_t d)
{
    uint64_t rem;
    uint64_t q = divide(magnitude(n), magnitude(d), rem);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d)
{
    uint64_t rem;
    divide(magnitude(n), magnitude(d), rem);
    return static_cast<int64_t>(n < 0 ? 0 - rem : rem);
}

}  // extern "C"
