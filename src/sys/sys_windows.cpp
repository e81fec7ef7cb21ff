// The system layer on Windows, through the C runtime's descriptors. Every
// file is opened in binary mode, so CR LF comes only from the program's own
// line-end translation. Names are Windows's own, UTF-16: the arguments are
// taken as such and given to the program in UTF-8, and every path is made
// UTF-16 again for the wide calls, so that the file opened is the one named,
// whatever the ANSI code page can spell.
#include "sys/sys.h"
#include "sys/failure.h"
#include "sys/hosted/hosted.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

static_assert(seek_start == SEEK_SET && seek_here == SEEK_CUR && seek_end == SEEK_END);

// The C runtime's wide parse of the command line, by the rules its narrow
// one follows; wildcards expanded as in the narrow one.
struct crt_startup_info {
    int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              crt_startup_info* info);
extern "C" int _dowildcard;

// The program's paths are WTF-8: UTF-8 in which a lone surrogate, which a
// Windows name may hold, is encoded as any other code unit, so that every
// name goes there and back unchanged. Null when memory runs out.
static char* utf8_of(const wchar_t* wide)
{
    std::size_t bytes = 1;
    for (const wchar_t* w = wide; *w != 0; ++w)
        bytes += *w < 0x80 ? 1 : *w < 0x800 ? 2 : 3;   // a surrogate pair: 3 + 3 >= 4
    char* out = static_cast<char*>(std::malloc(bytes));
    if (out == nullptr)
        return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(out);
    for (const wchar_t* w = wide; *w != 0; ++w) {
        uint32_t c = *w;
        if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++w - 0xDC00);
        if (c < 0x80) {
            *p++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | c >> 6);
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<unsigned char>(0xE0 | c >> 12);
            *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xF0 | c >> 18);
            *p++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *p = 0;
    return out;
}

// The longest path Windows takes, in UTF-16 code units with its end.
constexpr std::size_t path_units = 32768;
using wide_path = wchar_t[path_units];

// A path of the program's (WTF-8) in UTF-16; false, with the cause kept,
// when it is longer than Windows takes.
static bool to_wide(const char* path, wide_path& out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
    std::size_t n = 0;
    while (*p != 0) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 0 ? 0x7F : 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = c << 6 | (*p++ & 0x3F);
        if (n + 2 >= path_units)
            return not_done(ERROR_FILENAME_EXCED_RANGE);
        if (c >= 0x10000) {
            out[n++] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        out[n++] = static_cast<wchar_t>(c);
    }
    out[n] = 0;
    return true;
}

// A path in UTF-16, in a buffer that the next call reuses; null, with the
// cause kept, when it is too long.
static const wchar_t* wide_of(const char* path)
{
    static wide_path wide;
    return to_wide(path, wide) ? wide : nullptr;
}

static HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The cause of the C runtime call that just failed. Callers clear _doserrno
// first, so that a stale one is not taken for it.
static int crt_error()
{
    return _doserrno != 0 ? static_cast<int>(_doserrno) : -(1000 + errno);
}

// The cause of a failure here is the Windows error, a C runtime error as
// -(1000 + errno) where Windows gave none, or a refusal; Windows's words come
// in UTF-8, as the rest of the reason line.
const char* error_text(int error)
{
    static wchar_t text[512];
    if (const char* refusal = refusal_text(error))
        return refusal;
    if (error <= -1000)
        return std::strerror(-error - 1000);
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, text, sizeof text / sizeof text[0], nullptr);
    // The message ends with a full stop and CR LF; the line has its own end.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    if (n == 0)
        return "Unknown error";
    text[n] = 0;
    const char* words = utf8_of(text);
    return words != nullptr ? words : "Unknown error";
}

void start_process(int& argc, char**& argv)
{
    int wide_argc = 0;
    wchar_t** wide_argv = nullptr;
    wchar_t** wide_env = nullptr;
    crt_startup_info info = {0};
    // Where memory runs out for them, the C runtime's narrow ones stay.
    char** args = nullptr;
    if (__wgetmainargs(&wide_argc, &wide_argv, &wide_env, _dowildcard, &info) == 0 && wide_argv != nullptr)
        args = static_cast<char**>(std::malloc((static_cast<std::size_t>(wide_argc) + 1) * sizeof(char*)));
    int made = 0;
    while (args != nullptr && made < wide_argc && (args[made] = utf8_of(wide_argv[made])) != nullptr)
        ++made;
    if (args != nullptr && made == wide_argc) {
        args[made] = nullptr;
        argc = wide_argc;
        argv = args;
    }

    // A standard descriptor the caller left without a file would be the
    // first one a file opened here gets, and progress text would be written
    // into it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (GetFileType(handle_of(fd)) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)
            continue;
        int null = _open(null_device(), _O_RDWR | _O_BINARY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
    _setmode(1, _O_BINARY);
}

// A console, told by its handle: the C runtime's isatty says yes for any
// character device, NUL included.
bool is_terminal(int fd)
{
    HANDLE h = handle_of(fd);
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Opens a regular file (a disk file) with the given access; -1 for anything
// else (NUL, CON, a pipe).
static int open_regular(const char* path, int access)
{
    const wchar_t* wide = wide_of(path);
    if (wide == nullptr)
        return -1;
    _doserrno = 0;
    int fd = _wopen(wide, access | _O_BINARY);
    if (fd < 0)
        return failed(crt_error());
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK) {
        _close(fd);
        return failed(not_regular_file);
    }
    return fd;
}

int open_users_file(const char* path)
{
    return open_regular(path, _O_RDONLY);
}

int64_t seek_file(int fd, int64_t offset, seek_from from)
{
    return _lseeki64(fd, offset, from);
}

long read_some_at(int fd, void* buf, std::size_t n, uint64_t offset)
{
    _doserrno = 0;
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) != static_cast<__int64>(offset))
        return failed(crt_error());
    return read_some(fd, buf, n);
}

