// Job control on a POSIX terminal: Ctrl-Z (SIGTSTP), then fg or bg. A stop
// gives the terminal back at once, from its handler, since the main line may
// be waiting in a call it cannot leave; what it gave up is owed. The main
// line takes it back (the modes, the screen drawn again) once the program is
// the terminal's foreground job again, as less acts in psignals() on what its
// handlers noted: a job sent on with bg leaves the terminal alone meanwhile.
#include "screen/console.h"

#include <cerrno>
#include <csignal>

#include "screen/terminal_posix.h"

// Given up at a stop and not yet taken back: the alternate screen (with
// redraw_text on it), and the changed modes. Set by the stop handler and by
// the main line, taken back by the main line with the handlers held off.
static volatile sig_atomic_t owed_alt = 0;
static volatile sig_atomic_t owed_modes = 0;
static volatile sig_atomic_t was_stopped = 0;  // stopped and continued since note_save
static const char* redraw_text = nullptr;
static std::size_t redraw_len = 0;

// Ctrl-Z: put the terminal back, noting what is owed, and stop. Continued,
// the main line takes the screen back.
static void on_stop_signal(int sig)
{
    int saved_errno = errno;
    given_up was = put_terminal_back();
    if (was.alternate)
        owed_alt = 1;
    if (was.modes)
        owed_modes = 1;
    raise_default(sig);
    // Continued.
    was_stopped = 1;
    catch_signal(sig, on_stop_signal);
    errno = saved_errno;
}

// Does nothing itself: being caught, a continue ends the help screen's wait
// for a key (poll fails with EINTR), and the main line takes the screen back.
static void on_continue(int)
{
}

void catch_job_control()
{
    catch_signal(SIGTSTP, on_stop_signal);
    catch_signal(SIGCONT, on_continue);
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

// Kept for the main line to draw again after a stop.
void set_redraw_text(const char* text, std::size_t n)
{
    redraw_text = text;
    redraw_len = n;
}
