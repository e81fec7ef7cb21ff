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

TEST(Legend, IsTwoIndentedLinesAfterAnEmptyOne)
{
    captured c;
    write_legend(c.sink);
    EXPECT_BYTES(crlf(expected_legend()), c.bytes());
}
