// WATCH.EXE: starts a program (memroll) on the DOS screen and records the
// screen while it runs and after it ends, for the DOSBox suite to read.
//
//   WATCH RECORD [/P] [/Ccccrr] [/Tkkkk]... [/Kkkkk] [/B] [/I] [/J] [/Xn]... PROGRAM [ARGS...]
//
//   /P        paint the screen with every character and attribute first
//   /Ccccrr   put the cursor at column cc, row rr (decimal) first
//   /Tkkkk    a key typed ahead: kkkk, scan code and character in hex, put
//             into the BIOS keyboard buffer before the program starts
//   /Kkkkk    the key pressed once the screen shows "Any key..." at row 23
//   /B        Ctrl-Break, as the BIOS gives it, once the spinner at column
//             12 of row 8 has been seen turning
//   /I        Ctrl-C, a key in the keyboard buffer, at that moment instead
//   /J        Ctrl-C once the screen has been seen cleared at two ticks in a
//             row (with standard output redirected, no spinner is drawn)
//   /Xn       start the program with handle n (0 to 4) closed
//
// The timer tick (int 1Ch) takes a frame whenever the screen or cursor has
// changed since the last one. RECORD is then written: a header of 64 bytes,
// then frames of 4096 bytes, the first before the program starts, the last
// after it ended. A frame: the 4000 bytes of the top-left 80 x 25 cells,
// then the cursor's column and row (1-based), its shape (end and start
// lines), the video mode and the page shown.
//
// The header: "WATCH1", the number of frames (16 bits), the exit code and
// the kind of end (4Dh's AL and AH; 255, 255 if the program did not start),
// how many keys were left in the keyboard buffer and up to eight of them
// (16 bits each), then how many interrupt vectors the program left changed
// and up to sixteen of their numbers. Left out are 1Ch, which this program
// hooks, and 22h, the address a program returns to, which DOS sets itself
// when it starts one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sys/dos/dos.h"

extern "C" {
void watch_tick();
void watch_exec();
// For watch_exec: DS:DX the program's path, ES:BX the parameter block;
// afterwards the carry flag and AX of the call.
uint16_t exec_path, exec_block, exec_ax;
uint8_t exec_carry;
// The vector chained to after each tick.
uint32_t old_tick;
uint16_t saved_ss, exec_ss;
uint32_t saved_esp, exec_esp;
unsigned char tick_stack[1024];
void watch_on_tick();
}

// The tick runs on a stack of its own in this program's segment, whatever
// was running, and chains to the tick handler it replaced. The exec keeps
// the stack through CS: DOS 2 did not keep SS:SP across it.
asm(R"(
    .text
    .globl watch_tick, watch_exec
watch_tick:
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    pushal
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, saved_ss
    movl %esp, saved_esp
    movw %ax, %ss
    movl $tick_stack + 1024, %esp
    cld
    calll watch_on_tick
    movw %cs:saved_ss, %ss
    movl %cs:saved_esp, %esp
    popal
    popw %gs
    popw %fs
    popw %es
    popw %ds
    ljmpw *%cs:old_tick

watch_exec:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, exec_ss
    movl %esp, exec_esp
    movw exec_path, %dx
    movw exec_block, %bx
    movw $0x4B00, %ax
    int $0x21
    cli
    movw %cs:exec_ss, %ss
    movl %cs:exec_esp, %esp
    sti
    setc %cs:exec_carry
    movw %ax, %cs:exec_ax
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    retl
)");

