/*
 * Keeps one error code for the system layer: each failure overwrites the last and nothing here
 * resets it on success, so read it right after a failed call.
 */
#include "sys/failure.h"

#include "sys/sys.h"

// The cause of the last failure of the system layer.
static int error_seen = 0;

int failed(int error)
{
    error_seen = error;
    return -1;
}

bool not_done(int error)
{
    error_seen = error;
    return false;
}

int last_error()
{
    return error_seen;
}

const char* refusal_text(int error)
{
    switch (error) {
    case not_regular_file:
        return "Not a regular file";
    case ended_early:
        return "File ended early (it shrank during the run)";
    case interrupted:
        return "Interrupted by Ctrl-C or Ctrl-Break";
    default:
        // Codes without wording here give null, so check before printing.
        return nullptr;
    }
}
