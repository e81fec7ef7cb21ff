// What the sysop sees: the banner and spinner of a run, and the help screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output.h"

// Where the banner and the spinner go.
enum class screen_place {
    terminal,  // standard output is the terminal the console draws on: drawn
               // there, the spinner at most about 30 times a second
    output,    // standard output is a file or a pipe: every byte written there
    nowhere,   // standard output is a terminal the console does not draw on
};

// How spinner steps reach the screen. The spinner stands at column 12 of
// row 8, left of the banner's title. On the terminal a draw falls due at
// most about 30 times a second, and is made at the first step whose phase
// follows the last one drawn, so that what is seen turns in order.
struct spinner {
    screen_place place;
    bool pending;            // a step not yet drawn
    bool due;                // a draw is due at the step that follows last_drawn
    int last_drawn;          // phase of the last step drawn
    unsigned countdown;      // steps until the clock is read again
    int64_t next_draw_ms;
    int64_t (*clock)();      // monotonic_ms; a test's own clock in a test
};

void init_spinner(spinner& sp, screen_place place);

// What follows is drawn on the console where it asks (console_may_draw), and
// each returns false when the console answered that the run was interrupted
// (may_draw::interrupted): nothing more is drawn then.

// Writes a whole screen's text to standard output; when that is the terminal,
// it is also what a stop and continue draws again.
bool show_screen_text(out_sink& out, bool on_terminal, const char* text, std::size_t n);

// Writes the banner on the cleared screen, unless it goes nowhere.
bool write_banner(out_sink& out, screen_place place);

// count spinner steps, "|", "/", "-", "\" in turn, one for each record
// read. When standard output is a file or a pipe, their characters are
// copied from the repeating pattern some sixty at a time.
bool status_steps(out_sink& out, spinner& sp, std::size_t count);

// Draws the last step if the throttle held it back.
bool finish_status(out_sink& out, spinner& sp);

// The help screen: shows it, waits for a key and puts the screen back. False
// if the run was interrupted before a key came.
bool usage(out_sink& out, bool on_terminal);

// The usage alone, as text on standard output: the help screen's lines from
// "Syntax:" to the notice, with no prompt.
void write_usage(out_sink& out);

// "memroll VERSION" and a line end.
void write_version(out_sink& out);