namespace {

constexpr uint16_t frame_bytes = 4096;
constexpr uint16_t frame_paragraphs = frame_bytes / 16;
constexpr int most_frames = 40;
constexpr uint16_t cells_bytes = 4000;

// The frames, in memory of their own (DOS 48h), one segment each.
uint16_t frames_segment = 0;
volatile int frames = 0;
volatile bool running = false;

// What the screen shows: video memory and the page, from the BIOS.
uint16_t video_segment = 0xB800;
uint16_t page_start()
{
    return far_read16(bios_data, 0x4E);
}
uint8_t page_shown()
{
    return far_read8(bios_data, 0x62);
}
uint16_t cursor_of_page()   // row, column (0-based)
{
    return far_read16(bios_data, static_cast<uint16_t>(0x50 + 2 * page_shown()));
}
uint16_t cursor_shape()     // end line, start line
{
    return far_read16(bios_data, 0x60);
}
uint8_t video_mode()
{
    return far_read8(bios_data, 0x49);
}

uint16_t cell(int i)
{
    return far_read16(video_segment, static_cast<uint16_t>(page_start() + 2 * i));
}

// The frame's tail after the cells, as it reads now.
void state_now(unsigned char (&tail)[6])
{
    uint16_t cursor = cursor_of_page();
    uint16_t shape = cursor_shape();
    tail[0] = static_cast<unsigned char>((cursor & 0xFF) + 1);
    tail[1] = static_cast<unsigned char>((cursor >> 8) + 1);
    tail[2] = static_cast<unsigned char>(shape & 0xFF);
    tail[3] = static_cast<unsigned char>(shape >> 8);
    tail[4] = video_mode();
    tail[5] = page_shown();
}

uint16_t frame_segment(int n)
{
    return static_cast<uint16_t>(frames_segment + n * frame_paragraphs);
}

bool differs_from(int n)
{
    uint16_t seg = frame_segment(n);
    for (int i = 0; i < cells_bytes / 2; ++i)
        if (far_read16(seg, static_cast<uint16_t>(2 * i)) != cell(i))
            return true;
    unsigned char tail[6];
    state_now(tail);
    for (int i = 0; i < 6; ++i)
        if (far_read8(seg, static_cast<uint16_t>(cells_bytes + i)) != tail[i])
            return true;
    return false;
}

void store_frame(int n)
{
    uint16_t seg = frame_segment(n);
    for (int i = 0; i < cells_bytes / 2; ++i)
        far_write16(seg, static_cast<uint16_t>(2 * i), cell(i));
    unsigned char tail[6];
    state_now(tail);
    for (int i = 0; i < 6; i += 2)
        far_write16(seg, static_cast<uint16_t>(cells_bytes + i), static_cast<uint16_t>(tail[i] | tail[i + 1] << 8));
}

// Takes a frame if anything changed; once only one slot is left, the last
// frame is kept there, overwritten at each change.
void take_frame()
{
    int n = frames;
    if (!differs_from(n - 1))
        return;
    if (n < most_frames - 1) {
        store_frame(n);
        frames = n + 1;
    } else {
        store_frame(most_frames - 2);
    }
}

// Puts a key at the end of the BIOS keyboard buffer, as the keyboard
// interrupt does; false if the buffer is full. Interrupts must be off.
bool put_key(uint16_t key)
{
    uint16_t start = far_read16(bios_data, 0x80), end = far_read16(bios_data, 0x82);
    uint16_t head = far_read16(bios_data, 0x1A), tail = far_read16(bios_data, 0x1C);
    uint16_t next = static_cast<uint16_t>(tail + 2 == end ? start : tail + 2);
    if (next == head)
        return false;
    far_write16(bios_data, tail, key);
    far_write16(bios_data, 0x1C, next);
    return true;
}

bool put_key_now(uint16_t key)
{
    asm volatile("cli" ::: "memory");
    bool ok = put_key(key);
    asm volatile("sti" ::: "memory");
    return ok;
}

// What to do while the program runs.
bool has_help_key = false, help_key_sent = false;
uint16_t help_key = 0;
enum { no_break, ctrl_break, ctrl_c, ctrl_c_when_cleared } break_kind = no_break;
bool break_sent = false;
int cleared_ticks = 0;
char last_phase = 0;
int turns = 0;

bool shows_any_key()
{
    static const char text[] = "Any key...";
    for (int i = 0; i < 10; ++i)
        if ((cell(22 * 80 + i) & 0xFF) != static_cast<unsigned char>(text[i]))
            return false;
    return true;
}

// The screen has been all blanks in light grey at two ticks in a row.
bool stays_cleared()
{
    for (int i = 0; i < cells_bytes / 2; ++i)
        if (cell(i) != 0x0720) {
            cleared_ticks = 0;
            return false;
        }
    return ++cleared_ticks >= 2;
}

// The spinner has been seen in two phases after each other.
bool spinner_turned()
{
    char c = static_cast<char>(cell(7 * 80 + 11) & 0xFF);
    if (c != '|' && c != '/' && c != '-' && c != '\\')
        return false;
    if (last_phase != 0 && c != last_phase)
        ++turns;
    last_phase = c;
    return turns >= 2;
}

}  // namespace

