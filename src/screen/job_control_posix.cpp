// Job control on a POSIX terminal: Ctrl-Z (SIGTSTP), then fg or bg. A stop
// gives the terminal back at once, from its handler, since the main line may
// be waiting in a call it cannot leave; what it gave up is owed. The main
// line takes it back (the modes, the screen drawn again) once the program is
// the terminal's foreground job again, as less acts in psignals() on what its
// handlers noted: a job sent on with bg leaves the terminal alone meanwhile.
#include "screen/job_control_posix.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

// Given up at a stop and not yet taken back: the alternate screen (with
// redraw_text on it), and the changed modes. Set by the stop handler and by
// the main line, taken back by the main line with the handlers held off.
static volatile sig_atomic_t owed_alt = 0;
static volatile sig_atomic_t owed_modes = 0;
static volatile sig_atomic_t was_stopped = 0;  // stopped and continued since note_save
static const char* redraw_text = nullptr;
static std::size_t redraw_len = 0;

void stop_here(int sig, given_up was)
{
    if (was.alternate)
        owed_alt = 1;
    if (was.key_modes)
        owed_modes = 1;
    raise_default(sig);
    // Continued.
    was_stopped = 1;
}

// Does nothing itself: being caught, a continue ends the help screen's wait
// for a key (poll fails with EINTR), and the main line takes the screen back.
static void on_continue(int)
{
}

void catch_continue()
{
    catch_signal(SIGCONT, on_continue);
}

// Set by the continue handler while wait_for_foreground stops the program.
static volatile sig_atomic_t continued = 0;
static void on_continue_while_waiting(int)
{
    continued = 1;
}

bool wait_for_foreground()
{
    while (!in_foreground()) {
        struct sigaction ttin, cont, old_cont;
        if (sigaction(SIGTTIN, nullptr, &ttin) != 0 || ttin.sa_handler == SIG_IGN)
            return false;
        std::memset(&cont, 0, sizeof cont);
        cont.sa_handler = on_continue_while_waiting;
        sigemptyset(&cont.sa_mask);
        sigaction(SIGCONT, &cont, &old_cont);
        continued = 0;
        kill(0, SIGTTIN);
        sigaction(SIGCONT, &old_cont, nullptr);
        if (!continued)
            return false;
    }
    return true;
}

// The alternate screen, cleared, with the text that stood on it.
static void draw_again()
{
    clear_alternate();
    for (std::size_t i = 0; redraw_text != nullptr && i < redraw_len; ++i) {
        if (redraw_text[i] == '\n')
            tty_write("\r\n", 2);
        else
            tty_write(redraw_text + i, 1);
    }
}

void take_back_owed()
{
    if (!(owed_alt || owed_modes))
        return;
    sigset_t hold, old;
    sigfillset(&hold);
    sigprocmask(SIG_BLOCK, &hold, &old);
    if (in_foreground()) {
        if (owed_modes)
            set_modes_again();
        owed_modes = 0;
        if (owed_alt)
            draw_again();
        owed_alt = 0;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void owe_screen()
{
    owed_alt = 1;
}

void forget_owed()
{
    owed_alt = 0;
    owed_modes = 0;
}

void note_save()
{
    was_stopped = 0;
}

bool stopped_since_save()
{
    return was_stopped != 0;
}

void keep_redraw_text(const char* text, std::size_t n)
{
    redraw_text = text;
    redraw_len = n;
}
