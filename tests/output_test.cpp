#include <string>

#include <gtest/gtest.h>

#include "bytes.h"
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

static std::string through_sink(const std::string& input, std::size_t piece)
{
    char name[] = "/tmp/memroll-sink-XXXXXX";
    int fd = mkstemp(name);
    static out_sink s;
    init_sink(s, fd, false);
    for (std::size_t at = 0; at < input.size(); at += piece)
        put_bytes(s, input.data() + at, std::min(piece, input.size() - at));
    EXPECT_TRUE(flush_sink(s));
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    unlink(name);
    return out;
}

TEST(Sink, TranslatesEveryLineFeedAcrossBufferBoundaries)
{
    // Line feeds placed so that some CR LF pairs straddle the 64 KiB buffer's end.
    std::string input;
    for (int i = 0; i < 40000; ++i)
        input += (i % 7 == 0) ? "\n" : (i % 11 == 0 ? "\r" : "ab");
    input += "\n\n\x1a\xff";
    for (std::size_t piece : {input.size(), std::size_t{1}, std::size_t{4093}})
        EXPECT_BYTES(crlf(input), through_sink(input, piece)) << "written in pieces of " << piece;
}

TEST(Sink, ReportsAFailedWrite)
{
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full here";
    static out_sink s;
    init_sink(s, fd, false);
    put_bytes(s, "x\n", 2);
    EXPECT_FALSE(flush_sink(s));
    EXPECT_TRUE(s.bad);
    close(fd);
}

// Standard output whose reader left: once a write failed, nothing more is
// tried there, whether the sink writes at once (a terminal) or buffers.
TEST(Sink, WritesNothingMoreOnceAWriteFailed)
{
    for (bool direct : {false, true}) {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0)
            GTEST_SKIP() << "no /dev/full here";
        static out_sink s;
        init_sink(s, full, direct);
        put_bytes(s, "x\n", 2);
        EXPECT_FALSE(flush_sink(s)) << (direct ? "direct" : "buffered");
        close(full);
        // The same sink on a file that would take the bytes.
        char name[] = "/tmp/memroll-sink-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        s.fd = fd;
        put_bytes(s, "more\n", 5);
        put_byte(s, '|');
        EXPECT_FALSE(flush_sink(s)) << (direct ? "direct" : "buffered");
        EXPECT_EQ(0, lseek(fd, 0, SEEK_END)) << (direct ? "direct" : "buffered") << ": bytes reached the file";
        close(fd);
        unlink(name);
    }
}
