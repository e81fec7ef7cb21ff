#include "screen/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

#define KEY_PROMPT "\n\nAny key..."

// The help screen's text: the usage, then the prompt for a key.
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
    KEY_PROMPT;

bool usage(out_sink& out, bool on_terminal)
{
    saved_screen buffer;
    save_screen(buffer);
    clear_screen();
    bool shown = show_screen_text(out, on_terminal, help_text, sizeof help_text - 1);
    flush_sink(out);
    bool key_came = shown && read_key() != key_interrupted;
    restore_screen(buffer);
    return key_came;
}

void write_usage(out_sink& out)
{
    // From "Syntax:" to the notice line: the help screen but for its first
    // empty line and the prompt.
    put_bytes(out, help_text + 1, sizeof help_text - sizeof KEY_PROMPT - 1);
}

void write_version(out_sink& out)
{
    put_text(out, "memroll " MEMROLL_VERSION "\n");
}
