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

// Decides whether there is a console and sets up what puts the terminal back
// if the program is interrupted or stopped. for_key: the run waits for a key
// (the help screen), so that where a program can be started in the
// background (POSIX), it then waits, stopped, to be brought to the
// foreground, as any program that reads the terminal does; any other run
// started in the background goes on without the console.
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

// Before a failure message, which is written at the cursor and must stay
// once the program has ended. Where the program draws on a screen of its own
// (POSIX: the alternate screen), the terminal's own screen is put back, as
// restore_screen does; where it draws on the screen itself (DOS, Windows),
// the screen is left as it stands.
void prepare_failure_message(saved_screen& s);

void move_cursor(int column, int row);

// Whether the screen may be drawn on now.
enum class may_draw {
    yes,
    // The program is not the terminal's foreground job (POSIX): nothing is
    // drawn; once it is again, what stood on the screen is drawn again.
    not_now,
    // Ctrl-C or Ctrl-Break came where they end no process of themselves
    // (DOS, where they come as keys): the run is to end, with the screen put
    // back.
    interrupted,
};

// Asked before every drawing: without a console, yes; with one, yes only
// while the program is the terminal's foreground job, having first taken
// back what a stop gave up. Cheap enough to ask before every drawing.
may_draw console_may_draw();

// What read_key gives besides a key.
inline constexpr int no_key = -1;           // the end of input, or a failed read
inline constexpr int key_interrupted = -2;  // as may_draw::interrupted

// Waits for one key, unechoed, and returns it. Without a console, one byte
// of standard input.
int read_key();

// Where an interrupt ends the process from outside the program's own steps
// (Windows: Ctrl-C in the console, on a thread of its own), the bytes that
// take_output hands over (what standard output still queues) are first
// written to standard output. Nothing where a fatal signal ends the process
// with nothing written out, as it ends any program (POSIX), or where an
// interrupt ends the run as a failure of its steps, whose end writes them
// out (DOS).
void set_interrupt_output(queued_bytes (*take_output)());

// The text on the screen, drawn again where the program can be stopped and
// continued (POSIX job control); nothing is ever drawn again elsewhere.
void set_redraw_text(const char* text, std::size_t n);
