// The console on an xterm-compatible terminal, reached through /dev/tty: the
// backend the rest of the program sees, on top of the terminal itself
// (tty_posix.cpp), job control (job_control_posix.cpp) and the cursor query
// (cursor_query_posix.cpp). The program draws on the alternate screen,
// entered at the first change, so that leaving it brings back what the
// terminal showed before. Whatever the program changes (the modes, the
// alternate screen) is put back by put_terminal_back, on the normal end and
// from the handler of every signal that ends or stops the process.
#include "screen/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "screen/cursor_query_posix.h"
#include "screen/job_control_posix.h"
#include "screen/tty_posix.h"

// The terminal changed size since the save. Set by its handler.
static volatile sig_atomic_t resized = 0;

// The one way back: the cursor query's answer, if still awaited, taken out of
// the input as it comes; the modes first found, dropping unread input; the
// normal screen. Async-signal-safe; twice changes nothing.
static given_up put_terminal_back()
{
    drop_awaited_answer();
    return give_modes_and_screen_back();
}

// A new size: the cursor saved at the start may no longer mark its place.
static void on_resize(int)
{
    resized = 1;
}

// A signal whose default action ends the process: put the terminal back,
// then die of the same signal.
static void on_fatal_signal(int sig)
{
    put_terminal_back();
    raise_default(sig);
}

// Ctrl-Z: put the terminal back and stop; continued, the main line takes the
// screen back.
static void on_stop_signal(int sig)
{
    int saved_errno = errno;
    stop_here(sig, put_terminal_back());
    catch_signal(sig, on_stop_signal);
    errno = saved_errno;
}

// The signals whose default action ends the process and that a handler may
// catch. SIGPIPE and SIGXFSZ are not among them: they are ignored, and the
// failed write is reported instead.
static const int fatal_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,  // SIGIO where both exist
#endif
#if defined(SIGPWR) && defined(__linux__)
    SIGPWR,  // elsewhere it may be ignored by default
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// A terminal only if TERM names one and /dev/tty opens; started in the
// background, the program leaves the terminal alone for the whole run, as if
// there were none.
void console_start(bool for_key)
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    set_terminal_fd(fd);
    if (for_key && isatty(fd))
        wait_for_foreground();
    if (!isatty(fd) || !in_foreground()) {
        close(fd);
        set_terminal_fd(-1);
        return;
    }
    for (int sig : fatal_signals)
        catch_signal(sig, on_fatal_signal);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_signal(sig, on_fatal_signal);
#endif
    catch_signal(SIGWINCH, on_resize);
    catch_signal(SIGTSTP, on_stop_signal);
    catch_continue();
}

bool console_draws()
{
    return terminal_fd() >= 0;
}

// The terminal is the process's controlling one: tcgetpgrp fails on any other.
bool console_is(int fd)
{
    return terminal_fd() >= 0 && isatty(fd) && tcgetpgrp(fd) != -1;
}

// The answer to the cursor query settled and the terminal put back as it was,
// then let go of.
void leave_screen_alone(saved_screen& s)
{
    if (terminal_fd() < 0)
        return;
    if (in_foreground())
        settle_answer(true);
    put_terminal_back();
    s.made = false;
    int fd = terminal_fd();
    set_terminal_fd(-1);
    close(fd);
}

// The cursor, when the terminal tells it; nothing is drawn yet.
void save_screen(saved_screen& s)
{
    s.made = false;
    s.x = s.y = 0;
    if (terminal_fd() < 0)
        return;
    note_save();
    resized = 0;
    if (!in_foreground() || !query_cursor(s.x, s.y))
        s.x = s.y = 0;
    s.made = true;
}

// The alternate screen, blanked; in the background, owed until the
// foreground.
void clear_screen()
{
    if (terminal_fd() < 0)
        return;
    if (!in_foreground()) {
        owe_screen();
        return;
    }
    clear_alternate();
}

