// The console on an xterm-compatible terminal, reached through /dev/tty. The
// program draws on the alternate screen, entered at the first change, so that
// leaving it brings back what the terminal showed before.
#include "screen/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sys/sys.h"

// Terminal state. Kept at file scope because the signal handlers must reach
// it; they only read it, and the flags are set before the change they guard.
static int tty_fd = -1;
static volatile sig_atomic_t alt_on = 0;     // the alternate screen is in use
static volatile sig_atomic_t modes_set = 0;  // tty modes differ from saved_modes
static volatile sig_atomic_t was_stopped = 0;  // stopped and continued since the save
static struct termios saved_modes;
static struct termios changed_modes;  // what set_modes put in their place
static const char* volatile redraw_text = nullptr;
static volatile std::size_t redraw_len = 0;

static const char enter_alt[] = "\x1b[?1049h";
static const char leave_alt[] = "\x1b[?1049l";
static const char erase_home[] = "\x1b[H\x1b[2J";

// Writes to the terminal with write(2) only, so it may be used in a handler.
static void tty_write(const char* p, std::size_t n)
{
    while (n > 0 && tty_fd >= 0) {
        ssize_t w = write(tty_fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Puts back the modes a change kept in saved_modes, dropping unread input.
// Async-signal-safe; doing it twice changes nothing.
static void put_modes_back()
{
    if (modes_set) {
        tcsetattr(tty_fd, TCSAFLUSH, &saved_modes);
        modes_set = 0;
    }
}

// Puts the terminal back as the program found it: normal screen, saved
// modes. Async-signal-safe; doing it twice changes nothing.
static void put_terminal_back()
{
    put_modes_back();
    if (alt_on) {
        tty_write(leave_alt, sizeof leave_alt - 1);
        alt_on = 0;
    }
}

// Sets modes, remembering the current ones for put_terminal_back.
static bool set_modes(const struct termios& wanted, int when)
{
    if (tcgetattr(tty_fd, &saved_modes) != 0)
        return false;
    changed_modes = wanted;
    modes_set = 1;
    if (tcsetattr(tty_fd, when, &wanted) != 0) {
        modes_set = 0;
        return false;
    }
    return true;
}

static void draw_alternate()
{
    tty_write(enter_alt, sizeof enter_alt - 1);
    tty_write(erase_home, sizeof erase_home - 1);
    const char* p = redraw_text;
    std::size_t n = redraw_len;
    for (std::size_t i = 0; p != nullptr && i < n; ++i) {
        if (p[i] == '\n')
            tty_write("\r\n", 2);
        else
            tty_write(p + i, 1);
    }
}

static void install(int sig, void (*handler)(int));

// Raises sig again with its default action, from within its own handler.
static void raise_default(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Interrupted, killed, or standard output's reader gone: put the terminal
// back, then die of the same signal.
static void on_fatal_signal(int sig)
{
    put_terminal_back();
    raise_default(sig);
}

// Ctrl-Z: leave the alternate screen and put the modes back, stop; on
// continue set the program's modes again (the help screen's raw key) and
// draw the screen again.
static void on_stop_signal(int sig)
{
    int saved_errno = errno;
    bool was_alt = alt_on;
    bool had_modes = modes_set;
    put_terminal_back();
    raise_default(sig);
    // Continued. The shell wrote on the screen meanwhile, so the cursor saved
    // at the start is no longer where the screen should be left.
    was_stopped = 1;
    install(sig, on_stop_signal);
    if (had_modes && tcsetattr(tty_fd, TCSANOW, &changed_modes) == 0)
        modes_set = 1;
    if (was_alt) {
        alt_on = 1;
        draw_alternate();
    }
    errno = saved_errno;
}

static void install(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Leaves alone a signal the caller chose to ignore (nohup, a background job).
static void catch_unless_ignored(int sig, void (*handler)(int))
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;
    install(sig, handler);
}

void console_start()
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!isatty(fd)) {
        close(fd);
        return;
    }
    tty_fd = fd;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        catch_unless_ignored(sig, on_fatal_signal);
    catch_unless_ignored(SIGTSTP, on_stop_signal);
}

bool console_present()
{
    return tty_fd >= 0;
}

// Parses exactly ESC [ row ; column R. False for anything else.
static bool parse_position(const char* p, std::size_t n, int& column, int& row)
{
    if (n < 6 || p[0] != '\x1b' || p[1] != '[' || p[n - 1] != 'R')
        return false;
    int values[2] = {0, 0};
    int which = 0;
    std::size_t digits = 0;
    for (std::size_t i = 2; i + 1 < n; ++i) {
        char c = p[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 4)
                return false;
            values[which] = values[which] * 10 + (c - '0');
        } else if (c == ';' && which == 0 && digits > 0) {
            which = 1;
            digits = 0;
        } else {
            return false;
        }
    }
    if (which != 1 || digits == 0 || values[0] < 1 || values[1] < 1)
        return false;
    row = values[0];
    column = values[1];
    return true;
}

// Asks the terminal where the cursor is (DSR 6) and waits about 200 ms for the
// answer, with input unechoed and uncooked meanwhile. False without an answer.
static bool query_cursor(int& column, int& row)
{
    struct termios quiet;
    if (tcgetattr(tty_fd, &quiet) != 0)
        return false;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (!set_modes(quiet, TCSANOW))
        return false;
    tty_write("\x1b[6n", 4);
    char reply[32];
    std::size_t n = 0;
    int64_t deadline = monotonic_ms() + 200;
    bool answered = false;
    while (!answered && n < sizeof reply) {
        int64_t left = deadline - monotonic_ms();
        if (left <= 0)
            break;
        struct pollfd pfd = {tty_fd, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t got = read(tty_fd, reply + n, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Anything before the answer's ESC is not part of it.
        if (n == 0 && reply[0] != '\x1b')
            continue;
        answered = reply[n++] == 'R';
    }
    tcsetattr(tty_fd, TCSANOW, &saved_modes);
    modes_set = 0;
    return answered && parse_position(reply, n, column, row);
}

void save_screen(saved_screen& s)
{
    s.made = false;
    s.x = s.y = 0;
    if (tty_fd < 0)
        return;
    was_stopped = 0;
    if (!query_cursor(s.x, s.y))
        s.x = s.y = 0;
    s.made = true;
}

void clear_screen()
{
    if (tty_fd < 0)
        return;
    if (!alt_on) {
        alt_on = 1;
        tty_write(enter_alt, sizeof enter_alt - 1);
    }
    tty_write(erase_home, sizeof erase_home - 1);
}

void restore_screen(saved_screen& s)
{
    if (tty_fd < 0 || !s.made)
        return;
    put_terminal_back();
    // After a stop the cursor is left where the shell last put it (leaving
    // the alternate screen takes it there).
    if (s.x > 0 && s.y > 0 && !was_stopped)
        move_cursor(s.x, s.y);
    s.made = false;
}

void prepare_failure_message(saved_screen& s)
{
    restore_screen(s);
}

void move_cursor(int column, int row)
{
    if (tty_fd < 0)
        return;
    char seq[32];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
    if (n > 0)
        tty_write(seq, static_cast<std::size_t>(n));
}

int read_key()
{
    unsigned char key = 0;
    if (tty_fd < 0) {
        for (;;) {
            ssize_t n = read(0, &key, 1);
            if (n < 0 && errno == EINTR)
                continue;
            return n == 1 ? key : -1;
        }
    }
    struct termios raw;
    if (tcgetattr(tty_fd, &raw) != 0)
        return -1;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | BRKINT | INPCK | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!set_modes(raw, TCSANOW))
        return -1;
    int result = -1;
    for (;;) {
        ssize_t n = read(tty_fd, &key, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1)
            result = key;
        break;
    }
    // The rest of a key that sends several bytes (an arrow, a UTF-8 letter)
    // follows at once; take it so that it does not reach the shell.
    for (;;) {
        struct pollfd pfd = {tty_fd, POLLIN, 0};
        char rest[64];
        if (poll(&pfd, 1, 30) <= 0 || read(tty_fd, rest, sizeof rest) <= 0)
            break;
    }
    put_modes_back();
    return result;
}

void set_redraw_text(const char* text, std::size_t n)
{
    redraw_text = nullptr;
    redraw_len = n;
    redraw_text = text;
}
