// The console: the terminal the sysop is looking at, reached apart from
// standard output. Whether there is one is decided once, by console_start;
// without one every operation here does nothing.
#pragma once

#include <cstddef>

#include "output.h"

// What a save learned, to be put back by restore_screen. A backend that
// keeps the screen's cells keeps them itself: one save at a time.
struct saved_screen {
    bool made;      // a save was made and not yet restored
    int x, y;       // cursor column and row, 1-based; 0 when unknown
};

// Decides whether there is a console and sets up the handlers that put the
// terminal back if the program is interrupted or stopped. for_key: the run
// waits for a key (the help screen), so that a start in the background waits,
// stopped, to be brought to the foreground, as any program that reads the
// terminal does; any other run started in the background goes on without the
// console.
void console_start(bool for_key);

// Whether the console is drawn on: there is one, the program was its
// foreground job at the start, and it does not show the bulletin.
bool console_draws();

// Whether the open file is the console itself (a bulletin written to
// /dev/tty or CON).
bool console_is(int fd);

// The console shows what is written to it (the bulletin): from now on
// nothing is drawn on it, and the screen is not put back.
void leave_screen_alone(saved_screen& s);

// Learns the cursor position and keeps what restore_screen needs.
void save_screen(saved_screen& s);

// Blank screen, cursor at column 1, row 1.
void clear_screen();

// Puts back what save_screen kept, cursor included (after a stop and
// continue, the cursor stays where the shell left it). Does nothing without a
// save before it; safe to call twice.
void restore_screen(saved_screen& s);

// Before a failure message: makes sure the message will stay visible once the
// program has ended.
void prepare_failure_message(saved_screen& s);

void move_cursor(int column, int row);

// Whether the screen may be drawn on now: always without a console; with one,
// only while the program is the terminal's foreground job, having first taken
// back what a stop gave up. Cheap enough to ask before every drawing.
bool console_may_draw();

// Waits for one key, unechoed, and returns it (-1 at end of input). Without a
// console, one byte of standard input.
int read_key();

// If the program is interrupted, the bytes that take_output hands over (what
// standard output still queues) are written to standard output before the
// process ends, where the system allows it.
void set_interrupt_output(queued_bytes (*take_output)());

// The text on screen, drawn again if the program is stopped and continued.
void set_redraw_text(const char* text, std::size_t n);
