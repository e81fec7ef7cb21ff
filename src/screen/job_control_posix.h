// Job control on a POSIX terminal: stop and continue, and the wait to be the
// terminal's foreground job. Uses only the terminal itself (tty_posix.h).
// Functions marked async-signal-safe may be called from a signal handler.
#pragma once

#include <cstddef>

#include "screen/tty_posix.h"

// Catches the continue signal, so that it ends the wait for a key.
void catch_continue();

// From the stop signal's handler, once the terminal is given back (was: what
// that gave up): notes what is owed, stops with sig's default action, and,
// continued, notes that the shell may have written on the screen. The caller
// catches sig again. Async-signal-safe.
void stop_here(int sig, given_up was);

// Waits, if need be, until the program is the terminal's foreground job:
// stopped with SIGTTIN until fg, as a read from the background would be, and
// stopped again if sent on with bg. False if it cannot be stopped (SIGTTIN
// ignored, or an orphaned group, which discards it) and stays behind.
bool wait_for_foreground();

// Once in the foreground, takes back what a stop gave up (the modes, the
// alternate screen drawn again), safe from the handlers meanwhile; does
// nothing otherwise.
void take_back_owed();

// Owes the alternate screen, cleared, to the moment the program is in the
// foreground again (a clear asked for in the background).
void owe_screen();

// What a stop gave up is not taken back: the terminal is put back for good.
void forget_owed();

// Starts looking out for a stop, so that stopped_since_save can tell.
void note_save();

// Whether the program was stopped and continued since note_save: the shell
// wrote on the screen meanwhile.
bool stopped_since_save();

// The text on the alternate screen, drawn again when a stop is taken back.
void keep_redraw_text(const char* text, std::size_t n);
