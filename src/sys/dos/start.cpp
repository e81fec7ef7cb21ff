// The start and end of a DOS program built by memroll.ld: the entry, the
// zeroed bss, static constructors, argv from the command tail, the vectors
// of Ctrl-C, Ctrl-Break and critical errors, and the exit code through 4Ch.
//
// memroll.ld makes CS, DS, ES and SS all the segment of the program segment
// prefix (PSP), so the PSP lies at offsets 0 to FFh and the program from
// 100h, as in a .COM program: the command tail is at offset 80h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dos.h"
#include "exit_codes.h"

extern "C" {
extern unsigned char __bss_start[], __bss_end[];
extern const unsigned char dos_command_tail[128];   // at 80h: its length, then its bytes
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();
[[noreturn]] void dos_start();

// Set by the handlers below; read and cleared by the program.
volatile uint8_t dos_break_seen = 0;

void dos_ctrl_break_handler();
void dos_ctrl_c_handler();
void dos_critical_error_handler();
}

int main(int argc, char** argv);

// The entry. First, in code an 8086 runs, whether this is a 386 or later:
// an 8086 keeps FLAGS bits 12 to 15 set, a 286 in real mode keeps bits 12 to
// 14 clear; an older processor gets a message and exit code 255 instead of
// an invalid instruction. Then one segment for everything, the stack at the
// end of it (the upper half of ESP zero, as the compiler's code addresses the
// stack through ESP), the bss zeroed, and dos_start.
//
// The handlers run on whatever stack and data segment were in use, so they
// only note what happened, through CS. A Ctrl-C handler that returns with
// IRET lets DOS go on with the call it was in; a critical error handler that
// returns 3 makes the DOS call fail (DOS 3.1 and later), instead of asking
// "Abort, Retry, Fail?" of a sysop who may not be there.
asm(R"(
    .section .text.start, "ax", @progbits
    .globl _start
    .code16
_start:
    pushfw
    xorw %ax, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je 1f
    movw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0x7000, %ax
    jz 1f
    popfw
    .code16gcc
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll dos_start

    .code16
1:
    popfw
    movw $dos_old_cpu, %dx
    movb $0x09, %ah
    int $0x21
    movw $(0x4C00 + dos_old_cpu_exit), %ax
    int $0x21
    .code16gcc

    .text
    .globl dos_ctrl_break_handler, dos_ctrl_c_handler, dos_critical_error_handler
dos_ctrl_break_handler:
dos_ctrl_c_handler:
    movb $1, %cs:dos_break_seen
    iretw
dos_critical_error_handler:
    movb $3, %al
    iretw
)");

static constexpr std::size_t text_length(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// The processor check's message as DOS's function 09h writes it: the line,
// CR LF, and the $ that ends it.
struct dollar_line {
    char bytes[text_length(old_processor.message) + 3];
};
static constexpr dollar_line old_cpu_line()
{
    dollar_line line{};
    std::size_t n = text_length(old_processor.message);
    for (std::size_t i = 0; i < n; ++i)
        line.bytes[i] = old_processor.message[i];
    line.bytes[n] = '\r';
    line.bytes[n + 1] = '\n';
    line.bytes[n + 2] = '$';
    return line;
}
// Byte-aligned: the compiler would start a long array on a 32-byte boundary,
// and the one segment has no bytes to spare.
extern "C" [[gnu::used, gnu::aligned(1)]] constexpr dollar_line dos_old_cpu = old_cpu_line();

namespace {

// A vector as DOS keeps it, and whether it was replaced.
struct vector {
    uint8_t number;
    uint16_t segment, offset;
    bool hooked;
};

vector vectors[3] = {{0x1B, 0, 0, false}, {0x23, 0, 0, false}, {0x24, 0, 0, false}};
void (*const handlers[3])() = {dos_ctrl_break_handler, dos_ctrl_c_handler, dos_critical_error_handler};

void get_vector(vector& v)
{
    uint16_t segment, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | v.number))
                 : "memory");
    v.segment = segment;
    v.offset = offset;
}

// Sets a vector to segment:offset (25h takes them in DS:DX).
void set_vector(uint8_t number, uint16_t segment, uint16_t offset)
{
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "r"(segment), "d"(offset)
                 : "memory");
}

uint16_t own_segment()
{
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

void hook_vectors()
{
    for (int i = 0; i < 3; ++i) {
        get_vector(vectors[i]);
        set_vector(vectors[i].number, own_segment(), near_offset(reinterpret_cast<const void*>(handlers[i])));
        vectors[i].hooked = true;
    }
}

void unhook_vectors()
{
    for (vector& v : vectors) {
        if (v.hooked)
            set_vector(v.number, v.segment, v.offset);
        v.hooked = false;
    }
}

// The command tail split into words at spaces and tabs, as DOS programs
// commonly split it: a pair of double quotes holds spaces together and
// gives an empty word for "", the quotes themselves being dropped.
constexpr int most_args = 64;
char tail[128];
char* args[most_args + 2];

int split_tail()
{
    const unsigned char* psp_tail = dos_command_tail;
    unsigned length = psp_tail[0] > 127 ? 127 : psp_tail[0];
    static char no_name[] = "";
    args[0] = no_name;   // the tail holds no name of the program
    int argc = 1;
    unsigned in = 1, out = 0;
    while (argc <= most_args) {
        while (in <= length && (psp_tail[in] == ' ' || psp_tail[in] == '\t'))
            ++in;
        if (in > length || psp_tail[in] == '\r')
            break;
        args[argc++] = tail + out;
        bool quoted = false;
        for (; in <= length && psp_tail[in] != '\r'; ++in) {
            char c = static_cast<char>(psp_tail[in]);
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ' ' || c == '\t'))
                break;
            else
                tail[out++] = c;
        }
        tail[out++] = '\0';
    }
    args[argc] = nullptr;
    return argc;
}

}  // namespace

void dos_forget_break()
{
    dos_break_seen = 0;
}

bool dos_poll_break()
{
    uint16_t key;
    if (!dos_break_seen) {
        if (!bios_key_waiting(key) || (key & 0xFF) != 3)
            return false;
        bios_take_key();
        dos_break_seen = 1;
    } else if (bios_key_waiting(key) && key == 0) {
        bios_take_key();   // the empty key the BIOS leaves for a Ctrl-Break
    }
    return true;
}

extern "C" void dos_start()
{
    // The exit code of the processor check at the entry, which runs before
    // any of this. A directive only: it adds no byte.
    asm(".equ dos_old_cpu_exit, %c0" ::"i"(old_processor.code));
    for (auto f = __init_array_start; f != __init_array_end; ++f)
        (*f)();
    hook_vectors();
    int argc = split_tail();
    std::exit(main(argc, args));
}

extern "C" void exit(int code) noexcept
{
    unhook_vectors();
    for (;;)
        dos_call(static_cast<uint16_t>(0x4C00 | (code & 0xFF)));
}
