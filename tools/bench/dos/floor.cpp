// FLOOR.EXE: what memroll's job costs on DOS when done as leanly as the
// machine allows, for the bench to hold MEMROLL.EXE against.
//
//   FLOOR USERS_file BULLETIN_file security_level
//
// The same job and the same bytes: the bulletin (the title box, three names
// to a line, upper case if current and lower case if expired, the legend)
// and standard output (the banner and one spinner character for each record
// when it is redirected; the banner and a spinner drawn at most once a timer
// tick on the screen), the screen saved, cleared and put back as memroll does
// it. The bench checks the bytes against memroll's. Done leanly: reads of
// 90 records (36,000 bytes) with no seek, a 256-byte table for the letter
// case, the bulletin written in whole pieces of 12 KiB, standard output from
// a buffer of its own segment filled once (after the banner it only repeats
// the four spinner characters), no Ctrl-C handling of its own and none of
// memroll's checks of its files. Exit code 0, or 1 with no word said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/texts.h"
#include "sys/dos/dos.h"

namespace {

constexpr uint16_t record_bytes = 400, name_bytes = 25, security_at = 107, expiration_at = 185;
constexpr uint16_t batch_records = 90;
constexpr uint16_t piece_bytes = 12 * 1024;

const char banner[] = "\n\n\n\n\n\n\n              MEMROLL - the bulletin generator for PCBOARD  \n"
                      "\n\n\n" RESOURCE_LINE "\n"
                      "\n" CONTACT_LINE "\n"
                      "\n" NOTICE_LINE "\n";

#define BOX_H "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define BOX_H70 BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H
#define LOW10 "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"
const char head[] =
    "  \xD6" BOX_H "\xC4\xC4\xC4\xC4[ Vantrell Knowledge Crossing Subscribers ]" BOX_H "\xC4\xC4\xC4\xB7\n"
    " \xDD\xC7" BOX_H70 "\xB6\n"
    " \xDD\xBA I would like to thank the following individuals for their support of \xBA\n"
    " \xDD\xBA The Vantrell Knowledge Crossing BBS.   Without their help this BBS   \xBA\n"
    " \xDD\xBA would not be what it is today!  It is truly appreciated!             \xBA\n"
    " \xDD\xD3" BOX_H70 "\xBD\n"
    " \xDB" LOW10 LOW10 LOW10 LOW10 LOW10 LOW10 "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC   \n\n";
const char foot[] = "\n\n              --  UPPERCASE denotes a current membership!  --\n"
                    "              --  lowercase denotes membership is expired. --\n";

unsigned char block[batch_records * record_bytes];
// A piece and the most one entry runs over it (a name of line feeds).
unsigned char bulletin[piece_bytes + 4 + 2 * name_bytes + 2];
uint16_t filled = 0;
unsigned char upper[256], lower[256];

[[noreturn]] void give_up()
{
    std::exit(1);
}

// Copies text, each line feed as CR LF; returns the end.
unsigned char* translated(unsigned char* to, const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            *to++ = '\r';
        *to++ = static_cast<unsigned char>(*text);
    }
    return to;
}

void write_near(uint16_t fd, const void* data, uint16_t n)
{
    if (n != 0 && dos_call(0x4000, fd, n, near_offset(data)).ax != n)
        give_up();
}

void write_far(uint16_t fd, uint16_t segment, uint16_t offset, uint16_t n)
{
    uint16_t ax = 0x4000;
    asm volatile("pushw %%ds\n\tmovw %w[seg], %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "b"(fd), "c"(n), "d"(offset), [seg] "S"(segment)
                 : "memory", "cc");
    if (ax != n)
        give_up();
}

// rep movsw of n words from from_seg:from to to_seg:to.
void copy_words(uint16_t to_seg, uint16_t to, uint16_t from_seg, uint16_t from, uint16_t n)
{
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w[fs], %%ds\n\tmovw %w[ts], %%es\n\t"
                 "rep movsw\n\tpopw %%es\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(n)
                 : [fs] "a"(from_seg), [ts] "d"(to_seg)
                 : "memory");
}

// rep stosw of n words, or rep stosl of n double words.
void fill_words(uint16_t seg, uint16_t to, uint16_t word, uint16_t n)
{
    asm volatile("pushw %%es\n\tmovw %w[s], %%es\n\trep stosw\n\tpopw %%es"
                 : "+D"(to), "+c"(n)
                 : "a"(word), [s] "d"(seg)
                 : "memory");
}

