// Asking a POSIX terminal where the cursor is, and the answer that comes
// late. Uses only the terminal itself (tty_posix.h). Functions marked
// async-signal-safe may be called from a signal handler.
#pragma once

#include <cstddef>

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
