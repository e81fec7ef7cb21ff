// The console on an xterm-compatible terminal, reached through /dev/tty. The
// program draws on the alternate screen, entered at the first change, so that
// leaving it brings back what the terminal showed before.
#include "screen/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// Given up at a stop and not yet taken back, since the program has not been
// in the foreground since: the alternate screen, and the changed modes.
static volatile sig_atomic_t owed_alt = 0;
static volatile sig_atomic_t owed_modes = 0;
static struct termios saved_modes;
static struct termios changed_modes;  // what set_modes put in their place
static const char* volatile redraw_text = nullptr;
static volatile std::size_t redraw_len = 0;

// The answer to the cursor query, as far as it has come. When it does not
// come in time the terminal is left unechoed until it does, or until
// answer_deadline, so that it is neither shown nor left for the shell.
static char reply[32];
static std::size_t reply_len = 0;
static bool answer_owed = false;
static int64_t answer_deadline = 0;

static const char enter_alt[] = "\x1b[?1049h";
static const char leave_alt[] = "\x1b[?1049l";
static const char erase_home[] = "\x1b[H\x1b[2J";

// How long a terminal may take to answer the cursor query before the run
// goes on without the position, and how long after the query a late answer
// is still waited for and taken out of the input.
static constexpr int answer_wait_ms = 200;
static constexpr int late_answer_ms = 1000;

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

// Whether the program's process group is the terminal's foreground group.
// Only then does it change the terminal's modes or draw: a job in the
// background leaves the terminal to the one in front. Async-signal-safe.
static bool in_foreground()
{
    return tcgetpgrp(tty_fd) == getpgrp();
}

// Puts back the modes a change kept in saved_modes; TCSAFLUSH drops unread
// input, TCSANOW keeps it for the shell. Async-signal-safe; doing it twice
// changes nothing.
static void put_modes_back(int when)
{
    if (modes_set) {
        if (in_foreground())
            tcsetattr(tty_fd, when, &saved_modes);
        modes_set = 0;
    }
}

