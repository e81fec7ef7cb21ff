#include <cstring>

#include "screen/console.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "sys/sys.h"

// Spinner phase, 0 to 3, kept for the life of the process.
static int stat = 0;

// Where the spinner stands: on the banner's title row, three columns left of
// its text.
static constexpr int spinner_column = 12;
static constexpr int spinner_row = 8;

static const char phases[4] = {'|', '/', '-', '\\'};

static const char banner[] =
    "\n\n\n\n\n\n\n              MEMROLL - the bulletin generator for PCBOARD  \n"
    "\n\n\n" RESOURCE_LINE "\n"
    "\n" CONTACT_LINE "\n"
    "\n" NOTICE_LINE "\n";

void show_screen_text(out_sink& out, bool on_terminal, const char* text, std::size_t n)
{
    // Drawn again after a stop only where it was drawn: on the terminal.
    if (on_terminal) {
        set_redraw_text(text, n);
        if (!console_may_draw())
            return;
    }
    put_bytes(out, text, n);
}

void write_banner(out_sink& out, bool on_terminal)
{
    show_screen_text(out, on_terminal, banner, sizeof banner - 1);
}

void init_spinner(spinner& sp, bool on_terminal)
{
    sp = {on_terminal, false, 1, 0};
}

static void draw_step(int x, int y, out_sink& out, int phase)
{
    move_cursor(x, y);
    put_byte(out, phases[phase]);
}

// True on the first step, then at most about 30 times a second.
static bool draw_due(spinner& sp)
{
    // Reading the clock on every record would cost more than the record. The
    // stride is odd: a multiple of 4 would find the spinner in the same phase
    // at every look, and it would never be seen to turn.
    if (--sp.countdown > 0)
        return false;
    sp.countdown = 255;
    int64_t now = monotonic_ms();
    if (now < sp.next_draw_ms)
        return false;
    sp.next_draw_ms = now + 33;
    return true;
}

// One spinner step at column x, row y: the character of phase stat.
static void status(int x, int y, out_sink& out, spinner& sp)
{
    int phase = stat;
    if (++stat == 4)
        stat = 0;
    if (!sp.throttled) {
        // Standard output is not the terminal: every character goes there,
        // and nothing is drawn on the terminal, so its cursor stays put.
        put_byte(out, phases[phase]);
        return;
    }
    sp.pending = true;
    if (!draw_due(sp) || !console_may_draw())
        return;
    sp.pending = false;
    draw_step(x, y, out, phase);
}

void status_steps(out_sink& out, spinner& sp, std::size_t count)
{
    if (sp.throttled) {
        for (std::size_t i = 0; i < count; ++i)
            status(spinner_column, spinner_row, out, sp);
        return;
    }
    // The four phases over and over: a piece starting at phase p is taken
    // from pattern + p, so a piece may be as long as the pattern less 3.
    static const char pattern[] = "|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\";
    static constexpr std::size_t piece = sizeof pattern - 1 - 3;
    while (count > 0) {
        std::size_t n = count < piece ? count : piece;
        put_bytes(out, pattern + stat, n);
        stat = static_cast<int>((static_cast<std::size_t>(stat) + n) % 4);
        count -= n;
    }
}

void finish_status(out_sink& out, spinner& sp)
{
    if (sp.pending && console_may_draw()) {
        sp.pending = false;
        draw_step(spinner_column, spinner_row, out, (stat + 3) % 4);
    }
}
