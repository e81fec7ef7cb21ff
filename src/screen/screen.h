// What the sysop sees: the banner and spinner of a run, and the help screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output.h"

// How spinner steps reach the screen. When standard output is the terminal
// at most about 30 are drawn a second; elsewhere every step is written. The
// spinner stands at column 12 of row 8, left of the banner's title.
struct spinner {
    bool throttled;          // standard output is the terminal
    bool pending;            // a step not yet drawn
    unsigned countdown;      // steps until the clock is read again
    int64_t next_draw_ms;
};

// on_terminal: standard output is the terminal the console draws on.
void init_spinner(spinner& sp, bool on_terminal);

// Writes a whole screen's text to standard output; when that is the terminal,
// it is also what a stop and continue draws again.
void show_screen_text(out_sink& out, bool on_terminal, const char* text, std::size_t n);

// Writes the banner on the cleared screen.
void write_banner(out_sink& out, bool on_terminal);

// count spinner steps, "|", "/", "-", "\" in turn, one for each record
// read. When standard output is not the terminal, their characters are
// copied from the repeating pattern some sixty at a time.
void status_steps(out_sink& out, spinner& sp, std::size_t count);

// Draws the last step if the throttle held it back.
void finish_status(out_sink& out, spinner& sp);

// The help screen; waits for a key and ends the process with exit code 99.
[[noreturn]] void usage(out_sink& out, bool on_terminal);
