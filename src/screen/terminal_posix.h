// Private to the console on a POSIX terminal, which is three files, each
// with the state it alone owns:
//   terminal_posix.cpp     the session: /dev/tty, its modes, the alternate
//                          screen, putting it all back, fatal signals;
//   job_control_posix.cpp  stop and continue: what a stop gave up, taken back
//                          once the program is in the foreground again;
//   cursor_query_posix.cpp asking the terminal where the cursor is, and the
//                          answer that comes late.
// Functions marked async-signal-safe may be called from a signal handler.
#pragma once

#include <cstddef>

#include <termios.h>

// --- terminal_posix.cpp

// The terminal's descriptor, -1 when there is none. Async-signal-safe.
int terminal_fd();

// Writes all n bytes to the terminal with write(2). Async-signal-safe.
void tty_write(const char* p, std::size_t n);

// Whether the program's process group is the terminal's foreground group:
// only then does it change the terminal's modes or draw. Async-signal-safe.
bool in_foreground();

// Sets modes, keeping the ones they replace for put_terminal_back. False if
// the modes could not be read or set.
bool set_modes(const struct termios& wanted, int when);

// Puts back the modes set_modes replaced; TCSAFLUSH drops unread input,
// TCSANOW keeps it for the shell. Async-signal-safe; twice changes nothing.
void put_modes_back(int when);

// What put_terminal_back found changed and put back.
struct given_up {
    bool alternate;  // the alternate screen was in use
    bool key_modes;  // the modes read_key set (the query's are not set again)
};

// The one way back: the cursor query's answer, if still awaited, taken out of
// the input as it comes; the modes first found, dropping unread input; the
// normal screen. Async-signal-safe; twice changes nothing.
given_up put_terminal_back();

// Sets again the modes of read_key that put_terminal_back put back.
// Async-signal-safe.
void set_modes_again();

// Enters the alternate screen unless it is in use, and blanks it with the
// cursor at column 1, row 1. Async-signal-safe.
void clear_alternate();

// Catches sig with handler, every other signal held off while it runs,
// unless the caller chose to ignore sig (nohup, a background job).
void catch_signal(int sig, void (*handler)(int));

// Raises sig again with its default action, from within its own handler.
void raise_default(int sig);

// --- job_control_posix.cpp

// Catches the stop and continue signals.
void catch_job_control();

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

// --- cursor_query_posix.cpp

// Asks the terminal where the cursor is, 1-based. False without an answer.
bool query_cursor(int& column, int& row);

// Takes a late answer to the cursor query out of the input once it has come
// (at_end: waits for it a bounded while).
void settle_answer(bool at_end);

// Whether the n bytes of a key are the answer, come late (whether or not it
// was still waited for); it is no longer waited for then.
bool take_late_answer(const unsigned char* p, std::size_t n);

// Takes the awaited answer out of the input as it comes, until its deadline.
// Async-signal-safe.
void drop_awaited_answer();
