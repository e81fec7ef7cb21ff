#include "bulletin/bulletin.h"

#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "sys/sys.h"
#include "sys_sizes.h"
#include "users/user_rec.h"

static const char is_title[] = "Is the title file", is_caption[] = "Is the caption file";

// Which input the open bulletin is, in words; null for none. One that is an
// input is told before one that only looks like one (same_as).
static const char* input_it_is(int fd, int users_fd, const char* title_path, const char* caption_path)
{
    const same_as users = same_file(fd, users_fd);
    const same_as title = title_path != nullptr ? same_file_as_path(fd, title_path) : same_as::no;
    const same_as caption = caption_path != nullptr ? same_file_as_path(fd, caption_path) : same_as::no;
    if (users == same_as::yes)
        return "Is the USERS file";
    // Standard output onto the bulletin would mix progress into it.
    if (same_file(fd, 1) == same_as::yes)
        return "Is standard output";
    if (title == same_as::yes)
        return is_title;
    if (caption == same_as::yes)
        return is_caption;
    if (users == same_as::by_looks)
        return "Same size, date and first and last bytes as the USERS file";
    if (title == same_as::by_looks)
        return "Same size, date and first and last bytes as the title file";
    if (caption == same_as::by_looks)
        return "Same size, date and first and last bytes as the caption file";
    return nullptr;
}

int create_bulletin(const char* path, int users_fd, const char* title_path, const char* caption_path,
                    const char*& refusal)
{
    refusal = nullptr;
    if (title_path != nullptr && same_place(path, title_path))
        refusal = is_title;
    else if (caption_path != nullptr && same_place(path, caption_path))
        refusal = is_caption;
    if (refusal != nullptr)
        return -1;
    // Opened without truncation, so that a path naming one of the inputs can
    // be refused before a byte of it is lost.
    bool created = false;
    int fd = open_for_writing(path, created);
    if (fd < 0)
        return -1;
    refusal = input_it_is(fd, users_fd, title_path, caption_path);
    if (refusal != nullptr || !empty_file(fd)) {
        close_file(fd);
        // Made by this call for an input named through a link: nothing is left behind.
        if (created)
            remove_file(path);
        return -1;
    }
    return fd;
}

// Code page 437 box characters of the title box.
#define BOX_H "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"          // 10 x single horizontal
#define BOX_H70 BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H          // 70
#define HALF_LOW10 "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"     // 10 x lower half block

static const char title_box[] =
    "  \xD6" BOX_H "\xC4\xC4\xC4\xC4" "[ Vantrell Knowledge Crossing Subscribers ]" BOX_H "\xC4\xC4\xC4" "\xB7\n"
    " \xDD\xC7" BOX_H70 "\xB6\n"
    " \xDD\xBA" " I would like to thank the following individuals for their support of " "\xBA\n"
    " \xDD\xBA" " The Vantrell Knowledge Crossing BBS.   Without their help this BBS   " "\xBA\n"
    " \xDD\xBA" " would not be what it is today!  It is truly appreciated!             " "\xBA\n"
    " \xDD\xD3" BOX_H70 "\xBD\n"
    " \xDB" HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10
    "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC" "   \n\n";

static_assert(sizeof title_box - 1 == 7 * 75 + 1, "seven lines of 74 characters and an empty line");

void write_title_box(out_sink& bulletin)
{
    put_bytes(bulletin, title_box, sizeof title_box - 1);
}

// The most one entry adds: the indent comes only with a line's first name and
// the line end only with its third, so never both.
static constexpr std::size_t entry_room = 4 + name_length;
static_assert(name_length + line_end_bytes <= entry_room);

// An entry as make_entry made it: its length; whether it may be queued as
// it is (its name holds no line feed); whether the line end is due after it
// (it is a line's third name).
struct made_entry {
    std::size_t n;
    bool as_is;
    bool line_ends;
};

// Makes one entry at `at` (entry_room bytes): the indent before a line's
// first name, then the name folded for the membership. Inline at each use
// even in a build for size (DOS), where a call would cost more than the
// entry.
__attribute__((always_inline)) static inline made_entry make_entry(unsigned char* at, roster& r,
                                                                   const unsigned char* name, bool current)
{
    std::size_t n = 0;
    if (r.do_cr == 0) {
        std::memcpy(at, "    ", 4);
        n = 4;
        r.do_cr = 1;
    }
    bool as_is = fold_name(at + n, name, current);
    bool line_ends = ++r.do_cr == 4;
    if (line_ends)
        r.do_cr = 0;
    return {n + name_length, as_is, line_ends};
}

// An entry that cannot be queued as it was made goes through the line-end
// translation, copied out first: it may have been made in the very buffer
// it goes to. The entry that reaches the buffer's end so fills the buffer to
// its last byte before the buffer is written, so that every write is a whole
// buffer at a multiple of its size, which the kernel takes in whole pages (a
// write that ends inside a page costs that page twice).
__attribute__((noinline)) static void put_entry(out_sink& bulletin, const unsigned char* at, made_entry e)
{
    unsigned char through[entry_room];
    std::memcpy(through, at, e.n);
    if (e.line_ends)
        through[e.n++] = '\n';
    put_bytes(bulletin, through, e.n);
}

// An entry the bulletin's buffer has no room for (a bulletin in direct mode,
// the buffer's end), made apart.
__attribute__((noinline)) static void put_entry_made_apart(out_sink& bulletin, roster& r, const unsigned char* name,
                                                           bool current)
{
    unsigned char apart[entry_room];
    put_entry(bulletin, apart, make_entry(apart, r, name, current));
}

// The usual entry is made in the room the bulletin's buffer gives it, after
// one room check, and queued there as it is.
void write_roster_entry(out_sink& bulletin, roster& r, const unsigned char* name, bool current)
{
    char* room = room_for(bulletin, entry_room);
    if (room == nullptr)
        return put_entry_made_apart(bulletin, r, name, current);
    made_entry e = make_entry(reinterpret_cast<unsigned char*>(room), r, name, current);
    if (!e.as_is)
        return put_entry(bulletin, reinterpret_cast<unsigned char*>(room), e);
    if (e.line_ends)
        e.n += make_line_end(room + e.n);
    queue_made(bulletin, e.n);
}

void write_roster_end(out_sink& bulletin)
{
    put_bytes(bulletin, "\n", 1);
}

void write_legend(out_sink& bulletin)
{
    put_text(bulletin, "\n              --  UPPERCASE denotes a current membership!  --\n"
                       "              --  lowercase denotes membership is expired. --\n");
}

bool copy_file(int fd, out_sink& bulletin)
{
    static char byte_block[copy_bytes];
    for (;;) {
        long n = read_some(fd, byte_block, sizeof byte_block);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        put_bytes(bulletin, byte_block, static_cast<std::size_t>(n));
        if (sink_failed(bulletin))
            return true;
    }
}

bool close_bulletin(out_sink& bulletin)
{
    return close_sink(bulletin);
}