extern "C" void watch_on_tick()
{
    if (!running)
        return;
    take_frame();
    if (has_help_key && !help_key_sent && shows_any_key())
        help_key_sent = put_key(help_key);
    bool moment = break_kind == ctrl_c_when_cleared ? stays_cleared() : spinner_turned();
    if (break_kind != no_break && !break_sent && moment) {
        break_sent = true;
        if (break_kind != ctrl_break) {
            put_key(0x2E03);
        } else {
            // As the BIOS does on Ctrl-Break: the flag, an empty key, int 1Bh.
            far_write16(bios_data, 0x70, static_cast<uint16_t>(far_read16(bios_data, 0x70) | 0x8000));
            put_key(0x0000);
            asm volatile("int $0x1B" ::: "memory");
        }
    }
}

namespace {

int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
}

uint16_t hex4(const char* s)
{
    uint16_t v = 0;
    for (int i = 0; i < 4 && s[i] != '\0'; ++i)
        v = static_cast<uint16_t>(v << 4 | hex_digit(s[i]));
    return v;
}

int decimal2(const char* s)
{
    return (s[0] - '0') * 10 + (s[1] - '0');
}

void set_vector(uint8_t number, uint32_t far_address)
{
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "r"(static_cast<uint16_t>(far_address >> 16)),
                   "d"(static_cast<uint16_t>(far_address))
                 : "memory");
}

uint32_t vector_of(uint8_t number)
{
    return far_read32(0, static_cast<uint16_t>(4 * number));
}

