// The terminal itself: its descriptor, its modes, the alternate screen, and
// the signal plumbing the handlers above share. Whatever is changed here is
// noted in flags set before the change, so that a handler can put it back.
#include "screen/tty_posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

// Kept at file scope because the signal handlers must reach it; the flags are
// set before the change they guard.
static int tty_fd = -1;
static volatile sig_atomic_t alt_on = 0;     // the alternate screen is in use
static volatile sig_atomic_t modes_set = 0;  // tty modes differ from saved_modes
static volatile sig_atomic_t key_modes = 0;  // those of the wait for a key, not only the query's
static struct termios saved_modes;    // as the program found them
static struct termios changed_modes;  // what set_modes put in their place

static const char enter_alt[] = "\x1b[?1049h";
static const char leave_alt[] = "\x1b[?1049l";
static const char erase_home[] = "\x1b[H\x1b[2J";

void set_terminal_fd(int fd)
{
    tty_fd = fd;
}

int terminal_fd()
{
    return tty_fd;
}

void tty_write(const char* p, std::size_t n)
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

bool in_foreground()
{
    return tcgetpgrp(tty_fd) == getpgrp();
}

void put_modes_back(int when)
{
    if (modes_set) {
        if (in_foreground())
            tcsetattr(tty_fd, when, &saved_modes);
        modes_set = 0;
        key_modes = 0;
    }
}

bool set_modes(const struct termios& wanted, int when, bool key)
{
    // Modes set over modes already changed (the help screen's over the
    // query's, whose answer is still owed) keep the ones first found.
    bool already = modes_set;
    if (!already && tcgetattr(tty_fd, &saved_modes) != 0)
        return false;
    changed_modes = wanted;
    modes_set = 1;
    if (tcsetattr(tty_fd, when, &wanted) != 0) {
        modes_set = already;
        return false;
    }
    if (key)
        key_modes = 1;
    return true;
}

void set_modes_again()
{
    if (tcsetattr(tty_fd, TCSANOW, &changed_modes) == 0) {
        modes_set = 1;
        key_modes = 1;
    }
}

void clear_alternate()
{
    if (!alt_on) {
        alt_on = 1;
        tty_write(enter_alt, sizeof enter_alt - 1);
    }
    tty_write(erase_home, sizeof erase_home - 1);
}

given_up give_modes_and_screen_back()
{
    given_up was = {alt_on != 0, modes_set && key_modes};
    put_modes_back(TCSAFLUSH);
    if (alt_on) {
        tty_write(leave_alt, sizeof leave_alt - 1);
        alt_on = 0;
    }
    return was;
}

// Every other signal is held off while a handler runs, so that the terminal
// is put back or taken back in one piece.
void catch_signal(int sig, void (*handler)(int))
{
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN)
        return;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void raise_default(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}
