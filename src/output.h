// Byte output with the line-end translation every output of the program uses:
// each line feed is sent as carriage return, line feed; nothing else changes.
#pragma once

#include <cstddef>

struct out_sink {
    int fd;
    bool direct;        // write at once (a terminal), else only when the buffer fills
    bool bad;           // a write has failed; sticky
    std::size_t len;
    char buf[1 << 16];
};

void init_sink(out_sink& s, int fd, bool direct);

// Translates and queues bytes; in direct mode writes them before returning.
void put_bytes(out_sink& s, const void* data, std::size_t n);
void put_text(out_sink& s, const char* text);

// One byte, sent as put_bytes(s, &c, 1) would send it; cheap enough to call
// once per record.
inline void put_byte(out_sink& s, char c)
{
    if (c != '\n' && !s.direct && s.len < sizeof s.buf)
        s.buf[s.len++] = c;
    else
        put_bytes(s, &c, 1);
}

// Writes what is queued. False if this or an earlier write failed.
bool flush_sink(out_sink& s);

// Where up to n bytes (n at most the buffer's size) may be placed as they are,
// with no line-end translation: the buffer is written out first if it has
// less room. The caller adds what it placed to s.len. Null in direct mode,
// where bytes must go out at once through put_bytes.
inline char* room_for(out_sink& s, std::size_t n)
{
    if (s.direct)
        return nullptr;
    if (sizeof s.buf - s.len < n)
        flush_sink(s);
    return s.buf + s.len;
}
