// Byte output with the line-end translation every output of the program uses:
// each line feed is sent as carriage return, line feed; nothing else changes.
#pragma once

#include <cstddef>

#include "sys_sizes.h"

struct out_sink {
    int fd;
    bool direct;        // write at once (a terminal), else only when the buffer fills
    bool bad;           // a write has failed; sticky
    int error;          // why, as last_error told it
    std::size_t len;
    char buf[sink_bytes];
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

// The fast path of a writer that makes its bytes in place: room for n more
// bytes at the end of the queue, or null where the sink writes at once or
// has less room left (put_bytes then takes the bytes). The bytes made there
// must hold no line feed: they are queued as they are.
inline char* room_for(out_sink& s, std::size_t n)
{
    return s.direct || sizeof s.buf - s.len < n ? nullptr : s.buf + s.len;
}

// What a line end takes of the room.
inline constexpr std::size_t line_end_bytes = 2;

// Makes a line end at p, in room_for's room; returns its length.
inline std::size_t make_line_end(char* p)
{
    p[0] = '\r';
    p[1] = '\n';
    return line_end_bytes;
}

// Queues the n bytes made in room_for's room.
inline void queue_made(out_sink& s, std::size_t n)
{
    s.len += n;
}

inline bool sink_failed(const out_sink& s)
{
    return s.bad;
}

// Writes what is queued. False if this or an earlier write failed.
bool flush_sink(out_sink& s);

// Writes what is queued and closes the sink's file. False if any write or
// the close failed; the sink's error then tells why.
bool close_sink(out_sink& s);

// Writes all n bytes to fd, retrying short writes, with no translation.
// False on failure.
bool write_all(int fd, const void* data, std::size_t n);

// Hands over what is queued, to be written by other means (an interrupt
// handler's), and empties the queue; nothing while writes go out at once.
struct queued_bytes {
    const char* data;
    std::size_t n;
};
queued_bytes take_queued(out_sink& s);
