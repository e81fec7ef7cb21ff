// The console on DOS: the text screen itself. Its cells are read and written
// in video memory (B800h, B000h on a monochrome adapter), on the page shown,
// and the cursor is moved through the BIOS (int 10h). Keys come from the
// BIOS keyboard (int 16h), not through DOS, so that keys typed ahead stay for
// COMMAND.COM and Ctrl-C is a key like any other there.
//
// There is a console while the screen shows a text mode of 80 columns and
// at least 25 rows; the screen is then its top-left 80 x 25 cells. The video
// mode, the page and the cursor's shape are never changed.
#include "screen/console.h"

#include <cstdint>

#include "sys/dos/dos.h"
#include "sys/sys.h"

namespace {

bool present = false;
uint16_t video_segment = 0;
uint16_t page_start = 0;   // offset of the page shown in video memory
uint8_t page = 0;

constexpr int columns = 80, rows = 25;
uint16_t cells[columns * rows];          // the save: character, then attribute

void copy_from_screen()
{
    far_copy_words_in(cells, video_segment, page_start, columns * rows);
}

void copy_to_screen()
{
    far_copy_words_out(video_segment, page_start, cells, columns * rows);
}

}  // namespace

// A DOS program is never started in the background: for_key changes nothing.
void console_start(bool)
{
    dos_regs r = {0x0F00, 0, 0, 0, 0, 0, false};   // int 10h 0Fh: mode in AL, columns in AH, page in BH
    interrupt<0x10>(r);
    uint8_t mode = r.ax & 0x7F;
    uint8_t shown_columns = static_cast<uint8_t>(r.ax >> 8);
    uint8_t last_row = far_read8(bios_data, 0x84);   // 0 before the EGA: 25 rows
    bool text = mode == 2 || mode == 3 || mode == 7;
    if (!text || shown_columns != columns || (last_row != 0 && last_row + 1 < rows))
        return;
    present = true;
    video_segment = mode == 7 ? 0xB000 : 0xB800;
    page = static_cast<uint8_t>(r.bx >> 8);
    page_start = far_read16(bios_data, 0x4E);
}

bool console_draws()
{
    return present;
}

// The screen is the one console device (CON).
bool console_is(int fd)
{
    return present && is_terminal(fd);
}

// Nothing was drawn yet: the cells kept are forgotten.
void leave_screen_alone(saved_screen& s)
{
    s.made = false;
    present = false;
}

void save_screen(saved_screen& s)
{
    s = {false, 0, 0};
    if (!present)
        return;
    dos_regs r = {0x0300, static_cast<uint16_t>(page << 8), 0, 0, 0, 0, false};   // row in DH, column in DL
    interrupt<0x10>(r);
    s.x = (r.dx & 0xFF) + 1;
    s.y = (r.dx >> 8) + 1;
    copy_from_screen();
    s.made = true;
}

// Blank cells in light grey on black, as DOS's CLS leaves them.
void clear_screen()
{
    if (!present)
        return;
    far_fill_words(video_segment, page_start, 0x0720, columns * rows);
    move_cursor(1, 1);
}

void restore_screen(saved_screen& s)
{
    if (!present || !s.made)
        return;
    copy_to_screen();
    if (s.x > 0 && s.y > 0)
        move_cursor(s.x, s.y);
    s.made = false;
}

// The message appears at the cursor, on the screen as the run left it.
void prepare_failure_message(saved_screen&)
{
}

void move_cursor(int column, int row)
{
    if (!present)
        return;
    dos_regs r = {0x0200, static_cast<uint16_t>(page << 8), 0,
                  static_cast<uint16_t>((row - 1) << 8 | (column - 1)), 0, 0, false};
    interrupt<0x10>(r);
}

// A DOS screen has no background jobs: it may be drawn on until Ctrl-C or
// Ctrl-Break comes. Asked before each drawing, this is where a run whose
// standard output is the screen learns of one.
may_draw console_may_draw()
{
    return dos_poll_break() ? may_draw::interrupted : may_draw::yes;
}

// One key from the BIOS, unechoed; an extended key (F1, an arrow) is one
// key there, and is taken whole. Ctrl-C and Ctrl-Break are keys too. With
// standard input redirected, one byte of it instead, and Ctrl-C and
// Ctrl-Break no keys.
int read_key()
{
    if (!is_terminal(0)) {
        unsigned char key;
        long n = read_some(0, &key, 1);
        return n == 1 ? key : n < 0 && last_error() == interrupted ? key_interrupted : no_key;
    }
    uint16_t key = bios_take_key();
    dos_forget_break();
    return key;
}

// Ctrl-C and Ctrl-Break end the run as a failure of its steps.
void set_interrupt_output(queued_bytes (*)())
{
}

// A DOS program is never stopped and continued.
void set_redraw_text(const char*, std::size_t)
{
}
