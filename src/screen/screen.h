// What the sysop sees: the banner and spinner of a run, and the help screen.
#pragma once

#include <cstdint>

#include "output.h"

// How spinner steps reach the screen. On a terminal at most about 30 are
// drawn a second; elsewhere every step is written, and the cursor on a
// terminal beside it is put in place about as often.
struct spinner {
    bool throttled;
    bool console;            // there is a cursor to move
    bool pending;            // a step not yet drawn
    unsigned countdown;      // steps until the clock is read again
    int64_t next_draw_ms;
};

void init_spinner(spinner& sp, bool throttled);

// Writes the banner on the cleared screen.
void write_banner(out_sink& out);

// One spinner step at column x, row y: "|", "/", "-", "\" in turn.
void status(int x, int y, out_sink& out, spinner& sp);

// Draws the last step if the throttle held it back.
void finish_status(int x, int y, out_sink& out, spinner& sp);

// The help screen; waits for a key and ends the process with exit code 99.
[[noreturn]] void usage(out_sink& out);
