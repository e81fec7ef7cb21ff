/*
 * Shows the syntax help on a cleared screen, waits for a key, puts the earlier screen back and
 * ends the program, so control never returns to the caller.
 */
#include <cstdlib>

#include "exit_codes.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

static const char help_text[] =
    "\nSyntax:\n"
    "\nMEMROLL.EXE USERS_file BULLETIN_file security_level [title.ext] [caption.ext]\n\n\n\n"
    "Description:\n\n"
    "USERS_file...full path and filename of your PCBoard USERS file.\n"
    "BULLETIN_file...full path and filename of the BULLETIN to create.\n"
    "security_level...number from 1-255 representing the security level to search.\n"
    "title.ext and caption.ext...optional ASCII files you create.\n"
    "\n\n\n" RESOURCE_LINE "\n"
    CONTACT_LINE "\n"
    "\n" NOTICE_LINE "\n"
    "\n\nAny key...";

void usage(out_sink& out, bool on_terminal)
{
    saved_screen buffer;
    save_screen(buffer);
    clear_screen();
    // The length leaves out the terminating null.
    show_screen_text(out, on_terminal, help_text, sizeof help_text - 1);
    // Text still buffered must be out before the wait for a key.
    flush_sink(out);
    read_key();
    restore_screen(buffer);
    // Destroys no locals, so the screen is put back before it.
    std::exit(exit_help_shown);
}
