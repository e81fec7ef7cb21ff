// Runs the memroll binary for the end-to-end tests: in its own session (no
// controlling terminal), in a directory of the test's own, standard input from
// /dev/null, standard output and error read back through pipes.
//
// MEMROLL_BIN names the binary to run (default: the one just built) and
// MEMROLL_WRAPPER an emulator to run it under, such as "wine" or
// "qemu-aarch64 -L /usr/aarch64-linux-gnu".
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

// The words of MEMROLL_WRAPPER; none for a native run.
std::vector<std::string> wrapper_words();
bool wrapped();
// Native, or under qemu-user: the checks on the process hold there as natively.
bool native_or_qemu_user();
bool wrapped_by_wine();
// The binary is a 32-bit Windows program, which wine runs in its 32-bit loader.
bool runs_as_32_bit_windows_program();

struct outcome {
    int code = -1;       // exit code, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error, but for wine's own lines
    std::string wine;    // the lines wine itself wrote on standard error
    long long ms = 0;    // from the start to the end of the run
};

// How memroll is started, beyond its arguments.
struct launch {
    bool as_nobody = false;       // as the user nobody, when running as root
    std::vector<int> closed;      // standard descriptors closed before it starts
    std::string out_file;         // standard output onto this file instead of a pipe
    bool out_append = false;      // ... opened for appending, as >> does
    bool out_reader_gone = false; // standard output a pipe that nobody reads
    long long file_size_limit = -1;  // ulimit -f, in bytes
    unsigned deadline = 0;        // seconds until SIGALRM ends a run that would not end by itself
    std::string faked_date;       // the clock, through faketime: "2079-01-01 12:00:00"
};

// A started run: its process and the read ends of its output pipes (-1 for
// one it does not have).
struct child {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    long long started_ms = 0;
    std::string args;  // the arguments, for the report of a failed test
};

// Each test gets a directory of its own, open to everyone, removed after it.
// A test that fails shows every run it made: the arguments, the exit code,
// the end of standard output, standard error, and wine's own words.
class Run : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes a file of the test's directory, with these permission bits.
    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;
    // The bytes of a file of the test's directory; none if it is missing.
    std::string get(const std::string& name) const;
    // Whether a name of the test's directory is taken, by a dangling link too.
    bool exists(const std::string& name) const;

    // Starts memroll in the test's directory, for tests that act while it runs.
    child start(const std::vector<std::string>& args, const launch& how = {}) const;
    // Reads both pipes to their end and waits for the run.
    static outcome finish(child c);
    // A run, started again once if wine itself failed to start it (said so
    // on standard output); a failure of memroll is never run again.
    outcome memroll(const std::vector<std::string>& args, const launch& how = {}) const;

    // Permission bits do not stop root: such cases run as nobody, if they can.
    bool can_run_as_nobody() const;
};

#define SKIP_UNLESS_PERMISSIONS_BITE()                                                                    \
    if (!can_run_as_nobody())                                                                             \
    GTEST_SKIP() << "running as root and cannot switch to nobody here (no such user, or an emulator "     \
                    "other than qemu-user in use: for wine, no MEMROLL_NOBODY_WINEPREFIX), so read-only " \
                    "files cannot be shown to fail"
