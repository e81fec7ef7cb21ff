// The system layer on DOS, through int 21h (DOS 3.1 or later; DOSBox). File
// handles are DOS's own and every file is raw bytes. A file is known by its
// TRUENAME: the full path DOS makes of a spelling, compared part by part as
// DOS parses each part when it opens the name. For the files it opens itself
// the layer keeps that name; where standard output goes, DOS does not tell.
// No name shows another route to one file (two drive letters of one folder
// or network share, an emulator's SUBST, which mounts anew, a host's link),
// so an old file is also taken for another when DOS shows nothing that
// tells them apart.
#include "sys/sys.h"
#include "sys/failure.h"

#include <cstring>

#include "sys/dos/dos.h"

namespace {

// DOS error codes: the cause of a failure here is the one DOS gave, or a
// refusal.
constexpr uint16_t file_not_found = 2;
constexpr uint16_t access_denied = 5;
constexpr uint16_t invalid_handle = 6;
constexpr uint16_t disk_full = 39;
constexpr int wildcard_name = 0x100;   // not DOS's: a bulletin named with a wildcard
constexpr int no_file_name = 0x101;    // nor this: a bulletin whose last part is dots only or nothing

// Open modes: access, and "deny none", so that a USERS file that the
// board's nodes hold open can still be read (sharing counts only where
// SHARE is loaded).
constexpr uint16_t read_only = 0x40, read_write = 0x42;

// IOCTL 4400h's device information: a device, and the console's input and
// output among devices.
constexpr uint16_t is_device_bit = 0x80, console_in_bit = 0x01, console_out_bit = 0x02;

// File attributes (4300h).
constexpr uint16_t read_only_bit = 0x01, hidden = 0x02, system = 0x04, archive = 0x20;

// The largest piece one read or write call takes.
constexpr std::size_t most_per_call = 0xFFF0;

using true_name = char[128];

// A TRUENAME made for one comparison or look-up, and used up by it.
true_name scratch_name;

// The files the layer opened, by handle, with their TRUENAMEs (an empty name
// for a device), whether this run created them, and, while read_at alone
// has moved it, the file position: a read that starts there needs no seek,
// a DOS call of its own.
struct known_file {
    int fd;
    true_name name;
    bool made;
    bool at_known;
    uint32_t at;
};
known_file known[4] = {
    {-1, "", false, false, 0}, {-1, "", false, false, 0}, {-1, "", false, false, 0}, {-1, "", false, false, 0}};

bool device_info(int fd, uint16_t& info)
{
    dos_regs r = dos_call(0x4400, static_cast<uint16_t>(fd));
    info = r.dx;
    return !r.carry;
}

bool is_device(int fd)
{
    uint16_t info;
    return device_info(fd, info) && (info & is_device_bit) != 0;
}

// TRUENAME (60h) of a path; false if DOS cannot make one (no such drive or
// folder, a bad name). A device comes out as a name too, on some DOSes with
// a forward slash: such names are compared only with names of devices.
bool truename(const char* path, true_name& name)
{
    dos_regs r = dos_call(0x6000, 0, 0, 0, near_offset(path), near_offset(name));
    return !r.carry;
}

// The next part of a TRUENAME, from `from` to a backslash (or a slash, which
// DOS takes for one), in the form that DOS's own name parsing (29h, into a
// file control block) makes of it when it looks a name up: 8 bytes of name
// and 3 of extension, in capitals, padded with blanks, a wildcard as '?'s.
// What the parsing stops at (a second dot, a blank) is left out, and a part
// that parses to nothing (an empty one, dots only) is passed over. False
// when no part is left.
bool next_part(const char*& from, char (&form)[11])
{
    static true_name part;
    static char fcb[37];
    while (*from != '\0') {
        std::size_t length = 0;
        while (from[length] != '\0' && from[length] != '\\' && from[length] != '/')
            ++length;
        std::memcpy(part, from, length);
        part[length] = '\0';
        from += from[length] != '\0' ? length + 1 : length;
        dos_call(0x2900, 0, 0, 0, near_offset(part), near_offset(fcb));
        std::memcpy(form, fcb + 1, sizeof form);
        for (char c : form)
            if (c != ' ')
                return true;
    }
    return false;
}

// Whether two TRUENAMEs name one file as DOS opens them. TRUENAME keeps what
// opening drops: "USERS." and "C001.\USERS" open USERS and C001\USERS. So,
// after the drive, the parts are compared as DOS parses them, a '?' of
// either matching any byte, as in DOS's own search. A name not under a
// drive's root (a device, a network name) is compared as it is.
bool same_opened_name(const char* a, const char* b)
{
    if (a[1] != ':' || a[2] != '\\' || b[1] != ':' || b[2] != '\\')
        return std::strcmp(a, b) == 0;
    if (a[0] != b[0])
        return false;
    a += 3;
    b += 3;
    char part_a[11], part_b[11];
    for (;;) {
        bool more_a = next_part(a, part_a), more_b = next_part(b, part_b);
        if (!more_a || !more_b)
            return more_a == more_b;
        for (std::size_t i = 0; i < sizeof part_a; ++i)
            if (part_a[i] != part_b[i] && part_a[i] != '?' && part_b[i] != '?')
                return false;
    }
}

// Whether a spelling holds a wildcard. Some drives (DOSBox's FAT image
// drives) open the first file it matches, so it may reach any file of the
// folder: such a name is not written to.
bool has_wildcard(const char* path)
{
    for (; *path != '\0'; ++path)
        if (*path == '?' || *path == '*')
            return true;
    return false;
}

// Whether the last part of a path is a name as DOS parses it: not dots only,
// and not the nothing after a trailing backslash. DOSBox's FAT image drives
// take such a part for another file of the folder, and creating it leaves a
// nameless entry in the root folder.
bool names_a_file(const char* path)
{
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    char form[11];
    return next_part(last, form);
}

known_file* known_of(int fd)
{
    for (known_file& k : known)
        if (k.fd == fd)
            return &k;
    return nullptr;
}

// Keeps the TRUENAME of a file just opened; a device keeps no name.
void remember(int fd, const char* path)
{
    known_file* k = known_of(-1);
    if (k == nullptr)
        return;
    k->fd = fd;
    k->made = false;
    k->at_known = true;   // a file just opened is read from its start
    k->at = 0;
    if (is_device(fd) || !truename(path, k->name))
        k->name[0] = '\0';
}

// The file's position is no longer read_at's to know.
void forget_position(int fd)
{
    if (known_file* k = known_of(fd))
        k->at_known = false;
}

int open_file(const char* path, uint16_t mode)
{
    dos_regs r = dos_call(static_cast<uint16_t>(0x3D00 | mode), 0, 0, near_offset(path));
    return r.carry ? failed(r.ax) : r.ax;
}

// Opens path as a file, refusing devices (CON would be waited on, NUL read
// as empty), and keeps its name.
int open_regular(const char* path, uint16_t mode)
{
    int fd = open_file(path, mode);
    if (fd < 0)
        return -1;
    if (is_device(fd)) {
        close_file(fd);
        return failed(not_regular_file);
    }
    remember(fd, path);
    return fd;
}

bool seek(int fd, uint8_t whence, uint32_t offset, uint32_t& at)
{
    dos_regs r = dos_call(static_cast<uint16_t>(0x4200 | whence), static_cast<uint16_t>(fd),
                          static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
    at = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return !r.carry || not_done(r.ax);
}

// Whether the file a path names is marked read-only, which some drives
// (DOSBox's FAT image drives, DOSBox-X's folders) do not refuse a write to.
bool marked_read_only(const char* path)
{
    dos_regs r = dos_call(0x4300, 0, 0, near_offset(path));
    return !r.carry && (r.cx & read_only_bit) != 0;
}

// Whether the drive a path lies on has a free cluster (36h). On DOSBox's FAT
// image drives the first write to an empty file on a full drive lands in
// the root folder's sectors. A path with no drive (a network name) is taken
// to have room.
bool has_free_cluster(const char* path)
{
    if (!truename(path, scratch_name) || scratch_name[1] != ':')
        return true;
    dos_regs r = dos_call(0x3600, 0, 0, static_cast<uint16_t>(scratch_name[0] - 'A' + 1));
    return r.ax == 0xFFFF || r.bx != 0;
}

// What DOS shows of an open file without reading it: its size, and the date
// and time of its last write (5700h).
struct file_look {
    uint32_t size;
    uint16_t time, date;
};

file_look look_at(int fd)
{
    file_look look;
    forget_position(fd);
    seek(fd, 2, 0, look.size);
    dos_regs r = dos_call(0x5700, static_cast<uint16_t>(fd));
    look.time = r.cx;
    look.date = r.dx;
    return look;
}

// Reads n bytes at offset into buf; false unless all of them came.
bool read_piece(int fd, char* buf, uint16_t n, uint32_t offset)
{
    uint32_t at;
    return seek(fd, 0, offset, at) && read_some(fd, buf, n) == n;
}

// Whether two open files look the same by what DOS shows of them: the size,
// the date and time of the last write, and the first and last 256 bytes.
// Bytes that cannot be read do not tell them apart, but an interrupted run
// takes no file for another: the emptying that would follow fails.
bool look_alike(int a, int b)
{
    if (is_device(a) || is_device(b))
        return false;
    file_look look = look_at(a), other_look = look_at(b);
    if (std::memcmp(&look, &other_look, sizeof look) != 0)
        return false;
    char piece[256], other_piece[256];
    uint32_t size = look.size;
    uint16_t n = static_cast<uint16_t>(size < sizeof piece ? size : sizeof piece);
    for (uint32_t at = 0;; at = size - n) {
        bool read = read_piece(a, piece, n, at) && read_piece(b, other_piece, n, at);
        if (read ? std::memcmp(piece, other_piece, n) != 0 : last_error() == interrupted)
            return false;
        if (at == size - n)
            return true;
    }
}

// An old file the layer opened that has another's looks is taken for it.
same_as by_looks_if(const known_file* k, bool alike)
{
    return !k->made && alike ? same_as::by_looks : same_as::no;
}

}  // namespace

const char* error_text(int error)
{
    if (const char* refusal = refusal_text(error))
        return refusal;
    switch (error) {
    case 1: return "Invalid function";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case access_denied: return "Access denied";
    case 6: return "Invalid handle";
    case 12: return "Invalid access code";
    case 15: return "Invalid drive";
    case 19: return "Disk is write-protected";
    case 21: return "Drive not ready";
    case 29: return "Write fault";
    case 30: return "Read fault";
    case 31: return "General failure";
    case 32: return "Sharing violation";
    case 33: return "Lock violation";
    case disk_full: return "Disk full";
    case 80: return "File exists";
    case 83: return "Failed on a critical error";
    case wildcard_name: return "Holds a wildcard (? or *)";
    case no_file_name: return "Names no file (dots only, or a folder)";
    default: return "DOS error";
    }
}

// Standard handles that the caller left closed are opened on NUL, so that
// no file opened here takes one of them.
void start_process(int&, char**&)
{
    for (int fd = 0; fd <= 2; ++fd) {
        dos_regs r = dos_call(0x4400, static_cast<uint16_t>(fd));
        if (!r.carry || r.ax != invalid_handle)
            continue;
        int null = open_file(null_device(), read_write);
        if (null >= 0 && null != fd) {
            dos_call(0x4600, static_cast<uint16_t>(null), static_cast<uint16_t>(fd));
            close_file(null);
        }
    }
}

bool is_terminal(int fd)
{
    uint16_t info;
    return device_info(fd, info) && (info & is_device_bit) != 0 &&
           (info & (fd == 0 ? console_in_bit : console_out_bit)) != 0;
}

int open_users_file(const char* path)
{
    return open_regular(path, read_only);
}

uint64_t filesize(int fptr)
{
    uint32_t curpos, length, ignored;
    if (!seek(fptr, 1, 0, curpos) || !seek(fptr, 2, 0, length)) {
        forget_position(fptr);
        return 0;
    }
    if (!seek(fptr, 0, curpos, ignored))
        forget_position(fptr);
    return length;
}

bool read_at(int fd, void* buf, std::size_t n, uint64_t offset)
{
    uint32_t at;
    if (offset + n > 0xFFFFFFFFu)
        return not_done(ended_early);   // past what a DOS file can hold
    known_file* k = known_of(fd);
    bool there = k != nullptr && k->at_known && k->at == offset;
    if (!there && !seek(fd, 0, static_cast<uint32_t>(offset), at))
        return false;
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        long r = read_some(fd, p + got, n - got);
        if (r == 0)
            return not_done(ended_early);
        if (r < 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    if (k != nullptr) {
        k->at_known = true;
        k->at = static_cast<uint32_t>(offset + n);
    }
    return true;
}

// Opened for reading too, so that an old file can be compared with the
// inputs. A file marked read-only is refused, and so is any file on a drive
// with no free cluster, before a byte is written.
int open_for_writing(const char* path, bool& created)
{
    created = false;
    if (has_wildcard(path))
        return failed(wildcard_name);
    if (!names_a_file(path))
        return failed(no_file_name);
    dos_regs r = dos_call(0x3D00 | read_write, 0, 0, near_offset(path));
    bool absent = r.carry && r.ax == file_not_found;
    if (absent || (!r.carry && !is_device(r.ax))) {
        uint16_t refused = marked_read_only(path) ? access_denied : !has_free_cluster(path) ? disk_full : 0;
        if (refused != 0) {
            if (!absent)
                close_file(r.ax);
            return failed(refused);
        }
    }
    if (absent) {
        // Create-new (5Bh) makes the file only if it is still absent.
        r = dos_call(0x5B00, 0, 0, near_offset(path));
        created = !r.carry;
    }
    if (r.carry)
        return failed(r.ax);
    remember(r.ax, path);
    if (known_file* k = known_of(r.ax))
        k->made = created;
    return r.ax;
}

bool remove_file(const char* path)
{
    dos_regs r = dos_call(0x4100, 0, 0, near_offset(path));
    return !r.carry || not_done(r.ax);
}

bool same_place(const char* path, const char* other)
{
    static true_name other_name;
    return truename(path, scratch_name) && truename(other, other_name) && same_opened_name(scratch_name, other_name);
}

// Both files the layer's own: standard output, which DOS opened, is known
// by no name, and is taken for no other file.
same_as same_file(int fd, int other_fd)
{
    const known_file* a = known_of(fd);
    const known_file* b = known_of(other_fd);
    if (a == nullptr || b == nullptr)
        return same_as::no;
    if (a->name[0] != '\0' && same_opened_name(a->name, b->name))
        return same_as::yes;
    return by_looks_if(a, look_alike(fd, other_fd));
}

// To be compared by its looks, the other file is opened for reading only,
// and closed again.
same_as same_file_as_path(int fd, const char* path)
{
    const known_file* k = known_of(fd);
    if (k == nullptr)
        return same_as::no;
    if (k->name[0] != '\0' && truename(path, scratch_name) && same_opened_name(k->name, scratch_name))
        return same_as::yes;
    int other = k->made ? -1 : open_file(path, read_only);
    if (other < 0)
        return same_as::no;
    bool alike = look_alike(fd, other);
    close_file(other);
    return by_looks_if(k, alike);
}

// Makes handle fd the file that handle from is, and closes from.
bool move_handle(int from, int fd)
{
    if (from == fd)
        return true;
    dos_regs r = dos_call(0x4600, static_cast<uint16_t>(from), static_cast<uint16_t>(fd));
    dos_call(0x3E00, static_cast<uint16_t>(from));
    return !r.carry || not_done(r.ax);
}

// Emptied by deleting the file and creating it anew under the TRUENAME it
// was opened and checked by, in the same handle: DOSBox's FAT image drives
// keep the clusters of a file that 3Ch creates anew, and ignore the write of
// no bytes that cuts a file elsewhere. A hidden or system file stays so, and
// the file is marked for the backup, as a write marks it; an empty file is
// left as it is. Should the deletion fail, the file is as it was; should the
// creation fail, the old file is gone. Either way the handle is closed. A
// file whose name the layer could not keep, which the checks could not tell
// from an input, is not emptied, nor is any once Ctrl-C or Ctrl-Break came.
bool empty_file(int fd)
{
    uint32_t size;
    if (is_device(fd) || (seek(fd, 2, 0, size) && size == 0))
        return true;
    if (dos_poll_break())
        return not_done(interrupted);
    forget_position(fd);
    const known_file* k = known_of(fd);
    if (k == nullptr || k->name[0] == '\0')
        return not_done(file_not_found);
    dos_regs a = dos_call(0x4300, 0, 0, near_offset(k->name));
    uint16_t attributes = static_cast<uint16_t>((a.carry ? 0 : a.cx & (hidden | system)) | archive);
    dos_call(0x3E00, static_cast<uint16_t>(fd));
    if (!remove_file(k->name))
        return false;
    dos_regs r = dos_call(0x5B00, 0, attributes, near_offset(k->name));
    if (r.carry)
        return not_done(r.ax);
    return move_handle(r.ax, fd);
}

// A file marked read-only is refused, as DOS refuses it on most drives.
int open_read_write(const char* path)
{
    int fd = open_regular(path, read_write);
    if (fd >= 0 && marked_read_only(path)) {
        close_file(fd);
        return failed(access_denied);
    }
    return fd;
}

long read_some(int fd, void* buf, std::size_t n)
{
    if (dos_poll_break())
        return failed(interrupted);
    forget_position(fd);
    uint16_t chunk = static_cast<uint16_t>(n > most_per_call ? most_per_call : n);
    dos_regs r = dos_call(0x3F00, static_cast<uint16_t>(fd), chunk, near_offset(buf));
    return r.carry ? failed(r.ax) : r.ax;
}

// DOS writes fewer bytes than asked, without an error, when the disk is full.
long write_some(int fd, const void* data, std::size_t n)
{
    if (n == 0)
        return 0;   // a write of no bytes would cut the file
    forget_position(fd);
    uint16_t chunk = static_cast<uint16_t>(n > most_per_call ? most_per_call : n);
    dos_regs r = dos_call(0x4000, static_cast<uint16_t>(fd), chunk, near_offset(data));
    return r.carry ? failed(r.ax) : r.ax == 0 ? failed(disk_full) : r.ax;
}

bool close_file(int fd)
{
    if (known_file* k = known_of(fd))
        k->fd = -1;
    dos_regs r = dos_call(0x3E00, static_cast<uint16_t>(fd));
    return !r.carry || not_done(r.ax);
}

// DOS names are bytes of code page 437, in which 80h to FFh are letters and
// signs, their folders parted by backslashes.
extern const name_form names_form = {code_page_character, '\\'};

const char* null_device()
{
    return "NUL";
}

extern const char* const help_switch = "/?";

// DOS has no pipes: a `|` of COMMAND.COM goes through a file, read once the
// program has ended.
void wait_until_read(int, int)
{
}

// The BIOS tick count, 1193182 / 65536 ticks a second, which goes back to 0
// at midnight (after 1800B0h ticks): each time it is seen to go back, a day
// is added.
int64_t monotonic_ms()
{
    static uint32_t last_ticks = 0;
    static uint64_t days = 0;
    uint32_t ticks = far_read32(bios_data, 0x6C);
    if (ticks < last_ticks)
        ++days;
    last_ticks = ticks;
    uint64_t total = days * 0x1800B0u + ticks;
    return static_cast<int64_t>(total * 65536000u / 1193182u);
}

calendar_date today()
{
    dos_regs r = dos_call(0x2A00);
    return {r.cx, r.dx >> 8, r.dx & 0xFF};
}