// In the foreground, having taken back what a stop gave up, and having taken
// a late answer to the cursor query out of the input once it came.
may_draw console_may_draw()
{
    if (terminal_fd() < 0)
        return may_draw::yes;
    take_back_owed();
    if (!in_foreground())
        return may_draw::not_now;
    settle_answer(false);
    return may_draw::yes;
}

// The normal screen and modes back; the cursor where it was, unless the shell
// has written on the screen since or its size changed.
void restore_screen(saved_screen& s)
{
    if (terminal_fd() < 0 || !s.made)
        return;
    forget_owed();
    if (in_foreground())
        settle_answer(true);
    put_terminal_back();
    // After a stop, or a resize that moved the text, the cursor is left
    // where leaving the alternate screen takes it: where the shell last put
    // it, or the place the terminal moved it to with the text.
    if (s.x > 0 && s.y > 0 && !stopped_since_save() && !resized)
        move_cursor(s.x, s.y);
    s.made = false;
}

// The normal screen back, so that the message stays once the program ends.
void prepare_failure_message(saved_screen& s)
{
    restore_screen(s);
}

// An absolute move, 1-based.
void move_cursor(int column, int row)
{
    if (terminal_fd() < 0)
        return;
    char seq[32];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
    if (n > 0)
        tty_write(seq, static_cast<std::size_t>(n));
}

// Reads one key: its first byte, then the rest of a key that sends several
// (an arrow, a UTF-8 letter), which follows at once, so that it does not
// reach the shell. Keeps the key in got when it fits, and returns its length:
// 0 on a read error, more than sizeof got for a key too long to keep, and -1
// if a stop, a continue or a resize ended the wait first.
static long read_one_key(unsigned char (&got)[32])
{
    // poll, unlike read, is never restarted after a handler.
    struct pollfd pfd = {terminal_fd(), POLLIN, 0};
    int ready = poll(&pfd, 1, -1);
    ssize_t r = ready > 0 ? read(terminal_fd(), got, 1) : -1;
    if (r < 0 && errno == EINTR)
        return -1;
    if (r != 1)
        return 0;
    long n = 1;
    for (;;) {
        unsigned char rest[64];
        ready = poll(&pfd, 1, 30);
        r = ready > 0 ? read(terminal_fd(), rest, sizeof rest) : ready;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return n;
        for (ssize_t i = 0; i < r; ++i, ++n)
            if (n < static_cast<long>(sizeof got))
                got[n] = rest[i];
    }
}

// One key in raw mode (no echo, no line editing, no signals). A stop gives
// the terminal back; once in the foreground again the help screen and the
// raw mode are taken back. The cursor query's answer, come late, is no key.
int read_key()
{
    unsigned char key = 0;
    if (terminal_fd() < 0) {
        for (;;) {
            ssize_t n = read(0, &key, 1);
            if (n < 0 && errno == EINTR)
                continue;
            return n == 1 ? key : no_key;
        }
    }
    struct termios raw;
    if (!wait_for_foreground() || tcgetattr(terminal_fd(), &raw) != 0)
        return no_key;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | BRKINT | INPCK | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!set_modes(raw, TCSANOW, true))
        return no_key;
    int result = no_key;
    for (;;) {
        if (!wait_for_foreground())
            break;
        take_back_owed();
        unsigned char got[32];
        long n = read_one_key(got);
        if (n < 0)
            continue;
        if (n > 0 && n <= static_cast<long>(sizeof got) && take_late_answer(got, static_cast<std::size_t>(n)))
            continue;
        if (n > 0)
            result = got[0];
        break;
    }
    put_modes_back(TCSAFLUSH);
    return result;
}

// A fatal signal ends the process by its default action (on_fatal_signal),
// which writes out nothing that is still queued.
void set_interrupt_output(queued_bytes (*)())
{
}

void set_redraw_text(const char* text, std::size_t n)
{
    keep_redraw_text(text, n);
}