// Puts the terminal back as the program found it: normal screen, saved
// modes, dropping unread input. Async-signal-safe; doing it twice changes
// nothing.
static void put_terminal_back()
{
    put_modes_back(TCSAFLUSH);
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

// Once in the foreground, takes back what a stop gave up: the changed modes,
// and the alternate screen drawn again. Async-signal-safe; the caller keeps
// the other callers (the continue handler) out meanwhile.
static void take_back()
{
    if (!(owed_alt || owed_modes) || !in_foreground())
        return;
    if (owed_modes && tcsetattr(tty_fd, TCSANOW, &changed_modes) == 0)
        modes_set = 1;
    owed_modes = 0;
    if (owed_alt) {
        alt_on = 1;
        draw_alternate();
    }
    owed_alt = 0;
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

// A signal whose default action ends the process: put the terminal back,
// then die of the same signal.
static void on_fatal_signal(int sig)
{
    put_terminal_back();
    raise_default(sig);
}

// Ctrl-Z: leave the alternate screen and put the modes back, stop. Continued
// in the foreground (fg), set the program's modes again (the help screen's
// raw key) and draw the screen again; continued in the background (bg), leave
// that to the moment the program is in the foreground again.
static void on_stop_signal(int sig)
{
    int saved_errno = errno;
    if (alt_on)
        owed_alt = 1;
    if (modes_set)
        owed_modes = 1;
    put_terminal_back();
    raise_default(sig);
    // Continued. The shell wrote on the screen meanwhile, so the cursor saved
    // at the start is no longer where the screen should be left.
    was_stopped = 1;
    install(sig, on_stop_signal);
    take_back();
    errno = saved_errno;
}

// Continued, from a stop or not: a job brought to the foreground takes the
// screen back.
static void on_continue(int)
{
    int saved_errno = errno;
    take_back();
    errno = saved_errno;
}

// Every other signal is held off while a handler runs, so that the terminal
// is put back or taken back in one piece.
static void install(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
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

void console_start()
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    tty_fd = fd;
    // Started in the background, the program leaves the terminal alone for
    // the whole run, as if there were none.
    if (!isatty(fd) || !in_foreground()) {
        close(fd);
        tty_fd = -1;
        return;
    }
    for (int sig : fatal_signals)
        catch_unless_ignored(sig, on_fatal_signal);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_unless_ignored(sig, on_fatal_signal);
#endif
    catch_unless_ignored(SIGTSTP, on_stop_signal);
    catch_unless_ignored(SIGCONT, on_continue);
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

// Whether input is waiting to be read: in canonical mode a whole line, in
// the query's quiet modes any byte.
static bool input_waiting()
{
    struct pollfd pfd = {tty_fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

// Reads the terminal's input towards the answer to the cursor query, waiting
// at most until the time `until` (monotonic_ms); bytes before the answer's
// ESC are dropped, bytes after its R are left. True once the answer is whole
// in reply.
static bool read_answer(int64_t until)
{
    for (;;) {
        int64_t left = until - monotonic_ms();
        struct pollfd pfd = {tty_fd, POLLIN, 0};
        int ready = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char c;
        ssize_t got = read(tty_fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (reply_len == 0 && c != '\x1b')
            continue;
        reply[reply_len++] = c;
        if (c == 'R')
            return true;
        if (reply_len == sizeof reply)
            reply_len = 0;  // no answer is this long: look for the next ESC
    }
}

// Asks the terminal where the cursor is (DSR 6) and waits about 200 ms for the
// answer, with input unechoed and uncooked meanwhile. False without an answer;
// then the input stays unechoed, and settle_answer takes a late answer out.
// Input already waiting (typed ahead for the shell) is not read: there is no
// query then, as its answer would come behind it.
static bool query_cursor(int& column, int& row)
{
    if (input_waiting())
        return false;
    struct termios quiet;
    if (tcgetattr(tty_fd, &quiet) != 0)
        return false;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (!set_modes(quiet, TCSANOW))
        return false;
    // A line begun but not ended shows only now that input is uncooked.
    if (input_waiting()) {
        put_modes_back(TCSANOW);
        return false;
    }
    tty_write("\x1b[6n", 4);
    int64_t asked = monotonic_ms();
    reply_len = 0;
    if (!read_answer(asked + answer_wait_ms)) {
        answer_owed = true;
        answer_deadline = asked + late_answer_ms;
        return false;
    }
    put_modes_back(TCSANOW);
    return parse_position(reply, reply_len, column, row);
}

// Takes a late answer to the cursor query out of the input once it has come,
// then puts the modes back, keeping what follows it for the shell; at the end
// of the run waits for it until answer_deadline. Gives up at that deadline.
static void settle_answer(bool at_end)
{
    if (!answer_owed)
        return;
    if (read_answer(at_end ? answer_deadline : 0) || monotonic_ms() >= answer_deadline) {
        answer_owed = false;
        put_modes_back(TCSANOW);
    }
}

void save_screen(saved_screen& s)
{
    s.made = false;
    s.x = s.y = 0;
    if (tty_fd < 0)
        return;
    was_stopped = 0;
    if (!in_foreground() || !query_cursor(s.x, s.y))
        s.x = s.y = 0;
    s.made = true;
}

void clear_screen()
{
    if (tty_fd < 0)
        return;
    // Stopped and sent on in the background meanwhile: the screen is cleared
    // once the program is in the foreground again.
    if (!in_foreground()) {
        owed_alt = 1;
        return;
    }
    if (!alt_on) {
        alt_on = 1;
        tty_write(enter_alt, sizeof enter_alt - 1);
    }
    tty_write(erase_home, sizeof erase_home - 1);
}

// Keeps the continue handler out while the main line takes the screen back.
static void take_back_here()
{
    sigset_t hold, old;
    sigfillset(&hold);
    sigprocmask(SIG_BLOCK, &hold, &old);
    take_back();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool console_may_draw()
{
    if (tty_fd < 0)
        return true;
    if (owed_alt || owed_modes)
        take_back_here();
    if (!in_foreground())
        return false;
    settle_answer(false);
    return true;
}

void restore_screen(saved_screen& s)
{
    if (tty_fd < 0 || !s.made)
        return;
    // What a stop gave up is not taken back just to be put back.
    owed_alt = 0;
    owed_modes = 0;
    if (in_foreground())
        settle_answer(true);
    answer_owed = false;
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
    put_modes_back(TCSAFLUSH);
    return result;
}

void set_redraw_text(const char* text, std::size_t n)
{
    redraw_text = nullptr;
    redraw_len = n;
    redraw_text = text;
}

// A fatal signal ends the process by its default action, which writes out
// nothing that is still queued.
void set_interrupt_output(queued_bytes (*)())
{
}
