#include "bulletin/bulletin.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "users/user_rec.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

#ifdef _WIN32
struct file_id {
    bool disk;  // a disk file; a device or pipe (NUL, CON, a printer) has no index
    DWORD volume, high, low;
};

static bool id_of_handle(HANDLE h, file_id& id)
{
    if (h == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        id = {false, 0, 0, 0};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return false;
    id = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

static bool id_of_fd(int fd, file_id& id)
{
    return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), id);
}

static bool id_of_path(const char* path, file_id& id)
{
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool ok = id_of_handle(h, id);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return ok;
}

// A device is never emptied, so it clashes with nothing.
static bool same_id(const file_id& a, const file_id& b)
{
    return a.disk && b.disk && a.volume == b.volume && a.high == b.high && a.low == b.low;
}

static bool is_regular(int fd)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

static bool empty_file(int fd)
{
    return _chsize_s(fd, 0) == 0;
}
#else
struct file_id {
    dev_t dev;
    ino_t ino;
    bool regular;
};

static bool id_of_fd(int fd, file_id& id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
    return true;
}

static bool id_of_path(const char* path, file_id& id)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
    return true;
}

static bool same_id(const file_id& a, const file_id& b)
{
    return a.dev == b.dev && a.ino == b.ino;
}

static bool is_regular(int fd)
{
    file_id id;
    return id_of_fd(fd, id) && id.regular;
}

static bool empty_file(int fd)
{
    return ftruncate(fd, 0) == 0;
}
#endif

int create_bulletin(const char* path, int users_fd, const char* title_path, const char* caption_path)
{
    // Opened without truncation, so that a path naming one of the inputs can
    // be refused before a byte of it is lost.
    int fd = open(path, O_WRONLY | O_CREAT | O_BINARY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    file_id bulletin_id{}, other{};
    bool clash = !id_of_fd(fd, bulletin_id);
    if (!clash && id_of_fd(users_fd, other))
        clash = same_id(bulletin_id, other);
    for (const char* input : {title_path, caption_path})
        if (!clash && input != nullptr && id_of_path(input, other))
            clash = same_id(bulletin_id, other);
    if (clash || (is_regular(fd) && !empty_file(fd))) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_read_write(const char* path)
{
    return open(path, O_RDWR | O_BINARY | O_CLOEXEC);
}

// Code page 437 box characters of the title box.
#define BOX_H "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"          // 10 x single horizontal
#define BOX_H70 BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H          // 70
#define HALF_LOW10 "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"     // 10 x lower half block

static const char title_box[] =
    "  \xD6" BOX_H "\xC4\xC4\xC4\xC4" "[ Vantrell Knowledge Crossing Subscribers ]" BOX_H "\xC4\xC4\xC4" "\xB7\n"
    " \xDD\xC7" BOX_H70 "\xB6\n"
    " \xDD\xBA" " I would like to thank the following individuals for their support of " "\xBA\n"
    " \xDD\xBA" " The Vantrell Knowledge Crossing BBS.   Without their help this BBS   " "\xBA\n"
    " \xDD\xBA" " would not be what it is today!  It is truly appreciated!             " "\xBA\n"
    " \xDD\xD3" BOX_H70 "\xBD\n"
    " \xDB" HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10 HALF_LOW10
    "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC" "   \n\n";

static_assert(sizeof title_box - 1 == 7 * 75 + 1, "seven lines of 74 characters and an empty line");

void write_title_box(out_sink& bulletin)
{
    put_bytes(bulletin, title_box, sizeof title_box - 1);
}

void write_roster_entry(out_sink& bulletin, roster& r, const unsigned char* name, bool current)
{
    if (r.do_cr == 0) {
        put_bytes(bulletin, "    ", 4);
        r.do_cr = 1;
    }
    unsigned char shown[name_length];
    for (std::size_t counter = 0; counter < name_length; ++counter) {
        unsigned char c = name[counter];
        if (current && c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - ('a' - 'A'));
        else if (!current && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        shown[counter] = c;
    }
    put_bytes(bulletin, shown, name_length);
    if (++r.do_cr == 4) {
        put_bytes(bulletin, "\n", 1);
        r.do_cr = 0;
    }
}

void write_roster_end(out_sink& bulletin)
{
    put_bytes(bulletin, "\n", 1);
}

void write_legend(out_sink& bulletin)
{
    put_text(bulletin, "\n              --  UPPERCASE denotes a current membership!  --\n"
                       "              --  lowercase denotes membership is expired. --\n");
}

bool copy_file(int fd, out_sink& bulletin)
{
    static char byte_block[1 << 16];
    for (;;) {
#ifdef _WIN32
        int n = _read(fd, byte_block, sizeof byte_block);
#else
        ssize_t n = read(fd, byte_block, sizeof byte_block);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        put_bytes(bulletin, byte_block, static_cast<std::size_t>(n));
    }
}

bool close_bulletin(out_sink& bulletin)
{
    bool ok = flush_sink(bulletin);
    if (close(bulletin.fd) != 0)
        ok = false;
    bulletin.fd = -1;
    return ok;
}
