// The system layer on Linux and other POSIX systems.
#include "sys/sys.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

void start_process()
{
}

bool is_terminal(int fd)
{
    return isatty(fd) != 0;
}

int open_users_file(const char* path)
{
    // Non-blocking so that a FIFO is refused at once instead of waiting for a writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

uint64_t filesize(int fptr)
{
    off_t curpos = lseek(fptr, 0, SEEK_CUR);
    off_t length = lseek(fptr, 0, SEEK_END);
    lseek(fptr, curpos, SEEK_SET);
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

bool read_at(int fd, void* buf, std::size_t n, uint64_t offset)
{
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

int open_for_writing(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

static bool same_stat(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(int fd, int other_fd)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && fstat(other_fd, &b) == 0 && same_stat(a, b);
}

bool same_file_as_path(int fd, const char* path)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && same_stat(a, b);
}

bool empty_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

int open_read_write(const char* path)
{
    return open(path, O_RDWR | O_CLOEXEC);
}

long read_some(int fd, void* buf, std::size_t n)
{
    for (;;) {
        ssize_t r = read(fd, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -1 : static_cast<long>(r);
    }
}

long write_some(int fd, const void* data, std::size_t n)
{
    for (;;) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        return w < 0 ? -1 : static_cast<long>(w);
    }
}

bool close_file(int fd)
{
    return close(fd) == 0;
}

const char* null_device()
{
    return "/dev/null";
}

int64_t monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

calendar_date today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
