/*
 * Gathers bytes in a sink's fixed buffer and writes them when it fills, on a flush or, in direct
 * mode, as each put ends. Text runs from put_bytes through put_run to flush_sink and write_all.
 * The first failed write marks the sink bad until init_sink, so callers can check once after many
 * puts.
 */
#include "output.h"

#include <cstring>

#include "sys/sys.h"

void init_sink(out_sink& s, int fd, bool direct)
{
    s.fd = fd;
    s.direct = direct;
    s.bad = false;
    s.error = 0;
    s.len = 0;
}

bool write_all(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        long w = write_some(fd, p, n);
        // Zero counts as failure too, or the loop might never end.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool flush_sink(out_sink& s)
{
    if (s.len > 0 && !s.bad && !write_all(s.fd, s.buf, s.len)) {
        s.bad = true;
        s.error = last_error();
    }
    // Emptied even after a failure, so that put_run finds room again and its loop ends.
    s.len = 0;
    return !s.bad;
}

bool close_sink(out_sink& s)
{
    bool ok = flush_sink(s);
    // Closes even after a failed flush, whose error is then kept.
    if (!close_file(s.fd) && ok) {
        ok = false;
        s.error = last_error();
    }
    s.fd = -1;
    return ok;
}

// Copies a run that holds no line feed.
static void put_run(out_sink& s, const char* p, std::size_t n)
{
    while (n > 0) {
        // Flushes only when another byte waits, so a CR LF can straddle two writes.
        if (s.len == sizeof s.buf)
            flush_sink(s);
        std::size_t room = sizeof s.buf - s.len;
        std::size_t take = n < room ? n : room;
        std::memcpy(s.buf + s.len, p, take);
        s.len += take;
        p += take;
        n -= take;
    }
}

void put_bytes(out_sink& s, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    const char* end = p + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr) {
            put_run(s, p, static_cast<std::size_t>(end - p));
            break;
        }
        put_run(s, p, static_cast<std::size_t>(lf - p));
        put_run(s, "\r\n", 2);
        p = lf + 1;
    }
    if (s.direct)
        flush_sink(s);
}

void put_text(out_sink& s, const char* text)
{
    put_bytes(s, text, std::strlen(text));
}

queued_bytes take_queued(out_sink& s)
{
    // A length past the buffer yields 0, keeping the reader inside buf.
    std::size_t n = s.direct || s.len > sizeof s.buf ? 0 : s.len;
    s.len = 0;
    return {s.buf, n};
}
