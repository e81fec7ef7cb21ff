// What the program needs from the operating system, in its own words. Files
// are plain descriptors opened for raw bytes: no line-end translation, no
// end-of-file character. One implementation file per system, and
// sys_hosted.cpp for what POSIX and Windows do alike in terms of their calls
// (hosted/hosted.h). Each function here is defined on every system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quote.h"

// Sets up the process before anything else runs: standard output carries
// raw bytes; a failed write (a reader that left, a file-size limit) is an
// error returned, not a signal that ends the process; a write to the
// terminal from the background is made, not stopped (`stty tostop`); a
// standard descriptor that was closed is opened on the null device. Gives
// the program's arguments as the system spells them, a path in the form
// every call of this layer takes (argc and argv as main was given them, or
// others where the system gives them in another form).
void start_process(int& argc, char**& argv);

// Whether the descriptor is an interactive terminal or console.
bool is_terminal(int fd);

// Opens the USERS file for reading; -1 unless it is a regular file. Does not
// wait for a writer when the path names a FIFO.
int open_users_file(const char* path);

// Length of the open file in bytes; leaves its position where it was.
uint64_t filesize(int fptr);

// Reads exactly n bytes starting at the byte offset. False on a read error or
// when the file ends first.
bool read_at(int fd, void* buf, std::size_t n, uint64_t offset);

// Opens a file for writing, creating it if absent but not emptying it; -1 on
// failure. created tells whether this call made the file.
int open_for_writing(const char* path, bool& created);

// Removes the file the path names. False on failure.
bool remove_file(const char* path);

// Whether two paths name the same entry of the same folder, whether or not
// it exists yet.
bool same_place(const char* path, const char* other);

// What an open file is to another open file, or to the file a path names.
enum class same_as {
    no,        // another file or none; a device (the null device, a terminal)
               // is written to as it is and never emptied, so it is no file
    yes,       // one and the same file or pipe
    by_looks,  // an old file, which this run did not create, that cannot be
               // told from the other by what the system shows of both: only
               // where no name shows every route to a file (DOS: the same
               // size, date and time, and first and last bytes)
};
same_as same_file(int fd, int other_fd);
same_as same_file_as_path(int fd, const char* path);

// Empties an open regular file; a device is left as it is. False on failure,
// and, with nothing emptied, once the run was interrupted (interrupted).
bool empty_file(int fd);

// Opens a title or caption file for reading and writing; -1 on failure or
// unless it is a regular file. Does not wait when the path names a FIFO.
int open_read_write(const char* path);

// Reads up to n bytes: the count read, 0 at the end, -1 on a read error or
// once the run was interrupted (interrupted).
long read_some(int fd, void* buf, std::size_t n);

// Writes up to n bytes: the count written (0 only for n = 0), -1 on failure.
long write_some(int fd, const void* data, std::size_t n);

// Closes the file. False if the close reported a failure (a write that
// surfaced late).
bool close_file(int fd);

// Why the last failed call of this layer failed: a number of the system's
// own, or one of the refusals below. Asked right after the failure, before
// any other call of this layer.
int last_error();
inline constexpr int not_regular_file = -1;   // a folder, a device, a FIFO
inline constexpr int ended_early = -2;        // the file ended before the bytes asked for
// Ctrl-C or Ctrl-Break came where they end no process of themselves (DOS,
// where they come as keys): from then on every read fails so. Elsewhere a
// signal or the console's handler ends the process, and no call fails so.
inline constexpr int interrupted = -3;

// An error of last_error in the system's own words ("Permission denied").
const char* error_text(int error);

// How the system's file names are read when one is quoted (quote.h): as
// UTF-8 text, or as bytes of one code page, in which every byte from 80h up
// is a character; and what parts their folders.
extern const name_form names_form;

// The path of the device that swallows writes and reads as empty.
const char* null_device();

// The system's own switch that asks a program for its usage, beside --help:
// "/?" on DOS and Windows; null where the system has none.
extern const char* const help_switch;

// Waits until the reader of the pipe fd writes to has taken out all that was
// written to it, and a moment (50 ms) more for the reader to pass it on, or
// until the reader is gone, but at most ms milliseconds. Returns at once when
// fd is no pipe, or where the system cannot tell what a pipe holds.
void wait_until_read(int fd, int ms);

// Milliseconds on a clock that does not jump.
int64_t monotonic_ms();

// Today's date on the local clock.
struct calendar_date {
    int year;   // full year, such as 2026
    int month;  // 1 to 12
    int day;    // 1 to 31
};
calendar_date today();
