// The cursor query on a POSIX terminal: DSR 6 (ESC [ 6 n), answered by
// ESC [ row ; column R. On an xterm-compatible terminal leaving the alternate
// screen already brings the cursor back; the query is for the terminals on
// which it does not, those with no alternate screen (GNU screen with
// altscreen off, tmux with alternate-screen off): there the restore puts the
// cursor back at the position the answer gave.
//
// An answer that does not come in time is awaited still: the terminal is left
// unechoed until it comes, or until answer_deadline, so that it is neither
// shown nor left for the shell. The help screen's wait for a key takes it
// whenever it comes, and a signal that ends or stops the program waits for
// it until the deadline before it gives the terminal back.
#include "screen/cursor_query_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include "screen/tty_posix.h"
#include "sys/sys.h"

static char reply[32];  // the answer, as far as the main line has read it
static std::size_t reply_len = 0;
// Asked, and the answer still waited for (the input kept unechoed for it) or
// never seen; the handlers read them, set in this order.
static volatile int64_t answer_deadline = 0;
static volatile sig_atomic_t awaited = 0;
static volatile sig_atomic_t unanswered = 0;

// How long a terminal may take to answer before the run goes on without the
// position, and how long after the query a late answer is still waited for and
// taken out of the input.
static constexpr int answer_wait_ms = 200;
static constexpr int late_answer_ms = 1000;

// Parses exactly ESC [ row ; column R. False for anything else.
static bool parse_position(const unsigned char* p, std::size_t n, int& column, int& row)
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
    struct pollfd pfd = {terminal_fd(), POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

// Reads the terminal's input towards the answer, waiting at most until the
// time `until` (monotonic_ms); bytes before the answer's ESC are dropped,
// bytes after its R are left. True once the answer is whole in reply; false
// also once a handler took it.
static bool read_answer(int64_t until)
{
    while (awaited) {
        int64_t left = until - monotonic_ms();
        struct pollfd pfd = {terminal_fd(), POLLIN, 0};
        int ready = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char c;
        ssize_t got = read(terminal_fd(), &c, 1);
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
    return false;
}

// Asks and waits about 200 ms for the answer, with input unechoed and
// uncooked meanwhile; without it the input stays unechoed, and settle_answer
// takes the late answer out. Input already waiting (typed ahead for the
// shell) is not read: there is no query then, as its answer would come
// behind it.
bool query_cursor(int& column, int& row)
{
    if (input_waiting())
        return false;
    struct termios quiet;
    if (tcgetattr(terminal_fd(), &quiet) != 0)
        return false;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (!set_modes(quiet, TCSANOW, false))
        return false;
    // A line begun but not ended shows only now that input is uncooked.
    if (input_waiting()) {
        put_modes_back(TCSANOW);
        return false;
    }
    int64_t asked = monotonic_ms();
    reply_len = 0;
    answer_deadline = asked + late_answer_ms;
    awaited = 1;
    unanswered = 1;
    tty_write("\x1b[6n", 4);
    if (!read_answer(asked + answer_wait_ms))
        return false;
    awaited = 0;
    unanswered = 0;
    put_modes_back(TCSANOW);
    return parse_position(reinterpret_cast<const unsigned char*>(reply), reply_len, column, row);
}

// Once the answer is in, or the deadline passed, puts the modes back, keeping
// what follows the answer for the shell.
void settle_answer(bool at_end)
{
    if (!awaited)
        return;
    bool came = read_answer(at_end ? answer_deadline : 0);
    if (came)
        unanswered = 0;
    if (came || monotonic_ms() >= answer_deadline) {
        awaited = 0;
        put_modes_back(TCSANOW);
    }
}

bool take_late_answer(const unsigned char* p, std::size_t n)
{
    int column, row;
    if (!unanswered || !parse_position(p, n, column, row))
        return false;
    awaited = 0;
    unanswered = 0;
    return true;
}

void drop_awaited_answer()
{
    if (!awaited)
        return;
    awaited = 0;
    if (!in_foreground())
        return;
    for (;;) {
        int64_t left = answer_deadline - monotonic_ms();
        struct pollfd pfd = {terminal_fd(), POLLIN, 0};
        int ready = left > 0 ? poll(&pfd, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        char c;
        ssize_t got = read(terminal_fd(), &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        if (c == 'R') {
            unanswered = 0;
            return;
        }
    }
}
