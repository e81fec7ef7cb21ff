#include "users/users.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
// The 64-bit forms whatever _FILE_OFFSET_BITS made of the plain names.
#undef lseek
#undef fstat
#define lseek _lseeki64
#define fstat _fstat64
typedef struct _stat64 stat_buf;
#else
typedef struct stat stat_buf;
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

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

void today_datestr(char (&datestr)[7])
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    make_datestr(datestr, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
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

int open_users(const char* path)
{
    // Non-blocking so that a FIFO is refused at once instead of waiting for a writer.
    int fd = open(path, O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    stat_buf st;
    if (fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) {
        close(fd);
        return -1;
    }
    return fd;
}

uint64_t filesize(int fptr)
{
    auto curpos = lseek(fptr, 0, SEEK_CUR);
    auto length = lseek(fptr, 0, SEEK_END);
    lseek(fptr, curpos, SEEK_SET);
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

bool read_records(int fd, unsigned char* buf, uint64_t first, std::size_t count)
{
    std::size_t want = count * record_size;
    auto offset = static_cast<int64_t>(first * record_size);
#ifdef _WIN32
    if (lseek(fd, offset, SEEK_SET) != offset)
        return false;
#endif
    std::size_t got = 0;
    while (got < want) {
#ifdef _WIN32
        unsigned chunk = want - got > 0x40000000u ? 0x40000000u : static_cast<unsigned>(want - got);
        int n = _read(fd, buf + got, chunk);
#else
        ssize_t n = pread(fd, buf + got, want - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}
