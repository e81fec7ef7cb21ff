// bench_floor USERS_file: reads the file as memroll does, 1,024 records a
// pread call into one fixed buffer (a file of fewer than 16 such batches in
// 16 pieces of at least 64 records), and does nothing with the bytes. The
// time it takes is the floor under any program that reads the file this way.
//
// Kept to the C library, like the runner, so that its start costs what the
// start of the smallest program costs.

#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

static constexpr unsigned long record_bytes = 400;
static constexpr unsigned long batch_records = 1024;
static char block[batch_records * record_bytes];

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor USERS_file\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    off_t length = lseek(fd, 0, SEEK_END);
    unsigned long piece = static_cast<unsigned long>(length) / record_bytes / 16;
    piece = piece >= batch_records ? batch_records : piece <= 64 ? 64 : piece;
    off_t whole = length / static_cast<off_t>(record_bytes) * static_cast<off_t>(record_bytes);
    for (off_t at = 0; at < whole;) {
        off_t left = whole - at;
        std::size_t want = left < static_cast<off_t>(piece * record_bytes) ? static_cast<std::size_t>(left)
                                                                           : piece * record_bytes;
        ssize_t n = pread(fd, block, want, at);
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        at += n;
    }
    return close(fd) == 0 ? 0 : 1;
}
