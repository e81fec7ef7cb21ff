#include <cstring>

#include "screen/console.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "sys/sys.h"

// Spinner phase, 0 to 3, kept for the life of the process.
static int stat = 0;

static const char phases[4] = {'|', '/', '-', '\\'};

static const char banner[] =
    "\n\n\n\n\n\n\n              MEMROLL - the bulletin generator for PCBOARD  \n"
    "\n\n\n" RESOURCE_LINE "\n"
    "\n" CONTACT_LINE "\n"
    "\n" NOTICE_LINE "\n";

void show_screen_text(out_sink& out, const char* text, std::size_t n)
{
    // Drawn again after a stop only where it was drawn: on the terminal.
    if (out.direct)
        set_redraw_text(text, n);
    put_bytes(out, text, n);
}

void write_banner(out_sink& out)
{
    show_screen_text(out, banner, sizeof banner - 1);
}

void init_spinner(spinner& sp, bool throttled)
{
    sp = {throttled, false, 1, 0};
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

void status(int x, int y, out_sink& out, spinner& sp)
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
    if (!draw_due(sp))
        return;
    sp.pending = false;
    draw_step(x, y, out, phase);
}

void finish_status(int x, int y, out_sink& out, spinner& sp)
{
    if (sp.pending) {
        sp.pending = false;
        draw_step(x, y, out, (stat + 3) % 4);
    }
}