int open_for_writing(const char* path, bool& created)
{
    created = false;
    const wchar_t* wide = wide_of(path);
    if (wide == nullptr)
        return -1;
    _doserrno = 0;
    int fd = _wopen(wide, _O_WRONLY | _O_BINARY);
    if (fd < 0 && errno == ENOENT) {
        // Absent, or a link to a file not yet made: this open makes it.
        _doserrno = 0;
        fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        created = fd >= 0;
    }
    return fd < 0 ? failed(crt_error()) : fd;
}

bool remove_file(const char* path)
{
    const wchar_t* wide = wide_of(path);
    return wide != nullptr && _wunlink(wide) == 0;
}

// Both paths made whole, as Windows makes them when it opens them (a trailing
// dot or space of the last part dropped, "." and ".." taken out), and compared
// as Windows compares names: code unit by code unit, ignoring case by its own
// table of capitals.
bool same_place(const char* path, const char* other)
{
    static wide_path wide, full, other_full;
    if (!to_wide(path, wide))
        return false;
    DWORD n = GetFullPathNameW(wide, path_units, full, nullptr);
    if (!to_wide(other, wide))
        return false;
    DWORD m = GetFullPathNameW(wide, path_units, other_full, nullptr);
    return n > 0 && n < path_units && m > 0 && m < path_units &&
           CompareStringOrdinal(full, -1, other_full, -1, TRUE) == CSTR_EQUAL;
}

// A file's identity: volume serial number and file index. A device or pipe
// (NUL, CON, a printer) has none, so it is the same as nothing.
struct file_id {
    bool disk;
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
    return id_of_handle(handle_of(fd), id);
}

static bool id_of_path(const char* path, file_id& id)
{
    const wchar_t* wide = wide_of(path);
    if (wide == nullptr)
        return false;
    HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool ok = id_of_handle(h, id);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return ok;
}

static bool same_id(const file_id& a, const file_id& b)
{
    return a.disk && b.disk && a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// A file's identity tells every route to it.
same_as same_file(int fd, int other_fd)
{
    file_id a, b;
    return id_of_fd(fd, a) && id_of_fd(other_fd, b) && same_id(a, b) ? same_as::yes : same_as::no;
}

same_as same_file_as_path(int fd, const char* path)
{
    file_id a, b;
    return id_of_fd(fd, a) && id_of_path(path, b) && same_id(a, b) ? same_as::yes : same_as::no;
}

bool empty_file(int fd)
{
    _doserrno = 0;
    return GetFileType(handle_of(fd)) != FILE_TYPE_DISK || _chsize_s(fd, 0) == 0 || not_done(crt_error());
}

int open_read_write(const char* path)
{
    return open_regular(path, _O_RDWR);
}

long read_some(int fd, void* buf, std::size_t n)
{
    unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    for (;;) {
        _doserrno = 0;
        int r = _read(fd, buf, chunk);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? failed(crt_error()) : r;
    }
}

long write_some(int fd, const void* data, std::size_t n)
{
    unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    for (;;) {
        _doserrno = 0;
        int w = _write(fd, data, chunk);
        if (w < 0 && errno == EINTR)
            continue;
        return w < 0 ? failed(crt_error()) : w;
    }
}

bool close_file(int fd)
{
    _doserrno = 0;
    return _close(fd) == 0 || not_done(crt_error());
}

// The arguments are given to the program in UTF-8 (start_process); a
// backslash parts folders.
extern const name_form names_form = {utf8_character, '\\'};

const char* null_device()
{
    return "NUL";
}

extern const char* const help_switch = "/?";

// An anonymous pipe's writing end cannot be asked what the pipe holds.
void wait_until_read(int, int)
{
}

int64_t monotonic_ms()
{
    return static_cast<int64_t>(GetTickCount64());
}

// From Windows itself, not the C runtime, whose time_t in the x86 build has
// 32 bits and so ends in January 2038.
calendar_date today()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay};
}
