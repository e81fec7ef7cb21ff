// The bottom of the console on a POSIX terminal: what every part of it needs.
// The terminal's descriptor, the modes first found and those set in their
// place, the alternate screen, writing to the terminal, and the signal
// plumbing. Above it, each using only this, job control
// (job_control_posix.h) and the cursor query (cursor_query_posix.h); on top,
// terminal_posix.cpp, the console backend the rest of the program sees.
// Functions marked async-signal-safe may be called from a signal handler.
#pragma once

#include <cstddef>

#include <termios.h>

// Takes fd as the terminal's descriptor (-1: none). The caller closes the
// one it replaces.
void set_terminal_fd(int fd);

// The terminal's descriptor, -1 when there is none. Async-signal-safe.
int terminal_fd();

// Writes all n bytes to the terminal with write(2). Async-signal-safe.
void tty_write(const char* p, std::size_t n);

// Whether the program's process group is the terminal's foreground group:
// only then does it change the terminal's modes or draw. Async-signal-safe.
bool in_foreground();

// Sets modes, keeping the ones first found for put_modes_back; key: those of
// the wait for a key, which a stop gives up and set_modes_again takes back
// (the cursor query's are not). False if the modes could not be read or set.
bool set_modes(const struct termios& wanted, int when, bool key);

// Puts back the modes first found; TCSAFLUSH drops unread input, TCSANOW
// keeps it for the shell. Async-signal-safe; twice changes nothing.
void put_modes_back(int when);

// Sets again the modes of the wait for a key that a stop put back.
// Async-signal-safe.
void set_modes_again();

// Enters the alternate screen unless it is in use, and blanks it with the
// cursor at column 1, row 1. Async-signal-safe.
void clear_alternate();

// What give_modes_and_screen_back found changed and put back.
struct given_up {
    bool alternate;  // the alternate screen was in use
    bool key_modes;  // the modes of the wait for a key were set
};

// The modes first found, dropping unread input, and the normal screen.
// Async-signal-safe; twice changes nothing.
given_up give_modes_and_screen_back();

// Catches sig with handler, every other signal held off while it runs,
// unless the caller chose to ignore sig (nohup, a background job).
void catch_signal(int sig, void (*handler)(int));

// Raises sig again with its default action, from within its own handler.
void raise_default(int sig);
