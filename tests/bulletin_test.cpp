#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/bulletin.h"
#include "bytes.h"
#include "expected.h"

#include <fcntl.h>
#include <unistd.h>

#ifndef O_BINARY
#define O_BINARY 0  // Windows would otherwise read CR LF back as LF
#endif

// Writes to a temporary file and reads back what reached it.
struct captured {
    std::string path;
    out_sink sink;
    captured()
    {
        char name[] = "/tmp/memroll-bulletin-XXXXXX";
        init_sink(sink, mkstemp(name), false);
        path = name;
    }
    std::string bytes()
    {
        EXPECT_TRUE(close_bulletin(sink));
        std::string out;
        int fd = open(path.c_str(), O_RDONLY | O_BINARY);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        close(fd);
        unlink(path.c_str());
        return out;
    }
};

static std::string name25(const std::string& s)
{
    return padded(s, 25);
}

TEST(TitleBox, IsSevenLinesOf74AndAnEmptyLine)
{
    captured c;
    write_title_box(c.sink);
    EXPECT_BYTES(crlf(expected_title_box()), c.bytes());
}

TEST(Roster, LaysOutThreeEntriesALine)
{
    struct entry {
        std::string name;
        bool current;
    };
    const entry ada{"Ada Lovelace", true}, bob{"Bob O'Neil-Smith 3rd", false}, cy{"cy", true}, di{"DI", false};
    struct row {
        const char* what;
        std::vector<entry> entries;
        std::string roster;  // roster lines and the roster end, before line-end translation
    } rows[] = {
        {"no entry", {}, "\n"},
        {"one entry", {ada}, "    " + name25("ADA LOVELACE") + "\n"},
        {"three entries: a full line, then an empty one", {ada, bob, cy},
         "    " + name25("ADA LOVELACE") + name25("bob o'neil-smith 3rd") + name25("CY") + "\n\n"},
        {"four entries", {ada, bob, cy, di},
         "    " + name25("ADA LOVELACE") + name25("bob o'neil-smith 3rd") + name25("CY") + "\n" + "    " +
             name25("di") + "\n"},
    };
    for (const row& r : rows) {
        captured c;
        roster state{0};
        for (const entry& e : r.entries) {
            std::string field = name25(e.name);
            write_roster_entry(c.sink, state, reinterpret_cast<const unsigned char*>(field.data()), e.current);
        }
        write_roster_end(c.sink);
        EXPECT_BYTES(crlf(r.roster), c.bytes()) << r.what;
    }
}

TEST(Roster, ChangesOnlyAsciiLettersAndStoresALineFeedAsCrLf)
{
    // A CP437 letter, a zero byte and a line feed inside the 25-byte field.
    const std::string field = std::string("M\x81ller, Zo\xEB") + '\0' + "a\nB" + std::string(10, ' ');
    ASSERT_EQ(25u, field.size());
    for (bool current : {true, false}) {
        captured c;
        roster state{0};
        write_roster_entry(c.sink, state, reinterpret_cast<const unsigned char*>(field.data()), current);
        std::string shown = current ? std::string("M\x81LLER, ZO\xEB") + '\0' + "A\r\nB"
                                    : std::string("m\x81ller, zo\xEB") + '\0' + "a\r\nb";
        EXPECT_BYTES("    " + shown + std::string(10, ' '), c.bytes()) << (current ? "current" : "expired");
    }
}

// The name as a roster shows it: for a current member each ASCII small letter
// as its capital, for an expired one each capital as its small letter.
static std::string shown_name(const std::string& field, bool current)
{
    std::string out = field;
    for (char& c : out) {
        if (current && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!current && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The roster lines for these 25-byte name fields, written by write_entries.
static std::string roster_lines_of(const std::vector<std::string>& fields)
{
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < fields.size(); ++i)
        shown.push_back(shown_name(fields[i], i % 2 == 0));
    return expected_roster_lines(shown);
}

// Writes the entries for these name fields, current and expired in turn.
static void write_entries(out_sink& sink, roster& state, const std::vector<std::string>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        write_roster_entry(sink, state, reinterpret_cast<const unsigned char*>(fields[i].data()), i % 2 == 0);
}

TEST(Roster, FoldsEveryByteValueAtEveryPlaceOfTheName)
{
    // Name k holds, at place i, byte value k + i among all values but the
    // line feed: every value at every one of the 25 places, in both states.
    // The letters' neighbours '@', '[', '`', '{' and their 0x80 images are
    // among them.
    std::string values;
    for (int b = 0; b < 256; ++b)
        if (b != '\n')
            values += static_cast<char>(b);
    std::vector<std::string> fields;
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::string field;
        for (std::size_t i = 0; i < 25; ++i)
            field += values[(k + i) % values.size()];
        fields.push_back(field);
        fields.push_back(field);  // once current, once expired
    }
    captured c;
    roster state{0};
    write_entries(c.sink, state, fields);
    EXPECT_BYTES(crlf(roster_lines_of(fields)), c.bytes());
}

TEST(Roster, LineFeedAnywhereInTheNameIsStoredAsCrLf)
{
    // The name is folded in two 16-byte pieces, bytes 0 to 15 and 9 to 24:
    // a line feed at the ends of each, and where they overlap. The entry
    // before and after it are ordinary ones, the middle slot of a line.
    for (std::size_t at : {0, 8, 9, 15, 16, 24}) {
        std::string field = name25("abcdefghijklmnopqrstuvwxy");
        field[at] = '\n';
        std::vector<std::string> fields = {name25("Before"), field, name25("after"), name25("Next Line")};
        captured c;
        roster state{0};
        write_entries(c.sink, state, fields);
        write_roster_end(c.sink);
        EXPECT_BYTES(crlf(roster_lines_of(fields) + "\n"), c.bytes()) << "line feed at byte " << at;
    }
}

TEST(Roster, EntriesCrossTheEndOfTheBuffer)
{
    // An entry is up to 29 bytes (the indent and a name, or a name and the
    // line end); whatever room is left before the 64 KiB buffer's end, the
    // bytes come out in order. A room check that is too small shows under
    // AddressSanitizer.
    const std::vector<std::string> fields = {name25("Ada"), name25("Bob"), name25("Cy"), name25("Di")};
    for (std::size_t room = 0; room <= 40; ++room) {
        captured c;
        std::string fill(sizeof c.sink.buf - room, 'x');
        put_bytes(c.sink, fill.data(), fill.size());
        roster state{0};
        write_entries(c.sink, state, fields);
        EXPECT_BYTES(fill + crlf(roster_lines_of(fields)), c.bytes()) << room << " bytes of room";
    }
}

TEST(Legend, IsTwoIndentedLinesAfterAnEmptyOne)
{
    captured c;
    write_legend(c.sink);
    EXPECT_BYTES(crlf(expected_legend()), c.bytes());
}
