// The bulletin: head section (title box or title file), roster, roster end,
// foot section (legend or caption file). Every line feed is stored as CR LF.
#pragma once

#include <cstdint>

#include "output.h"

// Slots used on the current roster line: the indent is the first, then up to
// three 25-byte names.
struct roster {
    int16_t do_cr;
};

// Creates or empties the bulletin for writing. Refuses (-1), before anything
// is created or emptied, a path naming the same file as the open USERS file,
// the title file or the caption file (null when not given), or the same file
// or pipe as standard output, and an old file that cannot be told from one of
// the inputs by its contents. A device is written to as it is, never emptied.
// On a refusal, refusal says which file the bulletin would have been; on any
// other failure it is null and last_error tells why.
int create_bulletin(const char* path, int users_fd, const char* title_path, const char* caption_path,
                    const char*& refusal);

void write_title_box(out_sink& bulletin);
void write_roster_entry(out_sink& bulletin, roster& r, const unsigned char* name, bool current);
void write_roster_end(out_sink& bulletin);
void write_legend(out_sink& bulletin);

// Copies every byte of fd to the bulletin, stopping at the first failed
// write (the bulletin's sink then tells it). False on a read error.
bool copy_file(int fd, out_sink& bulletin);

// Writes out what is queued and closes the bulletin. False if any write or
// the close failed; the sink's error then tells why.
bool close_bulletin(out_sink& bulletin);
