#include "users/users.h"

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

// 0: no two-digit year, sorts first; 1: 1980 to 1999; 2: 2000 to 2079.
static int stamp_century(const unsigned char* stamp)
{
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (!digit(stamp[0]) || !digit(stamp[1]))
        return 0;
    return stamp[0] >= '8' ? 1 : 2;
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

bool membership_current(const char (&datestr)[7], const user_rec* record)
{
    static const unsigned char datestr2[7] = "000000";
    int magic = compare_stamps(datestr2, record->expiration);
    if (magic == 0)
        return true;
    int valid = compare_stamps(reinterpret_cast<const unsigned char*>(datestr), record->expiration);
    return valid <= 0;
}
