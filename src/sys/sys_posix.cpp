// The system layer on Linux and other POSIX systems.
#include "sys/sys.h"
#include "sys/failure.h"
#include "sys/hosted/hosted.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(seek_start == SEEK_SET && seek_here == SEEK_CUR && seek_end == SEEK_END);

// The cause of a failure here is errno as it was then, or a refusal.
const char* error_text(int error)
{
    const char* refusal = refusal_text(error);
    return refusal != nullptr ? refusal : std::strerror(error);
}

void start_process(int&, char**&)
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    // A standard descriptor left closed by the caller would be the first one
    // a file opened here gets, and progress text would be written into it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = open(null_device(), O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool is_terminal(int fd)
{
    return isatty(fd) != 0;
}

// Opens a regular file with the given access; -1 for anything else. The open
// does not block, so that a FIFO is refused at once instead of waiting for
// its other end; a regular file reads and writes the same either way.
static int open_regular(const char* path, int access)
{
    int fd = open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : not_regular_file;
        close(fd);
        return failed(error);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int open_users_file(const char* path)
{
    return open_regular(path, O_RDONLY);
}

int64_t seek_file(int fd, int64_t offset, seek_from from)
{
    return lseek(fd, static_cast<off_t>(offset), from);
}

long read_some_at(int fd, void* buf, std::size_t n, uint64_t offset)
{
    for (;;) {
        ssize_t r = pread(fd, buf, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? failed(errno) : static_cast<long>(r);
    }
}

int open_for_writing(const char* path, bool& created)
{
    created = false;
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Absent, or a link to a file not yet made: this open makes it.
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    return fd < 0 ? failed(errno) : fd;
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}

// The folder part of a path into folder ("." when it has none), and where
// its last part starts; false when the path is too long to hold.
static bool split_path(const char* path, char (&folder)[4096], std::size_t& name)
{
    const char* slash = std::strrchr(path, '/');
    std::size_t length = slash == nullptr ? 1 : slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder)
        return false;
    std::memcpy(folder, slash == nullptr ? "." : path, length);
    folder[length] = '\0';
    name = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    return true;
}

static bool same_stat(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_place(const char* path, const char* other)
{
    static char folder[4096], other_folder[4096];
    std::size_t name, other_name;
    struct stat a, b;
    return split_path(path, folder, name) && split_path(other, other_folder, other_name) &&
           std::strcmp(path + name, other + other_name) == 0 && stat(folder, &a) == 0 &&
           stat(other_folder, &b) == 0 && same_stat(a, b);
}

// A device is written to as it is and never emptied: it is the same as nothing.
static bool is_device(const struct stat& st)
{
    return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

// A file's device and inode tell every route to it.
same_as same_file(int fd, int other_fd)
{
    struct stat a, b;
    bool same = fstat(fd, &a) == 0 && fstat(other_fd, &b) == 0 && !is_device(a) && same_stat(a, b);
    return same ? same_as::yes : same_as::no;
}

same_as same_file_as_path(int fd, const char* path)
{
    struct stat a, b;
    bool same = fstat(fd, &a) == 0 && stat(path, &b) == 0 && !is_device(a) && same_stat(a, b);
    return same ? same_as::yes : same_as::no;
}

bool empty_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return not_done(errno);
    // A file that is empty already is not truncated: on ext4 that would mark
    // it as replaced, and its close would then start writing back the whole
    // new file at once.
    return !S_ISREG(st.st_mode) || st.st_size == 0 || ftruncate(fd, 0) == 0 || not_done(errno);
}

int open_read_write(const char* path)
{
    return open_regular(path, O_RDWR);
}

long read_some(int fd, void* buf, std::size_t n)
{
    for (;;) {
        ssize_t r = read(fd, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? failed(errno) : static_cast<long>(r);
    }
}

long write_some(int fd, const void* data, std::size_t n)
{
    for (;;) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        return w < 0 ? failed(errno) : static_cast<long>(w);
    }
}

bool close_file(int fd)
{
    return close(fd) == 0 || not_done(errno);
}

// File names are bytes; the system takes them to be UTF-8, as its tools do.
extern const name_form names_form = {utf8_character, '/'};

const char* null_device()
{
    return "/dev/null";
}

// "/?" is a path here, like any other argument.
extern const char* const help_switch = nullptr;

// How long a pipe's reader is given to pass on what it took out last.
static constexpr int pass_on_ms = 50;

// FIONREAD tells what a pipe holds, from either end; a pipe whose reader is
// gone reports POLLERR to its writer. A reader that passes on what it reads
// (tee) writes it a moment after its read has emptied the pipe.
void wait_until_read(int fd, int ms)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    int64_t until = monotonic_ms() + ms;
    for (;;) {
        struct pollfd pfd = {fd, 0, 0};
        if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLERR | POLLHUP)) != 0)
            return;
        int held = 0;
        bool emptied = ioctl(fd, FIONREAD, &held) != 0 || held <= 0;
        int64_t left = until - monotonic_ms();
        if (left <= 0)
            return;
        int nap = emptied ? pass_on_ms : 10;
        poll(nullptr, 0, left < nap ? static_cast<int>(left) : nap);
        if (emptied)
            return;
    }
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