uint16_t own_segment()
{
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

void paint()
{
    for (int i = 0; i < cells_bytes / 2; ++i)
        far_write16(video_segment, static_cast<uint16_t>(page_start() + 2 * i),
                    static_cast<uint16_t>((i & 0xFF) | ((i * 7 + 0x1F) & 0xFF) << 8));
}

void write_all(int fd, const void* data, uint16_t n)
{
    dos_call(0x4000, static_cast<uint16_t>(fd), n, near_offset(data));
}

unsigned char frame_copy[frame_bytes];
unsigned char header[64];
char tail_text[128];
unsigned char blank_fcb[37];
uint16_t exec_parameters[7];
uint32_t vectors_before[256];

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* record = argv[1];
    int next = 2;
    bool painting = false;
    int column = 0, row = 0;
    for (; next < argc && argv[next][0] == '/'; ++next) {
        const char* o = argv[next];
        switch (o[1]) {
        case 'P': painting = true; break;
        case 'C': column = decimal2(o + 2); row = decimal2(o + 4); break;
        case 'T': put_key_now(hex4(o + 2)); break;
        case 'K': has_help_key = true; help_key = hex4(o + 2); break;
        case 'B': break_kind = ctrl_break; break;
        case 'I': break_kind = ctrl_c; break;
        case 'J': break_kind = ctrl_c_when_cleared; break;
        case 'X': dos_call(0x3E00, static_cast<uint16_t>(o[2] - '0')); break;
        default: return 2;
        }
    }
    if (next >= argc)
        return 2;
    if (video_mode() == 7)
        video_segment = 0xB000;

    // The command tail: the words joined by spaces, an empty one as "".
    unsigned len = 0;
    for (int i = next + 1; i < argc; ++i) {
        std::size_t n = std::strlen(argv[i]);
        if (len + n + 3 > 126)
            return 2;
        tail_text[1 + len++] = ' ';
        if (n == 0) {
            tail_text[1 + len++] = '"';
            tail_text[1 + len++] = '"';
        }
        std::memcpy(tail_text + 1 + len, argv[i], n);
        len += static_cast<unsigned>(n);
    }
    tail_text[0] = static_cast<char>(len);
    tail_text[1 + len] = '\r';

    dos_regs r = dos_call(0x4800, most_frames * frame_paragraphs);
    if (r.carry)
        return 3;
    frames_segment = r.ax;

    if (painting)
        paint();
    if (column > 0) {
        dos_regs move = {0x0200, static_cast<uint16_t>(page_shown() << 8), 0,
                         static_cast<uint16_t>((row - 1) << 8 | (column - 1)), 0, 0, false};
        interrupt<0x10>(move);
    }
    for (int v = 0; v < 256; ++v)
        vectors_before[v] = vector_of(static_cast<uint8_t>(v));
    store_frame(0);
    frames = 1;

    uint16_t seg = own_segment();
    exec_parameters[0] = 0;   // the environment of this program
    exec_parameters[1] = near_offset(tail_text);
    exec_parameters[2] = seg;
    exec_parameters[3] = near_offset(blank_fcb);
    exec_parameters[4] = seg;
    exec_parameters[5] = near_offset(blank_fcb);
    exec_parameters[6] = seg;
    exec_path = near_offset(argv[next]);
    exec_block = near_offset(exec_parameters);

    old_tick = vector_of(0x1C);
    running = true;
    set_vector(0x1C, static_cast<uint32_t>(seg) << 16 | near_offset(reinterpret_cast<const void*>(watch_tick)));
    watch_exec();
    set_vector(0x1C, old_tick);
    running = false;

    uint8_t code = 255, kind = 255;
    if (!exec_carry) {
        uint16_t ax = dos_call(0x4D00).ax;
        code = static_cast<uint8_t>(ax);
        kind = static_cast<uint8_t>(ax >> 8);
    }
    store_frame(frames);
    int count = frames + 1;

    std::memcpy(header, "WATCH1", 6);
    header[6] = static_cast<unsigned char>(count);
    header[7] = static_cast<unsigned char>(count >> 8);
    header[8] = code;
    header[9] = kind;
    uint16_t key;
    int keys = 0;
    while (bios_key_waiting(key)) {
        bios_take_key();
        if (keys < 8) {
            header[11 + 2 * keys] = static_cast<unsigned char>(key);
            header[12 + 2 * keys] = static_cast<unsigned char>(key >> 8);
        }
        ++keys;
    }
    header[10] = static_cast<unsigned char>(keys);
    int changed = 0;
    for (int v = 0; v < 256; ++v) {
        if (v == 0x1C || v == 0x22 || vector_of(static_cast<uint8_t>(v)) == vectors_before[v])
            continue;
        if (changed < 16)
            header[28 + changed] = static_cast<unsigned char>(v);
        ++changed;
    }
    header[27] = static_cast<unsigned char>(changed);

    r = dos_call(0x3C00, 0, 0, near_offset(record));
    if (r.carry)
        return 4;
    int fd = r.ax;
    write_all(fd, header, sizeof header);
    for (int n = 0; n < count; ++n) {
        uint16_t from = frame_segment(n);
        for (uint16_t i = 0; i < frame_bytes; i += 2) {
            uint16_t w = far_read16(from, i);
            frame_copy[i] = static_cast<unsigned char>(w);
            frame_copy[i + 1] = static_cast<unsigned char>(w >> 8);
        }
        write_all(fd, frame_copy, frame_bytes);
    }
    dos_call(0x3E00, static_cast<uint16_t>(fd));
    return 0;
}
