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

static bool current_on(const char* today, const std::string& expiration)
{
    std::string record = user_record("X", 1, expiration);
    char datestr[7];
    std::memcpy(datestr, today, 7);
    return membership_current(datestr, record_view(reinterpret_cast<const unsigned char*>(record.data()), 0));
}

TEST(Membership, JudgesExpirationAgainstTodayWithACenturyWindow)
{
    const std::string six_zero_bytes(6, '\0');
    struct row {
        const char* today;
        std::string expiration;
        bool current;
    } rows[] = {
        {"261222", "261222", true},   // expires today: still current
        {"261222", "261221", false},
        {"261222", "300101", true},
        {"261222", "991231", false},  // 1999
        {"261222", "000000", true},   // never expires
        {"261222", "000001", false},  // 1 January 2000, not "never"
        {"261222", "      ", false},
        {"261222", six_zero_bytes, false},
        {"261222", "791231", true},   // 2079
        {"261222", "800101", false},  // 1980
        {"261222", "26a231", true},   // a two-digit year, the rest compared bytewise, folded
        // A clock in the 1900s.
        {"880101", "880101", true},
        {"880101", "871231", false},
        {"880101", "991231", true},
        {"880101", "000000", true},
        {"880101", "      ", false},
        {"880101", six_zero_bytes, false},
        {"880101", "050101", true},   // 2005
    };
    for (const row& r : rows)
        EXPECT_EQ(r.current, current_on(r.today, r.expiration))
            << "today " << r.today << ", expiration \"" << r.expiration << "\"";
}

TEST(CompareStamps, FoldsLettersAndDoesNotStopAtZeroBytes)
{
    auto cmp = [](const char* a, const char* b) {
        return compare_stamps(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
    };
    EXPECT_EQ(0, cmp("88ab12", "88AB12"));
    EXPECT_EQ('C' - 'B', cmp("88ac12", "88AB12"));
    EXPECT_EQ(0, cmp("ab\0cd1", "AB\0CD1"));
    EXPECT_LT(cmp("ab\0cd1", "AB\0CD2"), 0);
    EXPECT_GT(cmp("000101", "991231"), 0);
    EXPECT_LT(cmp("      ", "800101"), 0);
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
