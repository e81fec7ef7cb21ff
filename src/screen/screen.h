// What the sysop sees: the banner and spinner of a run, and the help screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output.h"

// How spinner steps reach the screen. When standard output is the terminal
// at most about 30 are drawn a second; elsewhere every step is written.
struct spinner {
    bool throttled;
    bool pending;            // a step not yet drawn
    unsigned countdown;      // steps until the clock is read again
    int64_t next_draw_ms;
};

void init_spinner(spinner& sp, bool throttled);

// Writes a whole screen's text to standard output; when that is the terminal,
// it is also what a stop and continue draws again.
void show_screen_text(out_sink& out, const char* text, std::size_t n);

// Writes the banner on the cleared screen.
void write_banner(out_sink& out);

// One spinner step at column x, row y: "|", "/", "-", "\" in turn.
void status(int x, int y, out_sink& out, spinner& sp);

// count steps, as count calls of status would take them. When standard output
// is not the terminal, their characters are copied from the repeating pattern
// some sixty at a time instead of one call each.
void status_steps(int x, int y, out_sink& out, spinner& sp, std::size_t count);

// Draws the last step if the throttle held it back.
void finish_status(int x, int y, out_sink& out, spinner& sp);

// The help screen; waits for a key and ends the process with exit code 99.
[[noreturn]] void usage(out_sink& out);
