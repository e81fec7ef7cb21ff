// bench_floor USERS_file: reads the file as memroll does, 1,024 records a
// pread call into one fixed buffer, and does nothing with the bytes. The time
// it takes is the floor under any program that reads the file this way.
//
// Kept to the C library, like the runner, so that its start costs what the
// start of the smallest program costs.

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

static constexpr unsigned long batch_bytes = 1024 * 400;
static char block[batch_bytes];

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
    for (off_t at = 0; at < length;) {
        ssize_t n = pread(fd, block, batch_bytes, at);
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        at += n;
    }
    return close(fd) == 0 ? 0 : 1;
}
