// TICKS.EXE: the bench's clock on DOS. The BIOS counts timer ticks at
// 0040:006Ch, 1193182 / 65536 (some 18.2) a second; a run is timed between
// two calls of this program, each of which waits for the count to change.
//
//   TICKS      spins until the count changes, then prints "T ticks spins":
//              the count it changed to and how many turns of the loop it
//              waited. So the time before this call began is the count less
//              spins / turns-per-tick, and a run started after it starts at
//              the tick's very edge.
//   TICKS /L   waits for one change, then counts the turns of the same loop
//              over one whole tick: prints "L turns".
//   TICKS /N   does nothing: a run of it is the cost of the timing itself.
//
// A line goes to standard output (the bench appends it to a file).
#include <cstdint>

#include "sys/dos/dos.h"

namespace {

// Turns of a three-instruction loop until the low word of the tick count
// differs from what it was at the start.
uint32_t spin_to_edge()
{
    uint32_t turns = 0;
    asm volatile("movw $0x40, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movw %%fs:0x6C, %%dx\n"
                 "1:\n\t"
                 "incl %0\n\t"
                 "cmpw %%fs:0x6C, %%dx\n\t"
                 "je 1b"
                 : "+r"(turns)
                 :
                 : "ax", "dx", "cc", "memory");
    return turns;
}

char line[32];

char* put_number(char* p, uint32_t v)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    char* p = line;
    if (argc > 1 && argv[1][0] == '/' && (argv[1][1] == 'N' || argv[1][1] == 'n'))
        return 0;
    if (argc > 1 && argv[1][0] == '/' && (argv[1][1] == 'L' || argv[1][1] == 'l')) {
        spin_to_edge();
        *p++ = 'L';
        *p++ = ' ';
        p = put_number(p, spin_to_edge());
    } else {
        uint32_t turns = spin_to_edge();
        uint32_t ticks = far_read32(bios_data, 0x6C);
        *p++ = 'T';
        *p++ = ' ';
        p = put_number(p, ticks);
        *p++ = ' ';
        p = put_number(p, turns);
    }
    *p++ = '\r';
    *p++ = '\n';
    dos_call(0x4000, 1, static_cast<uint16_t>(p - line), near_offset(line));
    return 0;
}
