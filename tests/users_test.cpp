#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "userfile.h"
#include "users/users.h"

// The record view must match the stored layout byte for byte.
static_assert(sizeof(user_rec) == 256);
static_assert(offsetof(user_rec, name) == 0);
static_assert(offsetof(user_rec, security) == 107);
static_assert(offsetof(user_rec, expiration) == 185);

TEST(ParseLevel, ReadsLikeAtolAndKeepsTheLow16Bits)
{
    struct row {
        const char* text;
        int16_t level;
    } rows[] = {
        {"abc", 0},    {"0", 0},     {"65536", 0},  {"12abc", 12},  {" +7", 7},       {"\t\n-5", -5},
        {"300", 300},  {"65736", 200}, {"", 0},     {"+", 0},       {"- 5", 0},       {"200", 200},
        {"32768", -32768}, {"4294967297", 1},       // wraps in 32 bits before the low 16 are taken
    };
    for (const row& r : rows)
        EXPECT_EQ(r.level, parse_level(r.text)) << "level argument \"" << r.text << "\"";
}

TEST(Datestr, IsSixDigitsWithTheYearsLastTwo)
{
    struct row {
        int year, month, day;
        const char* stamp;
    } rows[] = {
        {1988, 1, 1, "880101"}, {1999, 12, 31, "991231"}, {2000, 1, 1, "000101"},
        {2026, 12, 22, "261222"}, {2079, 7, 4, "790704"},
    };
    for (const row& r : rows) {
        char datestr[7];
        make_datestr(datestr, r.year, r.month, r.day);
        EXPECT_STREQ(r.stamp, datestr);
    }
}

struct day {
    int year, month, day;
};

static bool current_on(day today, const std::string& expiration)
{
    std::string record = user_record("X", 1, expiration);
    char datestr[7];
    make_datestr(datestr, today.year, today.month, today.day);
    return membership_current(datestr, today.year,
                              record_view(reinterpret_cast<const unsigned char*>(record.data()), 0));
}

TEST(Membership, JudgesExpirationAsTheBoardReadsItAgainstTodayInItsCentury)
{
    const std::string six_zero_bytes(6, '\0');
    struct row {
        day today;
        std::string expiration;
        bool current;
    } rows[] = {
        {{2026, 12, 22}, "261222", true},   // expires today: still current
        {{2026, 12, 22}, "261221", false},
        {{2026, 12, 22}, "270101", true},
        {{2026, 12, 22}, "991231", false},  // 1999
        {{2026, 12, 22}, "000000", true},   // never expires
        {{2026, 12, 22}, "000001", false},  // 1 January 2000, not "never"
        {{2026, 12, 22}, "      ", false},
        {{2026, 12, 22}, six_zero_bytes, false},
        {{2026, 12, 22}, "781231", true},   // 2078, the last year the board can store
        {{2026, 12, 22}, "790101", false},  // 1979, the first
        {{2026, 12, 22}, "26a231", true},   // the same year, the rest compared bytewise, folded
        {{2026, 12, 22}, "26A221", true},
        // A clock in the 1900s.
        {{1988, 1, 1}, "880101", true},
        {{1988, 1, 1}, "871231", false},
        {{1988, 1, 1}, "991231", true},
        {{1988, 1, 1}, "050101", true},     // 2005
        {{1988, 1, 1}, "      ", false},
        // A clock beyond what the board can store: 2079 is not 1979 again.
        {{2078, 12, 31}, "781231", true},
        {{2079, 1, 1}, "781231", false},
        {{2079, 1, 1}, "790101", false},
        {{2079, 1, 1}, "991231", false},
        {{2079, 1, 1}, "000000", true},
        {{2100, 1, 1}, "000101", false},    // 2100's stamp reads 000101 too
        {{2100, 1, 1}, "000000", true},
        // A clock before it: every stored date lies ahead.
        {{1978, 6, 1}, "790101", true},
        {{1978, 6, 1}, "780101", true},     // 2078
        {{1978, 6, 1}, "      ", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.current, current_on(r.today, r.expiration))
            << "today " << r.today.year << "-" << r.today.month << "-" << r.today.day << ", expiration \""
            << r.expiration << "\"";
}

static int compare(const std::string& left, const std::string& right)
{
    return compare_stamps(reinterpret_cast<const unsigned char*>(left.data()),
                          reinterpret_cast<const unsigned char*>(right.data()));
}

TEST(CompareStamps, ReadsTwoDigitYearsThroughTheBoardsWindow)
{
    struct row {
        std::string left, right;
        int sign;  // of the result
    } rows[] = {
        {"88ab12", "88AB12", 0},  // letters folded
        {std::string("ab\0cd1", 6), std::string("AB\0CD1", 6), 0},  // a zero byte does not end it
        {std::string("ab\0cd1", 6), std::string("AB\0CD2", 6), -1},
        {"000101", "991231", 1},  // 2000 after 1999
        {"781231", "790101", 1},  // 2078 after 1979
        {"790101", "991231", -1},
        {"      ", "790101", -1},  // no year: before every date
        {"      ", "000000", -1},
    };
    for (const row& r : rows) {
        int result = compare(r.left, r.right);
        EXPECT_EQ(r.sign, (result > 0) - (result < 0)) << "\"" << r.left << "\" against \"" << r.right << "\"";
    }
    // Within one century the result is the difference of the first differing bytes.
    EXPECT_EQ('C' - 'B', compare("88ac12", "88AB12"));
}

TEST(CheckForSecurity, ComparesTheWholeTarget)
{
    struct row {
        unsigned security;
        int16_t target;
        int16_t result;
    } rows[] = {
        {200, 200, -1}, {5, 261, 0}, {13, 13, -1}, {26, 26, -1}, {0, 256, 0}, {255, -1, 0}, {20, 21, 0},
    };
    for (const row& r : rows) {
        std::string record = user_record("X", r.security, "000000");
        EXPECT_EQ(r.result, check_for_security(record_view(reinterpret_cast<const unsigned char*>(record.data()), 0), r.target))
            << "security byte " << r.security << ", target " << r.target;
    }
}