void fill_dwords(uint16_t seg, uint16_t to, uint32_t dword, uint16_t n)
{
    asm volatile("pushw %%es\n\tmovw %w[s], %%es\n\trep stosl\n\tpopw %%es"
                 : "+D"(to), "+c"(n)
                 : "a"(dword), [s] "d"(seg)
                 : "memory");
}

void put_cursor(uint8_t page, int column, int row)
{
    dos_regs r = {0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>((row - 1) << 8 | (column - 1)),
                  0, 0, false};
    interrupt<0x10>(r);
}

// Writes the bulletin's whole pieces.
void write_pieces(uint16_t fd)
{
    while (filled >= piece_bytes) {
        write_near(fd, bulletin, piece_bytes);
        filled = static_cast<uint16_t>(filled - piece_bytes);
        std::memmove(bulletin, bulletin + piece_bytes, filled);
    }
}

// Today's stamp YYMMDD and year, as DOS tells the date.
char today[6];
uint16_t this_year;

bool digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A member is current when the expiration is 000000, or a year 79 to 99
// (19xx) or 00 to 78 (20xx) after this one, or this year and no earlier
// than today, letters of the stamp compared as capitals.
bool is_current(const unsigned char* e)
{
    if (std::memcmp(e, "000000", 6) == 0)
        return true;
    if (!digit(e[0]) || !digit(e[1]))
        return false;
    uint16_t yy = static_cast<uint16_t>((e[0] - '0') * 10 + (e[1] - '0'));
    uint16_t year = static_cast<uint16_t>(yy >= 79 ? 1900 + yy : 2000 + yy);
    if (year != this_year)
        return this_year < year;
    for (int i = 2; i < 6; ++i) {
        unsigned char c = upper[e[i]];
        if (static_cast<unsigned char>(today[i]) != c)
            return static_cast<unsigned char>(today[i]) < c;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        give_up();
    uint16_t level = 0;
    for (const char* p = argv[3]; digit(static_cast<unsigned char>(*p)); ++p)
        level = static_cast<uint16_t>(level * 10 + (*p - '0'));

    dos_regs r = dos_call(0x3D00, 0, 0, near_offset(argv[1]));
    if (r.carry)
        give_up();
    uint16_t users = r.ax;
    r = dos_call(0x3C00, 0, 0, near_offset(argv[2]));
    if (r.carry)
        give_up();
    uint16_t out = r.ax;
    r = dos_call(0x4202, users, 0, 0);
    uint32_t records = (static_cast<uint32_t>(r.dx) << 16 | r.ax) / record_bytes;
    dos_call(0x4200, users, 0, 0);

    r = dos_call(0x2A00);
    this_year = r.cx;
    uint16_t parts[3] = {static_cast<uint16_t>(r.cx % 100), static_cast<uint16_t>(r.dx >> 8),
                         static_cast<uint16_t>(r.dx & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        today[2 * i] = static_cast<char>('0' + parts[i] / 10);
        today[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    }
    for (int c = 0; c < 256; ++c) {
        upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }

    // Where standard output goes, and the screen.
    bool on_screen = (dos_call(0x4400, 1).dx & 0x82) == 0x82;
    r = {0x0F00, 0, 0, 0, 0, 0, false};
    interrupt<0x10>(r);
    uint8_t mode = r.ax & 0x7F, page = static_cast<uint8_t>(r.bx >> 8);
    bool console = (mode == 2 || mode == 3 || mode == 7) && (r.ax >> 8) == 80;
    uint16_t video = mode == 7 ? 0xB000 : 0xB800, page_start = far_read16(bios_data, 0x4E);

    // On the screen the banner and spinner are drawn only on a text screen
    // of 80 columns, as memroll draws them.
    bool drawing = on_screen && console;

    // Memory of its own: standard output's bytes (the banner, then up to a
    // piece of spinner characters from any phase), then the saved screen.
    constexpr uint16_t out_bytes = 1024 + piece_bytes + 4, saved_at = out_bytes;
    static_assert(2 * sizeof banner <= 1024, "the banner, each line feed as CR LF, fits before the spinner");
    r = dos_call(0x4800, (out_bytes + 4000 + 15) / 16);
    if (r.carry)
        give_up();
    uint16_t far = r.ax;
    uint16_t own;
    asm("movw %%ds, %0" : "=r"(own));
    uint16_t banner_bytes = static_cast<uint16_t>(translated(bulletin, banner) - bulletin);
    copy_words(far, 0, own, near_offset(bulletin), static_cast<uint16_t>((banner_bytes + 1) / 2));
    fill_dwords(far, banner_bytes, 0x5C2D2F7C, (out_bytes - banner_bytes) / 4);   // "|/-\\" over and over

    uint8_t cursor_column = 0, cursor_row = 0;
    if (console) {
        dos_regs c = {0x0300, static_cast<uint16_t>(page << 8), 0, 0, 0, 0, false};
        interrupt<0x10>(c);
        cursor_column = static_cast<uint8_t>((c.dx & 0xFF) + 1);
        cursor_row = static_cast<uint8_t>((c.dx >> 8) + 1);
        copy_words(far, saved_at, video, page_start, 2000);
        fill_words(video, page_start, 0x0720, 2000);
        put_cursor(page, 1, 1);
    }

    filled = static_cast<uint16_t>(translated(bulletin, head) - bulletin);

    // Standard output: the banner, then a spinner character a record.
    uint32_t out_total = banner_bytes + records, out_done = 0;
    auto out_upto = [&](uint32_t upto) {
        while (upto - out_done >= piece_bytes || (upto == out_total && out_done < upto)) {
            uint16_t n = static_cast<uint16_t>(upto - out_done < piece_bytes ? upto - out_done : piece_bytes);
            uint16_t at = static_cast<uint16_t>(out_done < banner_bytes ? out_done
                                                                       : banner_bytes + (out_done - banner_bytes) % 4);
            write_far(1, far, at, n);
            out_done += n;
        }
    };
    // On the screen: the first step drawn at once, then one a tick at most.
    uint32_t last_tick = 0;
    bool any_drawn = false;
    int drawn = 3;   // the phase last drawn
    if (drawing)
        write_far(1, far, 0, banner_bytes);

    uint8_t column = 0;   // names on the line so far
    for (uint32_t done = 0; done < records;) {
        uint16_t n = static_cast<uint16_t>(records - done < batch_records ? records - done : batch_records);
        uint16_t want = static_cast<uint16_t>(n * record_bytes);
        if (dos_call(0x3F00, users, want, near_offset(block)).ax != want)
            give_up();
        for (const unsigned char* rec = block; rec < block + want; rec += record_bytes) {
            if (rec[security_at] != level)
                continue;
            unsigned char* p = bulletin + filled;
            if (column == 0) {
                std::memcpy(p, "    ", 4);
                p += 4;
            }
            const unsigned char* fold = is_current(rec + expiration_at) ? upper : lower;
            for (uint16_t i = 0; i < name_bytes; ++i) {
                unsigned char c = rec[i];
                if (c == '\n')
                    *p++ = '\r';
                *p++ = fold[c];
            }
            if (++column == 3) {
                *p++ = '\r';
                *p++ = '\n';
                column = 0;
            }
            filled = static_cast<uint16_t>(p - bulletin);
        }
        done += n;
        write_pieces(out);
        if (!on_screen) {
            out_upto(banner_bytes + done);
        } else if (drawing) {
            uint32_t tick = far_read32(bios_data, 0x6C);
            if (!any_drawn || tick != last_tick) {
                any_drawn = true;
                last_tick = tick;
                drawn = (drawn + 1) % 4;
                put_cursor(page, 12, 8);
                write_near(1, &"|/-\\"[drawn], 1);
            }
        }
    }
    if (drawing && records > 0 && drawn != static_cast<int>((records + 3) % 4)) {
        put_cursor(page, 12, 8);
        write_near(1, &"|/-\\"[(records + 3) % 4], 1);
    }
    if (!on_screen)
        out_upto(out_total);

    filled = static_cast<uint16_t>(translated(bulletin + filled, foot) - bulletin);
    write_pieces(out);
    write_near(out, bulletin, filled);
    if (dos_call(0x3E00, out).carry)
        give_up();
    dos_call(0x3E00, users);
    if (console) {
        copy_words(video, page_start, far, saved_at, 2000);
        if (cursor_column > 0)
            put_cursor(page, cursor_column, cursor_row);
    }
    return 0;
}
