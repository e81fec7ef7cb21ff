// What the DOS files share: calls of DOS and BIOS interrupts, memory outside
// the program's own 64 KiB segment, and Ctrl-C and Ctrl-Break. The program
// runs in real mode, code, data and stack in one segment, with the
// compiler's 16-bit code (32-bit registers, 16-bit segments).
#pragma once

#include <cstdint>

// The general registers an interrupt takes and gives back, and its carry
// flag (set when a DOS call failed, AX then holding the error).
struct dos_regs {
    uint16_t ax, bx, cx, dx, si, di;
    bool carry;
};

// Calls interrupt n with the registers. BP is kept: some BIOSes change it.
template <uint8_t n>
inline void interrupt(dos_regs& r)
{
    asm volatile("pushl %%ebp\n\tint %[n]\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(r.carry)
                 : [n] "i"(n)
                 : "memory");
}

// A DOS call (int 21h) with AX and the other registers given.
inline dos_regs dos_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                         uint16_t di = 0)
{
    dos_regs r = {ax, bx, cx, dx, si, di, false};
    interrupt<0x21>(r);
    return r;
}

// The offset of a pointer into the program's segment, as DOS calls take it.
inline uint16_t near_offset(const void* p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// Reads and writes memory at segment:offset through FS, which nothing else
// of the program uses.
inline uint8_t far_read8(uint16_t segment, uint16_t offset)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return v;
}

inline uint16_t far_read16(uint16_t segment, uint16_t offset)
{
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return v;
}

inline uint32_t far_read32(uint16_t segment, uint16_t offset)
{
    uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return v;
}

inline void far_write16(uint16_t segment, uint16_t offset, uint16_t v)
{
    asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)" : : "r"(segment), "r"(v), "r"(uint32_t{offset}) : "memory");
}

// Blocks of n 16-bit words between memory at segment:offset and the
// program's own, or a fill of it, each one string instruction where a loop
// would reload FS a word. ES is the program's segment throughout, as DS is.
inline void far_copy_words_in(void* to, uint16_t segment, uint16_t offset, uint16_t n)
{
    uint32_t from = offset, count = n;
    asm volatile("pushw %%ds\n\tmovw %w[seg], %%ds\n\trep movsw\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count) : [seg] "r"(segment) : "memory");
}

inline void far_copy_words_out(uint16_t segment, uint16_t offset, const void* from, uint16_t n)
{
    uint32_t to = offset, count = n;
    asm volatile("pushw %%es\n\tmovw %w[seg], %%es\n\trep movsw\n\tpopw %%es"
                 : "+S"(from), "+D"(to), "+c"(count) : [seg] "r"(segment) : "memory");
}

inline void far_fill_words(uint16_t segment, uint16_t offset, uint16_t v, uint16_t n)
{
    uint32_t to = offset, count = n;
    asm volatile("pushw %%es\n\tmovw %w[seg], %%es\n\trep stosw\n\tpopw %%es"
                 : "+D"(to), "+c"(count) : [seg] "r"(segment), "a"(v) : "memory");
}

// The BIOS data area.
inline constexpr uint16_t bios_data = 0x40;

// The BIOS keyboard (int 16h), through its enhanced functions where the BIOS
// has them, so that the keys only an enhanced keyboard has (F11, the arrows
// of their own) come whole as well.
inline uint16_t bios_key_function(uint16_t function)
{
    return (far_read8(bios_data, 0x96) & 0x10) != 0 ? static_cast<uint16_t>(function + 0x1000) : function;
}

// Whether a key waits, and which (scan code, character), leaving it there.
inline bool bios_key_waiting(uint16_t& key)
{
    uint16_t ax = bios_key_function(0x0100);
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    key = ax;
    return !none;
}

// Takes the next key, waiting for one: scan code, character.
inline uint16_t bios_take_key()
{
    uint16_t ax = bios_key_function(0x0000);
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return ax;
}

// Ctrl-C and Ctrl-Break. The start-up hooks the vectors they come through
// (1Bh from the BIOS, 23h from DOS) and notes them; the program asks, from
// its own code between calls, and ends the run itself with code 130, as a
// POSIX shell reports a run ended by Ctrl-C.

// Whether Ctrl-C or Ctrl-Break came, or a Ctrl-C is the next key waiting,
// which is taken (DOS itself looks for one only while it reads or writes
// the console, and not in every DOS). Once one came, so until
// dos_forget_break.
bool dos_poll_break();

// Forgets a Ctrl-C or Ctrl-Break that came so far: where a key is read, it
// is a key.
void dos_forget_break();
