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

static int phase_before(int phase)
{
    return (phase + 3) % 4;
}

static int phase_after(int phase)
{
    return (phase + 1) % 4;
}

// On the terminal a draw falls due at most once in this while, about 30
// times a second.
static constexpr int64_t draw_interval_ms = 33;
// Reading the clock on every record would cost more than the record: it is
// read once in this many steps.
static constexpr unsigned steps_per_clock_look = 255;

static const char banner[] =
    "\n\n\n\n\n\n\n              MEMROLL - the bulletin generator for PCBOARD  \n"
    "\n\n\n" RESOURCE_LINE "\n"
    "\n" CONTACT_LINE "\n"
    "\n" NOTICE_LINE "\n";

bool show_screen_text(out_sink& out, bool on_terminal, const char* text, std::size_t n)
{
    // Drawn again after a stop only where it was drawn: on the terminal.
    if (on_terminal) {
        set_redraw_text(text, n);
        may_draw now = console_may_draw();
        if (now != may_draw::yes)
            return now != may_draw::interrupted;
    }
    put_bytes(out, text, n);
    return true;
}

bool write_banner(out_sink& out, screen_place place)
{
    return place == screen_place::nowhere ||
           show_screen_text(out, place == screen_place::terminal, banner, sizeof banner - 1);
}

void init_spinner(spinner& sp, screen_place place)
{
    sp = {.place = place,
          .pending = false,
          .due = false,
          .last_drawn = phase_before(stat),
          .countdown = 1,   // the first step looks at the clock
          .next_draw_ms = 0,
          .clock = monotonic_ms};
}

static void draw_step(int x, int y, out_sink& out, int phase)
{
    move_cursor(x, y);
    put_byte(out, phases[phase]);
}

// True on the first step, then at most about 30 times a second.
static bool draw_due(spinner& sp)
{
    if (--sp.countdown > 0)
        return false;
    sp.countdown = steps_per_clock_look;
    int64_t now = sp.clock();
    if (now < sp.next_draw_ms)
        return false;
    sp.next_draw_ms = now + draw_interval_ms;
    return true;
}

// One spinner step on the terminal, at column x, row y: the character of
// phase stat, when a draw is due. False if the run was interrupted.
static bool status(int x, int y, out_sink& out, spinner& sp)
{
    int phase = stat;
    if (++stat == 4)
        stat = 0;
    sp.pending = true;
    // A draw of any other phase than the next would be seen to jump, or to
    // flick between two characters when draws land every other clock check.
    if (!sp.due)
        sp.due = draw_due(sp);
    if (!sp.due || phase != phase_after(sp.last_drawn))
        return true;
    sp.due = false;
    may_draw now = console_may_draw();
    if (now != may_draw::yes)
        return now != may_draw::interrupted;
    sp.pending = false;
    sp.last_drawn = phase;
    draw_step(x, y, out, phase);
    return true;
}

bool status_steps(out_sink& out, spinner& sp, std::size_t count)
{
    if (sp.place == screen_place::nowhere) {
        stat = static_cast<int>((static_cast<std::size_t>(stat) + count) % 4);
        return true;
    }
    if (sp.place == screen_place::terminal) {
        for (std::size_t i = 0; i < count; ++i)
            if (!status(spinner_column, spinner_row, out, sp))
                return false;
        return true;
    }
    // To a file or a pipe every character goes, and nothing is drawn on the
    // terminal, so its cursor stays put. The four phases over and over: a
    // piece starting at phase p is taken from pattern + p, so a piece may be
    // as long as the pattern less 3.
    static const char pattern[] = "|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\|/-\\";
    static constexpr std::size_t piece = sizeof pattern - 1 - 3;
    while (count > 0) {
        std::size_t n = count < piece ? count : piece;
        put_bytes(out, pattern + stat, n);
        stat = static_cast<int>((static_cast<std::size_t>(stat) + n) % 4);
        count -= n;
    }
    return true;
}

bool finish_status(out_sink& out, spinner& sp)
{
    if (!sp.pending)
        return true;
    may_draw now = console_may_draw();
    if (now == may_draw::yes) {
        sp.pending = false;
        draw_step(spinner_column, spinner_row, out, phase_before(stat));
    }
    return now != may_draw::interrupted;
}
