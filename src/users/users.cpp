#include "users/users.h"

#include <cstring>

int16_t parse_level(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void make_datestr(char (&datestr)[7], int year, int month, int day)
{
    int parts[3] = {year, month, day};
    for (int i = 0; i < 3; ++i) {
        int two = (parts[i] % 100 + 100) % 100;
        datestr[2 * i] = static_cast<char>('0' + two / 10);
        datestr[2 * i + 1] = static_cast<char>('0' + two % 10);
    }
    datestr[6] = '\0';
}

// The full year of a stored stamp, as the board reads it: 79 to 99 are 1979
// to 1999, 00 to 78 are 2000 to 2078. 0 when the stamp does not begin with
// two digits.
static int stamp_year(const unsigned char* stamp)
{
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (!digit(stamp[0]) || !digit(stamp[1]))
        return 0;
    int yy = (stamp[0] - '0') * 10 + (stamp[1] - '0');
    return yy >= 79 ? 1900 + yy : 2000 + yy;
}

// 0: no two-digit year, sorts first; 1: 1979 to 1999; 2: 2000 to 2078.
static int stamp_century(const unsigned char* stamp)
{
    int year = stamp_year(stamp);
    return year == 0 ? 0 : year < 2000 ? 1 : 2;
}

int compare_stamps(const unsigned char* left, const unsigned char* right)
{
    int century = stamp_century(left) - stamp_century(right);
    if (century != 0)
        return century;
    for (int i = 0; i < 6; ++i) {
        int l = left[i], r = right[i];
        if (l >= 'a' && l <= 'z')
            l -= 'a' - 'A';
        if (r >= 'a' && r <= 'z')
            r -= 'a' - 'A';
        if (l != r)
            return l - r;
    }
    return 0;
}

bool membership_current(const char (&datestr)[7], int year, const user_rec* record)
{
    // The never-expires stamp compares equal to its own six bytes only (no
    // other byte folds to a digit), so those are looked for as they are: as
    // two words, whose bytes are all '0' whatever their order. (A memcmp
    // here is a call of the C library's in the record loop.)
    static const char datestr2[7] = "000000";
    uint32_t head, never_head;
    uint16_t tail, never_tail;
    std::memcpy(&head, record->expiration, 4);
    std::memcpy(&tail, record->expiration + 4, 2);
    std::memcpy(&never_head, datestr2, 4);
    std::memcpy(&never_tail, datestr2 + 4, 2);
    if (head == never_head && tail == never_tail)
        return true;
    // Today's year is compared whole, so that a clock past 2078 (or before
    // 1979) is not read through the window; within one year the stamps decide.
    int expires = stamp_year(record->expiration);
    int valid = expires == 0 ? 1 : year - expires;
    if (valid == 0)
        valid = compare_stamps(reinterpret_cast<const unsigned char*>(datestr), record->expiration);
    return valid <= 0;
}
