// What the hosted systems (POSIX, Windows) do alike, in terms of each one's
// own calls (hosted/hosted.h): reading exactly n bytes at an offset, and a
// file's length.
#include "sys/failure.h"
#include "sys/hosted/hosted.h"
#include "sys/sys.h"

// One positioned read after another until all n bytes are in: a regular
// file may give fewer than asked at a time.
bool read_at(int fd, void* buf, std::size_t n, uint64_t offset)
{
    char* p = static_cast<char*>(buf);
    for (std::size_t got = 0; got < n;) {
        long r = read_some_at(fd, p + got, n - got, offset + got);
        if (r == 0)
            return not_done(ended_early);
        if (r < 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

uint64_t filesize(int fd)
{
    int64_t at = seek_file(fd, 0, seek_here);
    int64_t length = seek_file(fd, 0, seek_end);
    if (at >= 0)
        seek_file(fd, at, seek_start);
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}
