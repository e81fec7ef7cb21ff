// MEMROLL.EXE in a headless DOSBox, against the Linux build on the same
// inputs: the bulletin and standard output byte for byte, the exit codes
// and messages, the refusals, and the DOS screen as WATCH.EXE records it.
//
// Every case has a folder of its own; all of them run in one DOSBox session
// through one batch file (the read-only cases in a second, as nobody when
// this runs as root, since DOSBox refuses a write only where the host does;
// the cases on a FAT image drive in a third, since that drive looks names up
// and empties files in its own way, and those on a full one in a fourth).
// Exit codes reach the host through CODE.BAT, a goto chain over IF
// ERRORLEVEL that writes the code into a file. In DOSBox-X, which emulates
// older processors too, a session of its own on an 8086 and one on a 286
// check that MEMROLL.EXE refuses to run there.
//
//   MEMROLL_DOS_BIN    build-dos/MEMROLL.EXE
//   MEMROLL_DOS_WATCH  build-dos/WATCH.EXE
//   MEMROLL_BIN        the Linux build (default: the one built with this test)
//   MEMROLL_DOSBOX     the emulator (default: dosbox), called as dosbox
//                      -conf FILE; a name starting with dosbox-x is taken
//                      for tools/dosbox-x/dosbox-x (DOSBox-X), which also
//                      runs the cases on an 8086 and a 286
//   MEMROLL_DOS_OLD_CPU_HELPERS  the folder of SCRDUMP.COM and CPUKIND.COM
//                      (build-dos), for those cases

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "expected.h"
#include "userfile.h"

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& bytes, mode_t mode = 0666)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    chmod(p.c_str(), mode);
}

// ---------------------------------------------------------------------------
// What WATCH.EXE records.

constexpr int screen_columns = 80, screen_rows = 25;

struct frame {
    std::string cells;   // 4000 bytes: character, attribute, row by row
    int column = 0, row = 0;
    int shape_end = 0, shape_start = 0;
    int mode = 0, page = 0;

    unsigned char ch(int col, int r) const { return static_cast<unsigned char>(cells[2 * ((r - 1) * screen_columns + col - 1)]); }
    std::string text_of_row(int r) const
    {
        std::string t;
        for (int c = 1; c <= screen_columns; ++c)
            t += static_cast<char>(ch(c, r));
        return t;
    }
    std::string state() const   // everything but the cells
    {
        std::ostringstream s;
        s << "cursor " << column << "," << row << " shape " << shape_start << "-" << shape_end << " mode " << mode
          << " page " << page;
        return s.str();
    }
};

struct record {
    bool read = false;
    int code = -1, kind = -1;
    std::vector<unsigned> keys_left;
    std::vector<int> vectors_changed;
    std::vector<frame> frames;   // before, while it ran, after
};

record read_record(const fs::path& p)
{
    record rec;
    std::string d = read_file(p);
    if (d.size() < 64 || d.compare(0, 6, "WATCH1") != 0)
        return rec;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
    std::size_t n = u8(6) | u8(7) << 8;
    if (d.size() != 64 + 4096 * n)
        return rec;
    rec.read = true;
    rec.code = u8(8);
    rec.kind = u8(9);
    for (int i = 0; i < u8(10) && i < 8; ++i)
        rec.keys_left.push_back(u8(11 + 2 * i) | u8(12 + 2 * i) << 8);
    for (int i = 0; i < u8(27) && i < 16; ++i)
        rec.vectors_changed.push_back(u8(28 + i));
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = 64 + 4096 * i;
        frame f;
        f.cells = d.substr(at, 4000);
        f.column = u8(at + 4000);
        f.row = u8(at + 4001);
        f.shape_end = u8(at + 4002);
        f.shape_start = u8(at + 4003);
        f.mode = u8(at + 4004);
        f.page = u8(at + 4005);
        rec.frames.push_back(f);
    }
    return rec;
}

// The screen as the BIOS teletype leaves it after text written at the
// cursor: CR to column 1, LF a row down (no case here scrolls), any other
// byte into the cell, its attribute kept.
frame typed(frame f, const std::string& text)
{
    for (char c : text) {
        if (c == '\r') {
            f.column = 1;
        } else if (c == '\n') {
            ++f.row;
        } else {
            f.cells[2 * ((f.row - 1) * screen_columns + f.column - 1)] = c;
            if (++f.column > screen_columns) {
                f.column = 1;
                ++f.row;
            }
        }
    }
    return f;
}

// The screen cleared as memroll clears it: blanks in light grey on black.
frame cleared(const frame& like)
{
    frame f = like;
    for (int i = 0; i < screen_columns * screen_rows; ++i) {
        f.cells[2 * i] = ' ';
        f.cells[2 * i + 1] = 0x07;
    }
    f.column = f.row = 1;
    return f;
}

::testing::AssertionResult same_screen(const frame& expected, const frame& actual)
{
    if (expected.cells != actual.cells) {
        std::size_t at = 0;
        while (expected.cells[at] == actual.cells[at])
            ++at;
        int cell = static_cast<int>(at / 2);
        return ::testing::AssertionFailure()
               << "cells differ first at column " << cell % screen_columns + 1 << ", row " << cell / screen_columns + 1
               << (at % 2 ? " (attribute)" : " (character)") << "\n  expected row: \""
               << expected.text_of_row(cell / screen_columns + 1) << "\"\n  actual row:   \""
               << actual.text_of_row(cell / screen_columns + 1) << "\"";
    }
    if (expected.state() != actual.state())
        return ::testing::AssertionFailure() << "expected " << expected.state() << ", got " << actual.state();
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The cases.

// A link made on the host in a case's folder (and its twin's).
struct host_link {
    std::string name, target;
    bool symbolic;
};

// One run of MEMROLL.EXE, in DOS and, where it has one, its Linux twin.
struct dos_case {
    std::string what;
    std::map<std::string, std::string> files;   // put into its folder first
    std::map<std::string, mode_t> modes;        // files other than 0666 (on a FAT image, no write bit: +R)
    std::map<std::string, std::time_t> times;   // files dated otherwise than now
    std::vector<host_link> links;
    std::map<std::string, std::string> flags;   // on a FAT image: mattrib's flags set first ("+h +s")
    std::string before;                         // batch lines in its folder before the run (C0XX: the folder)
    std::string own_drive;                      // a drive letter mounted on its folder
    int nights = 1;                             // runs of the same line, one after the other
    std::vector<std::string> args;              // MEMROLL.EXE's arguments
    bool linux_twin = true;
    std::vector<std::string> linux_args;        // when not the same ("NUL" is /dev/null)
    std::string watch;                          // WATCH.EXE's options; empty: from the batch file
    bool watch_out = false;                     // WATCH's (so memroll's) standard output to OUT

    // Results.
    std::string folder;                         // Cnnn
    int code = -1;                              // the exit code the batch file saw; -2 none
    std::string out;                            // standard output (batch runs)
    record rec;                                 // WATCH's record
    int linux_code = -1;
    std::string linux_out;
    std::map<std::string, std::string> flags_after;   // on a FAT image: mattrib's line for each file of flags
};

std::string users_of(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& r : records)
        out += r;
    return out;
}

// Today's stamp YYMMDD on the host clock, which DOSBox's clock starts from.
std::string today_stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char s[32];
    std::snprintf(s, sizeof s, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
    return s;
}

// USERS records of random names (line feeds, NUL and high bytes among
// letters) and every kind of expiration, at a few levels.
std::string random_users(std::mt19937& rng, int records)
{
    const std::vector<std::string> expirations = {"000000", "      ", "800101", "991231", "781231", "000101",
                                                  today_stamp(), "abcdef", "12AB34", "\x00\x00\x00\x00\x00\x00",
                                                  "790101", "261231"};
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz '-.";
    std::string out;
    for (int i = 0; i < records; ++i) {
        std::string name;
        std::size_t length = rng() % 26;
        for (std::size_t j = 0; j < length; ++j) {
            unsigned pick = rng() % 20;
            name += pick == 0 ? '\n' : pick == 1 ? '\0' : pick == 2 ? static_cast<char>(0x80 + rng() % 128)
                                                                    : letters[rng() % letters.size()];
        }
        std::string expiration = expirations[rng() % expirations.size()];
        if (rng() % 4 == 0) {
            char s[32];
            std::snprintf(s, sizeof s, "%02u%02u%02u", static_cast<unsigned>(rng() % 100),
                          static_cast<unsigned>(rng() % 13), static_cast<unsigned>(rng() % 32));
            expiration = s;
        }
        static const unsigned levels[] = {20, 20, 20, 10, 255, 0};
        out += user_record(name, levels[rng() % 6], expiration);
    }
    return out;
}

std::string random_bytes(std::mt19937& rng, std::size_t n)
{
    static const char some[] = "\r\n\x1a\x00\xff\t";
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += rng() % 8 == 0 ? some[rng() % 6] : static_cast<char>(rng() % 256);
    return out;
}

std::string sample_users()
{
    return users_of({
        user_record("Ada Quillfeather", 20, "000000"),
        user_record("BERNARD O'MALLEY", 20, "991231"),
        user_record("Sysop", 110, "000000"),
        user_record("carla mendes-ruiz", 20, "781231"),
        user_record(std::string("Felix M\x81ller"), 20, "800101"),
        user_record("Line\nFeed", 20, "      "),
    });
}

// ---------------------------------------------------------------------------
// The sessions.

struct session_paths {
    std::string exe = env_or("MEMROLL_DOS_BIN", "");
    std::string watch = env_or("MEMROLL_DOS_WATCH", "");
    std::string linux_bin = env_or("MEMROLL_BIN", MEMROLL_DEFAULT_BIN);
    std::string dosbox = env_or("MEMROLL_DOSBOX", "dosbox");
    std::string old_cpu_helpers = env_or("MEMROLL_DOS_OLD_CPU_HELPERS", "");

    bool dosbox_x() const { return fs::path(dosbox).filename().string().rfind("dosbox-x", 0) == 0; }
    std::string emulator() const { return dosbox_x() ? "DOSBox-X" : "DOSBox"; }
};

// What tools/dosbox-x/dosbox-x says when DOSBox-X died in the trap it
// sometimes dies in as a program ends (within its DOS_CloseFile), before it
// copied anything back: the one failure after which a session runs again.
const std::string dosbox_x_trap = "RuntimeError: null function or function signature mismatch";
constexpr int dosbox_x_tries = 20;

// The exit code as a file, from the level IF ERRORLEVEL sees: only a GOTO
// on the IF lines, since COMMAND.COM applies a line's redirection before IF
// decides, which would empty the file whatever the level.
std::string code_bat()
{
    const int codes[] = {255, 130, 99, 5, 4, 3, 2, 1};
    std::string b = "@ECHO OFF\n";
    int above = 256;
    for (int c : codes) {
        if (above > c + 1)
            b += "IF ERRORLEVEL " + std::to_string(c + 1) + " GOTO LX\n";
        b += "IF ERRORLEVEL " + std::to_string(c) + " GOTO L" + std::to_string(c) + "\n";
        above = c;
    }
    b += "GOTO L0\n";
    for (int c : {255, 130, 99, 5, 4, 3, 2, 1, 0})
        b += ":L" + std::to_string(c) + "\nECHO " + std::to_string(c) + " >%1\nGOTO END\n";
    b += ":LX\nECHO other >%1\n:END\n";
    return crlf(b);
}

std::string dosbox_conf(const fs::path& root, const std::string& cpu = "386", const std::vector<std::string>& mounts = {})
{
    std::string more;
    for (const std::string& m : mounts)
        more += m + "\n";
    return "[sdl]\nfullscreen=false\noutput=surface\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
           "[cpu]\ncore=normal\ncputype=" + cpu + "\ncycles=fixed 20000\n"
           "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n[joystick]\njoysticktype=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\n[dos]\nxms=false\nems=false\numb=false\n"
           "[autoexec]\nmount c \"" + root.string() + "\"\n" + more + "c:\ncall RUN.BAT\nexit\n";
}

struct linux_run {
    int code;
    std::string out;
};

// The Linux build in the folder, with no terminal: standard input and error
// on /dev/null, standard output onto a file.
linux_run run_linux(const std::string& bin, const fs::path& folder, const std::vector<std::string>& args,
                    bool as_nobody)
{
    fs::path out = folder / ".linux-out";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int in = open("/dev/null", O_RDWR);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(in, 0);
        dup2(o, 1);
        dup2(in, 2);   // the reason line, which DOS writes to the screen
        close(in);
        close(o);
        if (as_nobody) {
            struct passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(125);
        }
        std::vector<std::string> words = {bin};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    linux_run r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out)};
    fs::remove(out);
    return r;
}

// Runs a tool with no terminal, its words and output added to log; whether
// it exited with 0.
bool run_tool(const std::vector<std::string>& words, std::string& log)
{
    fs::path out = fs::temp_directory_path() / ("memroll-tool-" + std::to_string(getpid()));
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(o, 2);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    for (const std::string& w : words)
        log += w + " ";
    log += "\n" + read_file(out);
    fs::remove(out);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FAT image drive, D:, for a session: a floppy image made by mkfs.fat, of
// 1.44 MB or, full to its last cluster, of 360 KB, which the autoexec mounts
// with IMGMOUNT (and again as E: where `twice`). The case folders are made on
// the host as for C:, moved into the image by mcopy before DOSBox starts and
// taken out again after it ends, so that the results are read as for any
// other session; then fsck.fat checks the file system. D:\FAT.TAG tells the
// batch file that D: is the image; C:\MOUNTED tells the host that it was
// mounted.
struct fat_image {
    fs::path file;
    int kilobytes = 1440;
    bool full = false, twice = false;
    std::string log, fsck;
    bool made = false, mounted = false;
    int fsck_status = -1;

    std::vector<std::string> mounts() const
    {
        std::vector<std::string> m = {"imgmount d \"" + file.string() + "\" -t floppy"};
        if (twice)
            m.push_back("imgmount e \"" + file.string() + "\" -t floppy");
        return m;
    }
    static std::string batch_start()
    {
        return "IF NOT EXIST D:\\FAT.TAG GOTO NOIMAGE\nECHO mounted >C:\\MOUNTED\nD:\n";
    }
    static std::string batch_end() { return "C:\n:NOIMAGE\n"; }

    // mkfs.fat and fsck.fat are in /usr/sbin, which a user's PATH may not hold.
    static std::string sbin(const std::string& tool)
    {
        return fs::exists("/usr/sbin/" + tool) ? "/usr/sbin/" + tool : tool;
    }

    void fill(const fs::path& root, const std::vector<dos_case*>& cases)
    {
        fs::remove(file);
        fs::remove(root / "MOUNTED");
        write_file(root / "FAT.TAG", "");
        made = run_tool({sbin("mkfs.fat"), "-C", file.string(), std::to_string(kilobytes)}, log) &&
               run_tool({"mcopy", "-i", file.string(), (root / "FAT.TAG").string(), "::"}, log);
        for (const dos_case* c : cases) {
            // -m: each file keeps its time.
            made = made && run_tool({"mcopy", "-s", "-m", "-i", file.string(), (root / c->folder).string(), "::"}, log);
            for (const auto& [name, mode] : c->modes)
                if ((mode & 0222) == 0)
                    made = made && run_tool({"mattrib", "-i", file.string(), "+r", "::/" + c->folder + "/" + name}, log);
            for (const auto& [name, flags] : c->flags) {
                std::vector<std::string> words = {"mattrib", "-i", file.string()};
                std::istringstream each(flags);
                for (std::string flag; each >> flag;)
                    words.push_back(flag);
                words.push_back("::/" + c->folder + "/" + name);
                made = made && run_tool(words, log);
            }
            fs::remove_all(root / c->folder);
            fs::create_directory(root / c->folder);
            chmod((root / c->folder).c_str(), 0777);
        }
        if (full) {
            // A file as large as the room left takes the last free cluster.
            std::string free_log;
            run_tool({"mdir", "-i", file.string(), "::"}, free_log);
            std::size_t at = free_log.rfind(" bytes free");
            std::string digits;
            for (std::size_t i = free_log.rfind('\n', at) + 1; i < at; ++i)
                if (free_log[i] >= '0' && free_log[i] <= '9')
                    digits += free_log[i];
            write_file(root / "FILL", std::string(digits.empty() ? 0 : std::stoul(digits), 'f'));
            made = made && !digits.empty() && run_tool({"mcopy", "-i", file.string(), (root / "FILL").string(), "::"}, log);
            fs::remove(root / "FILL");
        }
    }

    void take_out(const fs::path& root, std::vector<dos_case*>& cases)
    {
        mounted = fs::exists(root / "MOUNTED");
        if (!made || !mounted)
            return;
        for (dos_case* c : cases) {
            run_tool({"mcopy", "-s", "-n", "-i", file.string(), "::" + c->folder, root.string()}, log);
            for (const auto& [name, flags] : c->flags) {
                std::string line;
                run_tool({"mattrib", "-i", file.string(), "::/" + c->folder + "/" + name}, line);
                c->flags_after[name] = line.substr(line.find('\n') + 1);
            }
        }
        fsck.clear();
        fsck_status = run_tool({sbin("fsck.fat"), "-n", file.string()}, fsck) ? 0 : 1;
    }
};

// Whether a case has a file that nobody may write, which only a twin run
// as nobody refuses when this runs as root.
bool has_read_only_file(const dos_case& c)
{
    for (const auto& [name, mode] : c.modes)
        if ((mode & 0222) == 0)
            return true;
    return false;
}

// The case's own folder in its words: C0XX stands for it.
std::string in_own_folder(std::string text, const std::string& folder)
{
    for (std::size_t at = text.find("C0XX"); at != std::string::npos; at = text.find("C0XX"))
        text.replace(at, 4, folder);
    return text;
}

// One DOSBox session over a set of cases, each in its own folder under
// root, with the Linux twins in twins/; in the folders of a FAT image drive
// when image names one. mounts are autoexec lines after C:'s.
struct session {
    fs::path root;
    std::string cpu = "386";
    std::vector<std::string> mounts;
    std::string log;
    bool timed_out = false, died = false;
    int status = 0;   // the emulator's exit status
    bool dosbox_x = false;
    double seconds = 0;
    fat_image* image = nullptr;
    int reruns = 0;

    void run(std::vector<dos_case*>& cases, const session_paths& paths, bool as_nobody, int limit_seconds)
    {
        fs::create_directories(root / "twins");
        for (const fs::path& p : {root, root / "twins"})
            chmod(p.c_str(), 0777);
        fs::copy_file(paths.exe, root / "MEMROLL.EXE", fs::copy_options::overwrite_existing);
        fs::copy_file(paths.watch, root / "WATCH.EXE", fs::copy_options::overwrite_existing);
        // nobody may not reach the build tree (a checkout under /root, or in a
        // folder of mode 700): the Linux twins run a copy of the Linux build.
        fs::path linux_bin = root / "memroll-linux";
        fs::copy_file(paths.linux_bin, linux_bin, fs::copy_options::overwrite_existing);
        chmod(linux_bin.c_str(), 0755);
        write_file(root / "CODE.BAT", code_bat());
        std::string bat = "@ECHO OFF\n";
        if (image != nullptr) {
            bat += image->batch_start();
            for (const std::string& m : image->mounts())
                mounts.push_back(m);
        }
        int n = 0;
        for (dos_case* c : cases) {
            char name[16];
            std::snprintf(name, sizeof name, "C%03d", ++n);
            c->folder = name;
            for (const fs::path& dir : {root / name, root / "twins" / name}) {
                fs::create_directories(dir);
                chmod(dir.c_str(), 0777);
                for (const auto& [file, bytes] : c->files) {
                    auto mode = c->modes.find(file);
                    write_file(dir / file, bytes, mode == c->modes.end() ? 0666 : mode->second);
                }
                for (const auto& [file, when] : c->times) {
                    struct timespec both[2] = {{when, 0}, {when, 0}};
                    utimensat(AT_FDCWD, (dir / file).c_str(), both, 0);
                }
                for (const host_link& l : c->links)
                    if (l.symbolic)
                        fs::create_symlink(l.target, dir / l.name);
                    else
                        fs::create_hard_link(dir / l.target, dir / l.name);
            }
            if (!c->own_drive.empty())
                mounts.push_back("mount " + c->own_drive + " \"" + (root / name).string() + "\"");
            for (std::string& a : c->args)
                a = in_own_folder(a, c->folder);
            std::string line;
            for (const std::string& a : c->args)
                line += " " + (a.empty() || a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
            bat += "CD \\" + c->folder + "\n" + in_own_folder(c->before, c->folder);
            // Standard output into C:, not a FAT image: COMMAND.COM's > would
            // leak clusters there each night, and write into its root folder
            // on a full one.
            std::string out = " >C:\\" + c->folder + "\\OUT";
            for (int night = 0; night < c->nights; ++night) {
                if (c->watch.empty())
                    bat += "C:\\MEMROLL.EXE" + line + out + " <NUL\n";
                else
                    bat += "C:\\WATCH.EXE REC " + c->watch + " C:\\MEMROLL.EXE" + line + (c->watch_out ? out : "") + "\n";
            }
            bat += "CALL C:\\CODE.BAT C:\\" + c->folder + "\\CODE\n";
        }
        bat += "CD \\\n";
        if (image != nullptr) {
            bat += image->batch_end();
            image->fill(root, cases);
        }
        write_file(root / "RUN.BAT", crlf(bat));
        emulate(paths, as_nobody, limit_seconds);
        if (image != nullptr)
            image->take_out(root, cases);

        bool root_user = geteuid() == 0;
        for (dos_case* c : cases) {
            fs::path dir = root / c->folder;
            std::string code = read_file(dir / "CODE");
            c->code = code.empty() ? -2 : code.rfind("other", 0) == 0 ? -3 : std::atoi(code.c_str());
            c->out = read_file(dir / "OUT");
            if (!c->watch.empty())
                c->rec = read_record(dir / "REC");
            for (const char* made : {"CODE", "OUT", "REC"})
                fs::remove(dir / made);
            if (c->linux_twin) {
                std::vector<std::string> args = c->linux_args.empty() ? c->args : c->linux_args;
                for (std::string& a : args)
                    if (a == "NUL")
                        a = "/dev/null";
                linux_run l = run_linux(linux_bin.string(), root / "twins" / c->folder, args,
                                        as_nobody || (root_user && has_read_only_file(*c)));
                c->linux_code = l.code;
                c->linux_out = l.out;
            }
        }
    }

    ::testing::AssertionResult ended() const
    {
        if (timed_out)
            return ::testing::AssertionFailure() << "the emulator did not end in time:\n" << log;
        if (died)
            return ::testing::AssertionFailure() << "DOSBox-X died in each of " << dosbox_x_tries << " tries:\n" << log;
        if (dosbox_x && status != 0)   // (DOSBox's own is not looked at)
            return ::testing::AssertionFailure() << "tools/dosbox-x/dosbox-x ended with status " << status << ":\n" << log;
        return ::testing::AssertionSuccess();
    }

    // The emulator over root's dosbox.conf, with a time limit; under
    // DOSBox-X once more, and said so, each time it died in its trap (the
    // folder is then as it was before the session).
    void emulate(const session_paths& paths, bool as_nobody, int limit_seconds)
    {
        write_file(root / "dosbox.conf", dosbox_conf(root, cpu, mounts));
        dosbox_x = paths.dosbox_x();
        auto start = std::chrono::steady_clock::now();
        for (int tries = 1;; ++tries) {
            pid_t pid = fork();
            if (pid == 0) {
                int o = open((root / "dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                int in = open("/dev/null", O_RDONLY);
                dup2(in, 0);
                dup2(o, 1);
                dup2(o, 2);
                setsid();
                if (as_nobody) {
                    struct passwd* nobody = getpwnam("nobody");
                    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                        setuid(nobody->pw_uid) != 0)
                        _exit(125);
                }
                setenv("HOME", root.c_str(), 1);
                setenv("SDL_VIDEODRIVER", "dummy", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                std::string limit = std::to_string(limit_seconds);
                std::string conf = (root / "dosbox.conf").string();
                execlp("timeout", "timeout", "-k", "5", limit.c_str(), paths.dosbox.c_str(), "-conf", conf.c_str(),
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            int wait_status = 0;
            waitpid(pid, &wait_status, 0);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
            timed_out = status == 124 || status == 137;
            log = read_file(root / "dosbox.log");
            died = dosbox_x && status == 3 && log.find("DOSBox-X died: " + dosbox_x_trap) != std::string::npos;
            if (!died || tries == dosbox_x_tries)
                break;
            ++reruns;
            std::cout << "DOSBox-X died as a program ended (" << dosbox_x_trap << "), cputype="
                      << cpu << ": the session runs again, try " << tries + 1 << " of " << dosbox_x_tries << std::endl;
        }
    }
};

// ---------------------------------------------------------------------------
// Every case of the suite, made once, run in two sessions.

struct all_cases {
    std::vector<dos_case> bytes, failures, spellings, devices, read_only, screens;
    // Other routes to an input than its spellings: drives, mounts, links, and
    // old bulletins alike an input or not quite.
    std::vector<dos_case> routes, hard_links, copies;
    // On a FAT image drive, and on a full one.
    std::vector<dos_case> fat_spellings, fat_bytes, fat_routes, fat_copies, fat_read_only, fat_nights, full;
    session main_session, nobody_session, fat_session, full_session;
    fat_image image, full_image;
    bool nobody_ran = false;
    std::string skip_read_only, skip_hard_links;
};

dos_case batch(std::string what, std::map<std::string, std::string> files, std::vector<std::string> args)
{
    dos_case c;
    c.what = std::move(what);
    c.files = std::move(files);
    c.args = std::move(args);
    return c;
}

dos_case watched(std::string what, std::string options, std::map<std::string, std::string> files,
                 std::vector<std::string> args)
{
    dos_case c = batch(std::move(what), std::move(files), std::move(args));
    c.watch = std::move(options);
    c.linux_twin = false;
    return c;
}

// A USERS file long enough that the spinner is seen turning many times, and
// that a Ctrl-C given after it has turned twice comes well before the end:
// 18,000 records, three in four picked, some half a second at 20000 cycles.
std::string long_users()
{
    const std::string picked = user_record("Ada", 20, "000000");
    return repeat(picked + picked + picked + user_record("Other", 10, "000000"), 4500);
}

void make_cases(all_cases& a)
{
    std::mt19937 rng(20261222);
    const std::string sample = sample_users();

    // Bulletin and standard output.
    a.bytes.push_back(batch("the sample at level 20", {{"USERS", sample}}, {"USERS", "BULL", "20"}));
    a.bytes.push_back(batch("the sample at level 110", {{"USERS", sample}}, {"USERS", "BULL", "110"}));
    a.bytes.push_back(batch("no record at all", {{"USERS", ""}}, {"USERS", "BULL", "20"}));
    a.bytes.push_back(batch("799 bytes: one whole record", {{"USERS", sample.substr(0, 799)}}, {"USERS", "BULL", "20"}));
    a.bytes.push_back(batch("an old bulletin is replaced", {{"USERS", sample}, {"BULL", std::string(9000, 'x')}},
                            {"USERS", "BULL", "20"}));
    dos_case dotted = batch("an old bulletin named with a trailing dot is replaced",
                            {{"USERS", sample}, {"BULL", std::string(9000, 'x')}}, {"USERS", "BULL.", "20"});
    dotted.linux_args = {"USERS", "BULL", "20"};
    a.bytes.push_back(dotted);
    for (const char* level : {"12abc", " +7", "65556", "-5", "300"})
        a.bytes.push_back(batch(std::string("level \"") + level + "\"",
                                {{"USERS", users_of({user_record("Twelve", 12, "000000"),
                                                     user_record("Seven", 7, "000000"),
                                                     user_record("Twenty", 20, "000000")})}},
                                {"USERS", "BULL", level}));
    for (int i = 0; i < 6; ++i) {
        int records = i == 0 ? 2000 : 40 + static_cast<int>(rng() % 300);
        std::string users = random_users(rng, records);
        std::string n = std::to_string(records);
        a.bytes.push_back(batch("random, " + n + " records", {{"USERS", users}}, {"USERS", "BULL", "20"}));
        if (i < 3) {
            std::string title = random_bytes(rng, i == 0 ? 10000 : rng() % 300);
            std::string caption = random_bytes(rng, i == 1 ? 9000 : rng() % 300);
            a.bytes.push_back(batch("random, " + n + " records, a title", {{"USERS", users}, {"TITLE", title}},
                                    {"USERS", "BULL", "20", "TITLE"}));
            a.bytes.push_back(batch("random, " + n + " records, title and caption",
                                    {{"USERS", users}, {"TITLE", title}, {"CAPTION", caption}},
                                    {"USERS", "BULL", "20", "TITLE", "CAPTION", "SIXTH"}));
        }
    }

    // Exit codes and messages.
    const std::map<std::string, std::string> with_sample = {{"USERS", sample}, {"BULL", "old bulletin"},
                                                            {"TITLE", "T\n"}};
    a.failures.push_back(batch("no arguments: the help screen", with_sample, {}));
    a.failures.push_back(batch("two arguments: the help screen", with_sample, {"USERS", "BULL"}));
    a.failures.push_back(batch("no USERS file", with_sample, {"NOSUCH", "BULL", "20"}));
    dos_case no_folder = batch("a bulletin in a folder that is not there", with_sample, {"USERS", "NOSUCH\\BULL", "20"});
    no_folder.linux_args = {"USERS", "NOSUCH/BULL", "20"};
    a.failures.push_back(no_folder);
    for (const char* level : {"0", "abc", "65536"})
        a.failures.push_back(batch(std::string("level ") + level, with_sample, {"USERS", "BULL", level}));
    a.failures.push_back(batch("no title file", with_sample, {"USERS", "BULL", "20", "NOSUCH"}));
    a.failures.push_back(batch("an empty title argument", with_sample, {"USERS", "BULL", "20", "", "NOSUCH"}));
    a.failures.push_back(batch("no caption file", with_sample, {"USERS", "BULL", "20", "TITLE", "NOSUCH"}));
    // The version and the usage, asked for alone; DOS's own switch /? is --help.
    a.failures.push_back(batch("--version", with_sample, {"--version"}));
    a.failures.push_back(batch("--help", with_sample, {"--help"}));
    dos_case slash = batch("/?", with_sample, {"/?"});
    slash.linux_args = {"--help"};
    a.failures.push_back(slash);

    // The same file by another spelling: refused, nothing changed. The
    // Linux twin is told the same file by its own spelling.
    std::map<std::string, std::string> inputs = {
        {"USERS", sample}, {"TITLE", "T\n"}, {"CAPTION", "C\n"}, {"LONGNAME.TXT", "L\n"}};
    struct spelling {
        std::vector<std::string> dos, linux;
    };
    const std::vector<spelling> spellings = {
        {{"USERS", "USERS", "20"}, {}},
        {{"USERS", "users", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", ".\\USERS", "20"}, {"USERS", "./USERS", "20"}},
        {{"USERS", "C:USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "..\\C0XX\\USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"users", "C:\\C0XX\\USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "TITLE", "20", "title"}, {"USERS", "TITLE", "20", "TITLE"}},
        {{"USERS", "CAPTION", "20", "TITLE", ".\\caption"}, {"USERS", "CAPTION", "20", "TITLE", "CAPTION"}},
        {{"USERS", "NEW", "20", "new"}, {"USERS", "NEW", "20", "NEW"}},
        // What opening a name drops and TRUENAME keeps: a trailing dot, on
        // the file, on a folder, after a drive, through .. and the root.
        {{"USERS", "USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", ".\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "C:USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "C:\\C0XX\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "..\\C0XX\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "\\C0XX\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "C:\\C0XX\\..\\C0XX\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "..\\C0XX.\\USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "C:\\C0XX.\\USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "USERS.\\", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "C:/C0XX/USERS.", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS.", "USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "TITLE.", "20", "TITLE"}, {"USERS", "TITLE", "20", "TITLE"}},
        {{"USERS", "CAPTION.", "20", "TITLE", "CAPTION"}, {"USERS", "CAPTION", "20", "TITLE", "CAPTION"}},
        {{"USERS", "USERS..", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "...", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "...\\C0XX\\USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "LONGNAMEXY.TXTX", "20", "LONGNAME.TXT"}, {"USERS", "LONGNAME.TXT", "20", "LONGNAME.TXT"}},
        // A wildcard, which a FAT image drive opens as the first file it matches.
        {{"USERS", "US?RS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "*", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "TITLE", "20", "TITL?"}, {"USERS", "TITLE", "20", "TITLE"}},
    };
    for (const spelling& s : spellings) {
        dos_case c = batch("", inputs, s.dos);
        c.linux_args = s.linux;
        for (const std::string& w : s.dos)
            c.what += (c.what.empty() ? "" : " ") + w;
        a.spellings.push_back(c);
    }

    // On a FAT image drive, D:, whose DOSBox drive looks names up on its own:
    // the same spellings, the USERS file opened through a wildcard, and a
    // few bulletins, among them an old one longer than the new.
    for (dos_case c : a.spellings) {
        c.what = "D:";
        for (std::string& w : c.args) {
            if (w.rfind("C:", 0) == 0)
                w[0] = 'D';
            c.what += " " + w;
        }
        a.fat_spellings.push_back(c);
    }
    // A last part of dots only, which that drive has taken for the USERS file
    // of the folder, and made a nameless entry of its root folder of.
    dos_case dots = batch("D: USERS ... 20, the USERS file alone in its folder", {{"USERS", sample}},
                          {"USERS", "...", "20"});
    dots.linux_args = {"USERS", "USERS", "20"};
    a.fat_spellings.push_back(dots);
    dos_case wildcard_users = batch("D: US?RS USERS 20", inputs, {"US?RS", "USERS", "20"});
    wildcard_users.linux_args = {"USERS", "USERS", "20"};
    a.fat_spellings.push_back(wildcard_users);
    for (const dos_case& c : a.bytes)
        if (c.what == "the sample at level 20" || c.what.rfind("an old bulletin", 0) == 0)
            a.fat_bytes.push_back(c);

    // An input reached by another drive letter of its folder (D: is C:'s
    // folder), a drive mounted on its own folder, SUBST (a new mount in
    // these emulators) and a host's links: no spelling shows these.
    const std::map<std::string, std::string> routed = {{"USERS", sample}, {"T", "T\n"}, {"CAP", "C\n"}};
    const std::vector<spelling> other_drive = {
        {{"C:\\C0XX\\USERS", "D:\\C0XX\\USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"D:\\C0XX\\USERS", "USERS", "20"}, {"USERS", "USERS", "20"}},
        {{"USERS", "D:\\C0XX\\T", "20", "T", "CAP"}, {"USERS", "T", "20", "T", "CAP"}},
        {{"USERS", "D:\\C0XX\\CAP", "20", "T", "CAP"}, {"USERS", "CAP", "20", "T", "CAP"}},
    };
    for (const spelling& s : other_drive) {
        dos_case c = batch("D: is C:'s folder:", routed, s.dos);
        c.linux_args = s.linux;
        for (const std::string& w : s.dos)
            c.what += " " + w;
        a.routes.push_back(c);
    }
    dos_case own = batch("E: is the case's folder: USERS E:\\USERS 20", routed, {"USERS", "E:\\USERS", "20"});
    own.own_drive = "e";
    own.linux_args = {"USERS", "USERS", "20"};
    a.routes.push_back(own);
    dos_case subst = batch("SUBST S: C:\\C0XX, then USERS S:\\USERS 20", routed, {"USERS", "S:\\USERS", "20"});
    subst.before = "SUBST S: C:\\C0XX >NUL\n";
    subst.linux_args = {"USERS", "USERS", "20"};
    a.routes.push_back(subst);
    dos_case symbolic = batch("ln -s USERS BULL, then USERS BULL 20", routed, {"USERS", "BULL", "20"});
    symbolic.links = {{"BULL", "USERS", true}};
    a.routes.push_back(symbolic);
    dos_case hard = batch("ln USERS BULL, then USERS BULL 20", routed, {"USERS", "BULL", "20"});
    hard.links = {{"BULL", "USERS", false}};
    a.hard_links.push_back(hard);

    // An old bulletin that DOS shows as an input (the same size, date and
    // time, first and last bytes) is taken for it and refused: so is a copy
    // made with its date. One that differs in any of these is replaced.
    constexpr std::time_t noon = 1767268800;   // 2026-01-01 12:00:00 UTC, an even second: FAT keeps it
    const std::string title = random_bytes(rng, 700), caption = random_bytes(rng, 600);
    const std::map<std::string, std::time_t> same_time = {
        {"USERS", noon}, {"BULL", noon}, {"T", noon}, {"CAP", noon}};
    struct copy {
        std::string what, bulletin;
        std::vector<std::string> args;
        bool refused;
        std::time_t bulletin_time;
    };
    std::string first_other = sample, last_other = sample;
    first_other.front() ^= 1;
    last_other.back() ^= 1;
    const std::vector<copy> copies = {
        {"a copy of the USERS file of its date", sample, {"USERS", "BULL", "20"}, true, noon},
        {"a copy of the title of its date", title, {"USERS", "BULL", "20", "T"}, true, noon},
        {"a copy of the caption of its date", caption, {"USERS", "BULL", "20", "T", "CAP"}, true, noon},
        {"a copy of the USERS file two seconds older", sample, {"USERS", "BULL", "20"}, false, noon - 2},
        {"the USERS file but its first byte, of its date", first_other, {"USERS", "BULL", "20"}, false, noon},
        {"the USERS file but its last byte, of its date", last_other, {"USERS", "BULL", "20"}, false, noon},
        {"the USERS file and a byte more, of its date", sample + "x", {"USERS", "BULL", "20"}, false, noon},
    };
    for (const copy& k : copies) {
        dos_case c = batch("old bulletin " + k.what, {{"USERS", sample}, {"T", title}, {"CAP", caption}, {"BULL", k.bulletin}},
                           k.args);
        c.times = same_time;
        c.times["BULL"] = k.bulletin_time;
        c.linux_twin = !k.refused;
        a.copies.push_back(c);
    }

    // On the FAT image drive: the image mounted twice, as D: and E:, the same
    // old bulletins, and three nights over one that is hidden and system.
    for (dos_case c : a.routes)
        if (c.what.rfind("D:", 0) == 0) {
            c.what = "E: is D:'s image:";
            for (std::string& w : c.args) {
                if (w.rfind("C:", 0) == 0)
                    w[0] = 'D';
                else if (w.rfind("D:", 0) == 0)
                    w[0] = 'E';
                c.what += " " + w;
            }
            a.fat_routes.push_back(c);
        }
    a.fat_copies = a.copies;
    dos_case nights = batch("three nights over an old hidden system bulletin",
                            {{"USERS", sample}, {"BULL", std::string(9000, 'x')}}, {"USERS", "BULL", "20"});
    nights.flags["BULL"] = "+h +s";
    nights.nights = 3;
    a.fat_nights.push_back(nights);
    // A drive with no free cluster: nothing is written, an old bulletin is kept.
    a.full.push_back(batch("a new bulletin on a full drive", {{"USERS", sample}}, {"USERS", "BULL", "20"}));
    a.full.push_back(batch("an old empty bulletin on a full drive", {{"USERS", sample}, {"BULL", ""}}, {"USERS", "BULL", "20"}));
    for (dos_case& c : a.full)
        c.linux_twin = false;

    // Devices: refused as title, caption and USERS file; NUL as the bulletin works.
    for (const char* device : {"CON", "NUL"}) {
        a.devices.push_back(batch(std::string(device) + " as the title", inputs, {"USERS", "BULL", "20", device}));
        a.devices.push_back(
            batch(std::string(device) + " as the caption", inputs, {"USERS", "BULL", "20", "TITLE", device}));
        a.devices.push_back(batch(std::string(device) + " as the USERS file", inputs, {device, "BULL", "20"}));
    }
    a.devices.push_back(batch("NUL as the bulletin", inputs, {"USERS", "NUL", "20"}));
    a.devices.push_back(batch("NUL as the bulletin, with title and caption", inputs,
                              {"USERS", "NUL", "20", "TITLE", "CAPTION"}));

    // Read-only files.
    dos_case ro = batch("a read-only title", {{"USERS", sample}, {"TITLE", "T\n"}}, {"USERS", "BULL", "20", "TITLE"});
    ro.modes["TITLE"] = 0444;
    a.read_only.push_back(ro);
    ro = batch("a read-only caption", {{"USERS", sample}, {"TITLE", "T\n"}, {"CAPTION", "C\n"}},
               {"USERS", "BULL", "20", "TITLE", "CAPTION"});
    ro.modes["CAPTION"] = 0444;
    a.read_only.push_back(ro);
    ro = batch("a read-only bulletin", {{"USERS", sample}, {"BULL", "old bulletin"}}, {"USERS", "BULL", "20"});
    ro.modes["BULL"] = 0444;
    a.read_only.push_back(ro);
    a.fat_read_only = a.read_only;

    // The screen.
    const std::map<std::string, std::string> long_run = {{"USERS", long_users()}};
    a.screens.push_back(watched("a long run, cursor at column 1 of row 25", "/P /C0125", long_run, {"USERS", "BULL", "20"}));
    a.screens.push_back(watched("a short run", "/P /C3713", {{"USERS", sample}}, {"USERS", "BULL", "20"}));
    a.screens.push_back(watched("no record", "/P /C3713", {{"USERS", ""}}, {"USERS", "BULL", "20"}));
    a.screens.push_back(watched("the help screen, Enter", "/P /C3713 /K1C0D", {}, {}));
    a.screens.push_back(watched("the help screen, Ctrl-C", "/P /C3713 /K2E03", {}, {"USERS"}));
    a.screens.push_back(watched("the help screen, F1 typed ahead", "/P /C3713 /T3B00 /T1E61 /T3062", {}, {}));
    // A key for the help screen, should it come up: --version, --help and /? must not wait for one.
    for (const char* word : {"--version", "--help", "/?"})
        a.screens.push_back(watched(std::string(word) + " on the screen", "/P /C0101 /K1C0D", {}, {word}));
    a.screens.push_back(watched("Ctrl-Break during a run", "/P /C3713 /B", long_run, {"USERS", "BULL", "20"}));
    a.screens.push_back(watched("Ctrl-C during a run", "/P /C3713 /I", long_run, {"USERS", "BULL", "20"}));
    dos_case redirected = watched("Ctrl-C, standard output redirected", "/P /C3713 /J", long_run, {"USERS", "BULL", "20"});
    redirected.watch_out = true;
    a.screens.push_back(redirected);
    a.screens.push_back(watched("Ctrl-C typed ahead, an old bulletin", "/P /C3713 /T2E03",
                                {{"USERS", sample}, {"BULL", "old bulletin\r\n"}}, {"USERS", "BULL", "20"}));
    for (const char* closed : {"/X1", "/X0 /X1 /X2"}) {
        dos_case c = watched(std::string("handles closed: ") + closed, std::string("/P /C3713 ") + closed,
                             {{"USERS", sample}}, {"USERS", "BULL", "20"});
        c.linux_twin = true;
        a.screens.push_back(c);
    }
    a.screens.push_back(watched("exit 1", "/P /C0510", {}, {"NOSUCH", "BULL", "20"}));
    a.screens.push_back(watched("exit 2", "/P /C0510", {{"USERS", sample}}, {"USERS", "USERS", "20"}));
    a.screens.push_back(watched("exit 3", "/P /C0510", {{"USERS", sample}}, {"USERS", "BULL", "0"}));
    a.screens.push_back(watched("exit 4", "/P /C0510", {{"USERS", sample}}, {"USERS", "BULL", "20", "NOSUCH"}));
    a.screens.push_back(watched("exit 5", "/P /C0510", {{"USERS", sample}, {"TITLE", "T\n"}},
                                {"USERS", "BULL", "20", "TITLE", "NOSUCH"}));
    a.screens.push_back(watched("exit 5, no record", "/P /C0510", {{"USERS", ""}, {"TITLE", "T\n"}},
                                {"USERS", "BULL", "20", "TITLE", "NOSUCH"}));
}

// The cases of the groups, in order.
std::vector<dos_case*> of_groups(std::initializer_list<std::vector<dos_case>*> groups)
{
    std::vector<dos_case*> all;
    for (std::vector<dos_case>* group : groups)
        for (dos_case& c : *group)
            all.push_back(&c);
    return all;
}

all_cases& cases()
{
    static all_cases a;
    static bool made = false;
    if (made)
        return a;
    made = true;
    session_paths paths;
    if (paths.exe.empty() || paths.watch.empty())
        return a;
    make_cases(a);

    std::string tmpl = (fs::temp_directory_path() / "memroll-dos-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return a;
    chmod(tmpl.c_str(), 0777);
    fs::path base = tmpl;
    bool root = geteuid() == 0;
    if (root && getpwnam("nobody") == nullptr)
        a.skip_read_only = "running as root with no user nobody, so read-only files cannot be shown to fail";
    if (paths.dosbox_x())
        a.skip_hard_links = "DOSBox-X's C: is a copy in the emulator's memory (emscripten's MEMFS), which has no hard "
                            "links: there the link would be a copy of its own";

    std::vector<dos_case*> main_cases = of_groups({&a.bytes, &a.failures, &a.spellings, &a.devices, &a.screens,
                                                   &a.routes, &a.copies});
    if (a.skip_hard_links.empty())
        for (dos_case& c : a.hard_links)
            main_cases.push_back(&c);
    a.main_session.root = base / "main";
    a.main_session.mounts = {"mount d \"" + a.main_session.root.string() + "\""};
    a.main_session.run(main_cases, paths, false, 240);

    std::vector<dos_case*> fat_cases = of_groups({&a.fat_spellings, &a.fat_bytes, &a.fat_routes, &a.fat_copies,
                                                  &a.fat_nights});
    if (a.skip_read_only.empty())
        for (dos_case& c : a.fat_read_only)
            fat_cases.push_back(&c);
    a.fat_session.root = base / "fat";
    a.image.file = a.fat_session.root / "FAT.IMG";
    a.image.twice = true;
    a.fat_session.image = &a.image;
    a.fat_session.run(fat_cases, paths, false, 120);

    std::vector<dos_case*> full_cases = of_groups({&a.full});
    a.full_session.root = base / "full";
    a.full_image.file = a.full_session.root / "FULL.IMG";
    a.full_image.kilobytes = 360;
    a.full_image.full = true;
    a.full_session.image = &a.full_image;
    a.full_session.run(full_cases, paths, false, 60);

    // DOSBox refuses a write only where the host does, so its read-only
    // session runs as nobody; DOSBox-X's copy of the folder carries the mode.
    if (a.skip_read_only.empty()) {
        std::vector<dos_case*> ro = of_groups({&a.read_only});
        a.nobody_session.root = base / "nobody";
        a.nobody_session.run(ro, paths, root && !paths.dosbox_x(), 60);
        a.nobody_ran = true;
    }
    std::cout << paths.emulator() << ": " << main_cases.size() << " runs in " << a.main_session.seconds << " s";
    if (a.main_session.reruns > 0)
        std::cout << " (" << a.main_session.reruns + 1 << " tries)";
    std::cout << ", " << fat_cases.size() << " on a FAT image in " << a.fat_session.seconds << " s, "
              << full_cases.size() << " on a full one in " << a.full_session.seconds << " s";
    if (a.nobody_ran)
        std::cout << ", " << a.read_only.size() << " read-only runs" << (root && !paths.dosbox_x() ? " as nobody" : "")
                  << " in " << a.nobody_session.seconds << " s";
    std::cout << " (kept in " << base << " if a test fails)\n";
    return a;
}

// Removes the sessions' folders once the last test has passed.
class remove_sessions : public ::testing::Environment {
    void TearDown() override
    {
        if (!::testing::UnitTest::GetInstance()->Failed() && !cases().main_session.root.empty())
            fs::remove_all(cases().main_session.root.parent_path());
    }
};
::testing::Environment* const sessions_removed = ::testing::AddGlobalTestEnvironment(new remove_sessions);

class Dos : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cases(); }
    void SetUp() override
    {
        session_paths paths;
        if (paths.exe.empty() || paths.watch.empty())
            GTEST_SKIP() << "MEMROLL_DOS_BIN and MEMROLL_DOS_WATCH name no DOS build (make cross-dos sets them)";
        ASSERT_TRUE(cases().main_session.ended());
    }
};

// The DOS run left what the Linux run left: exit code, standard output, and
// every file of the folder.
void expect_as_linux(const dos_case& c, const fs::path& root)
{
    EXPECT_EQ(c.linux_code, c.code) << c.what << " (exit code; -2: none came back)";
    EXPECT_BYTES(c.linux_out, c.out) << c.what << ": standard output";
    fs::path dos_dir = root / c.folder, linux_dir = root / "twins" / c.folder;
    for (const auto& e : fs::directory_iterator(linux_dir)) {
        std::string name = e.path().filename().string();
        ASSERT_TRUE(fs::exists(dos_dir / name)) << c.what << ": no " << name << " after the DOS run";
        EXPECT_BYTES(read_file(e.path()), read_file(dos_dir / name)) << c.what << ": " << name;
    }
    for (const auto& e : fs::directory_iterator(dos_dir))
        EXPECT_TRUE(fs::exists(linux_dir / e.path().filename()))
            << c.what << ": the DOS run left " << e.path().filename() << ", the Linux run did not";
}

TEST_F(Dos, BulletinAndStandardOutputAreTheLinuxBuilds)
{
    for (const dos_case& c : cases().bytes)
        expect_as_linux(c, cases().main_session.root);
}

TEST_F(Dos, ExitCodesAndMessagesAreTheLinuxBuilds)
{
    for (const dos_case& c : cases().failures)
        expect_as_linux(c, cases().main_session.root);
}

TEST_F(Dos, AnInputNamedAsTheBulletinByAnySpellingIsRefusedAndKept)
{
    for (const dos_case& c : cases().spellings) {
        EXPECT_EQ(2, c.code) << c.what;
        expect_as_linux(c, cases().main_session.root);
    }
}

TEST_F(Dos, AnInputReachedByAnotherDriveMountOrLinkIsRefusedAndKept)
{
    for (const dos_case& c : cases().routes) {
        EXPECT_EQ(2, c.code) << c.what;
        expect_as_linux(c, cases().main_session.root);
    }
}

TEST_F(Dos, AnInputReachedByAHardLinkIsRefusedAndKept)
{
    if (!cases().skip_hard_links.empty())
        GTEST_SKIP() << cases().skip_hard_links;
    for (const dos_case& c : cases().hard_links) {
        EXPECT_EQ(2, c.code) << c.what;
        expect_as_linux(c, cases().main_session.root);
    }
}

// A refused run left every file as it was put in, and said so.
void expect_refused_and_kept(const dos_case& c, const fs::path& root)
{
    EXPECT_EQ(2, c.code) << c.what;
    EXPECT_BYTES(crlf("Bulletin file can  not be created\n"), c.out) << c.what << ": standard output";
    fs::path dir = root / c.folder;
    for (const auto& [name, bytes] : c.files)
        EXPECT_BYTES(bytes, read_file(dir / name)) << c.what << ": " << name;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(1u, c.files.count(e.path().filename().string())) << c.what << ": the run left " << e.path().filename();
}

// Old bulletins alike an input are refused, the others replaced as on Linux.
void expect_copies(const std::vector<dos_case>& copies, const fs::path& root)
{
    for (const dos_case& c : copies)
        if (c.linux_twin)
            expect_as_linux(c, root);
        else
            expect_refused_and_kept(c, root);
}

TEST_F(Dos, AnOldBulletinThatLooksLikeAnInputIsRefusedAndOneThatDiffersIsReplaced)
{
    expect_copies(cases().copies, cases().main_session.root);
}

// Whether a FAT image session ran and left a clean file system; if the
// emulator mounted no image, why not.
::testing::AssertionResult fat_image_ran(const session& s, const fat_image& image, std::string& skip)
{
    if (!image.made)
        return ::testing::AssertionFailure() << "the FAT image was not made (dosfstools, mtools):\n" << image.log;
    if (!s.ended())
        return s.ended();
    if (!image.mounted)
        skip = "the emulator (" + session_paths().dosbox + ") mounted no FAT image: its IMGMOUNT failed or is "
               "missing, so the cases on a FAT image drive did not run";
    return ::testing::AssertionSuccess();
}

class DosFat : public Dos {
protected:
    void SetUp() override
    {
        Dos::SetUp();
        std::string skip;
        ASSERT_TRUE(fat_image_ran(cases().fat_session, cases().image, skip));
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    static const fs::path& root() { return cases().fat_session.root; }
};

TEST_F(DosFat, AnInputNamedAsTheBulletinByAnySpellingIsRefusedAndKept)
{
    for (const dos_case& c : cases().fat_spellings) {
        EXPECT_EQ(2, c.code) << c.what;
        expect_as_linux(c, root());
    }
}

TEST_F(DosFat, TheBulletinIsTheLinuxBuildsAndAnOldLongerOneIsCut)
{
    for (const dos_case& c : cases().fat_bytes)
        expect_as_linux(c, root());
}

TEST_F(DosFat, AnInputReachedBySecondMountOfTheImageIsRefusedAndKept)
{
    for (const dos_case& c : cases().fat_routes) {
        EXPECT_EQ(2, c.code) << c.what;
        expect_as_linux(c, root());
    }
}

TEST_F(DosFat, AnOldBulletinThatLooksLikeAnInputIsRefusedAndOneThatDiffersIsReplaced)
{
    expect_copies(cases().fat_copies, root());
}

TEST_F(DosFat, ReadOnlyFilesAreRefused)
{
    if (!cases().skip_read_only.empty())
        GTEST_SKIP() << cases().skip_read_only;
    const int codes[] = {4, 5, 2};
    for (std::size_t i = 0; i < cases().fat_read_only.size(); ++i) {
        const dos_case& c = cases().fat_read_only[i];
        EXPECT_EQ(codes[i], c.code) << c.what;
        expect_as_linux(c, root());
    }
}

TEST_F(DosFat, NightAfterNightAHiddenSystemBulletinStaysSo)
{
    for (const dos_case& c : cases().fat_nights) {
        expect_as_linux(c, root());
        for (const auto& [name, line] : c.flags_after) {
            std::string flags = line.substr(0, line.find("::"));
            EXPECT_NE(std::string::npos, flags.find('H')) << c.what << ": " << line;
            EXPECT_NE(std::string::npos, flags.find('S')) << c.what << ": " << line;
        }
    }
}

TEST_F(DosFat, TheFileSystemIsCleanAfterward)
{
    EXPECT_EQ(0, cases().image.fsck_status) << cases().image.fsck;
}

TEST_F(Dos, OnAFullFatImageDriveNothingIsWrittenAndTheFileSystemStaysClean)
{
    std::string skip;
    ASSERT_TRUE(fat_image_ran(cases().full_session, cases().full_image, skip));
    if (!skip.empty())
        GTEST_SKIP() << skip;
    for (const dos_case& c : cases().full)
        expect_refused_and_kept(c, cases().full_session.root);
    EXPECT_EQ(0, cases().full_image.fsck_status) << cases().full_image.fsck;
}

TEST_F(Dos, DevicesAreRefusedAsInputsAndNulTakesTheBulletin)
{
    for (const dos_case& c : cases().devices)
        expect_as_linux(c, cases().main_session.root);
}

TEST_F(Dos, ReadOnlyFilesAreRefused)
{
    if (!cases().nobody_ran)
        GTEST_SKIP() << cases().skip_read_only;
    ASSERT_TRUE(cases().nobody_session.ended());
    const int codes[] = {4, 5, 2};
    for (std::size_t i = 0; i < cases().read_only.size(); ++i) {
        const dos_case& c = cases().read_only[i];
        EXPECT_EQ(codes[i], c.code) << c.what;
        expect_as_linux(c, cases().nobody_session.root);
    }
}

// ---------------------------------------------------------------------------
// The screen.

const dos_case& screen_case(const std::string& what)
{
    for (const dos_case& c : cases().screens)
        if (c.what == what)
            return c;
    static dos_case none;
    ADD_FAILURE() << "no screen case " << what;
    return none;
}

// The run ended as asked and left the screen, cursor, video mode, page,
// vectors and keyboard as it found them (but for the keys given).
void expect_put_back(const dos_case& c, int code, const std::vector<unsigned>& keys_left = {})
{
    ASSERT_TRUE(c.rec.read) << c.what << ": no record from WATCH";
    ASSERT_GE(c.rec.frames.size(), 2u);
    EXPECT_EQ(code, c.rec.code) << c.what;
    EXPECT_EQ(0, c.rec.kind) << c.what << ": ended through 4Ch";
    EXPECT_TRUE(same_screen(c.rec.frames.front(), c.rec.frames.back())) << c.what << ": afterwards";
    EXPECT_EQ(std::vector<int>{}, c.rec.vectors_changed) << c.what << ": vectors left changed";
    EXPECT_EQ(keys_left, c.rec.keys_left) << c.what << ": keys left";
}

frame banner_screen(const frame& before)
{
    return typed(cleared(before), crlf(expected_banner()));
}

frame spinner_screen(const frame& before, char phase)
{
    frame f = banner_screen(before);
    f.cells[2 * (7 * screen_columns + 11)] = phase;
    f.column = 13;
    f.row = 8;
    return f;
}

TEST_F(Dos, ALongRunShowsTheBannerAndTheSpinnerAndPutsTheScreenBack)
{
    const dos_case& c = screen_case("a long run, cursor at column 1 of row 25");
    expect_put_back(c, 0);
    ASSERT_TRUE(c.rec.read);
    const frame& before = c.rec.frames.front();
    frame blank = cleared(before), banner = banner_screen(before);
    std::string phases_seen;
    for (std::size_t i = 1; i + 1 < c.rec.frames.size(); ++i) {
        const frame& f = c.rec.frames[i];
        char phase = static_cast<char>(f.ch(12, 8));
        if (std::string("|/-\\").find(phase) != std::string::npos && same_screen(spinner_screen(before, phase), f)) {
            if (phases_seen.empty() || phases_seen.back() != phase)
                phases_seen += phase;
            continue;
        }
        // Caught between two states (a clear, a restore under way): every
        // cell is one of what was there, a blank, the banner or a spinner.
        for (int cell = 0; cell < screen_columns * screen_rows; ++cell) {
            std::string now = f.cells.substr(2 * cell, 2);
            bool known = now == before.cells.substr(2 * cell, 2) || now == blank.cells.substr(2 * cell, 2) ||
                         now == banner.cells.substr(2 * cell, 2) ||
                         (cell == 7 * screen_columns + 11 && std::string("|/-\\").find(now[0]) != std::string::npos);
            ASSERT_TRUE(known) << "frame " << i << ": column " << cell % screen_columns + 1 << ", row "
                               << cell / screen_columns + 1 << " shows what no state of the run has";
        }
    }
    EXPECT_GE(phases_seen.size(), 3u) << "the spinner was seen as \"" << phases_seen << "\" only";
}

TEST_F(Dos, ShortRunsPutEveryByteAndTheCursorBack)
{
    expect_put_back(screen_case("a short run"), 0);
    expect_put_back(screen_case("no record"), 0);
}

TEST_F(Dos, HelpScreenTakesOneKeyFromTheBiosAndPutsTheScreenBack)
{
    const dos_case& enter = screen_case("the help screen, Enter");
    expect_put_back(enter, 99);
    ASSERT_TRUE(enter.rec.read);
    frame help = typed(cleared(enter.rec.frames.front()), crlf(expected_help()));
    bool shown = false;
    for (const frame& f : enter.rec.frames)
        shown = shown || same_screen(help, f);
    EXPECT_TRUE(shown) << "no frame shows the help screen with the cursor at column 11 of row 23";
    // Ctrl-C is a key there; an extended key is taken whole and what was
    // typed after it stays for COMMAND.COM.
    expect_put_back(screen_case("the help screen, Ctrl-C"), 99);
    expect_put_back(screen_case("the help screen, F1 typed ahead"), 99, {0x1E61, 0x3062});
}

TEST_F(Dos, VersionAndUsageAloneAreWrittenAtTheCursorWithNoKey)
{
    struct row {
        const char* what;
        std::string text;
    } rows[] = {
        {"--version on the screen", "memroll " MEMROLL_VERSION "\n"},
        {"--help on the screen", expected_usage()},
        {"/? on the screen", expected_usage()},
    };
    for (const row& r : rows) {
        const dos_case& c = screen_case(r.what);
        ASSERT_TRUE(c.rec.read) << r.what;
        EXPECT_EQ(0, c.rec.code) << r.what;
        EXPECT_EQ(0, c.rec.kind) << r.what << ": ended through 4Ch";
        EXPECT_EQ(std::vector<int>{}, c.rec.vectors_changed) << r.what << ": vectors left changed";
        // Nothing saved, cleared or put back: the text stands where the cursor was.
        EXPECT_TRUE(same_screen(typed(c.rec.frames.front(), crlf(r.text)), c.rec.frames.back())) << r.what;
    }
}

TEST_F(Dos, CtrlCAndCtrlBreakDuringARunPutTheScreenBack)
{
    for (const char* what : {"Ctrl-Break during a run", "Ctrl-C during a run"}) {
        const dos_case& c = screen_case(what);
        expect_put_back(c, 130);
        ASSERT_TRUE(c.rec.read);
        EXPECT_GE(c.rec.frames.size(), 3u) << what << ": no frame of the run before the break";
    }
}

TEST_F(Dos, CtrlCWithStandardOutputRedirectedWritesOutWhatItQueued)
{
    // The screen is still saved, cleared and put back; the file holds the
    // banner and the spinner's characters as far as the run came, written
    // out by the break.
    const dos_case& c = screen_case("Ctrl-C, standard output redirected");
    expect_put_back(c, 130);
    const std::string whole = crlf(expected_banner()) + expected_spinner(12000);
    EXPECT_GT(c.out.size(), crlf(expected_banner()).size()) << "no spinner character came out";
    EXPECT_LT(c.out.size(), whole.size()) << "the run was not stopped";
    EXPECT_BYTES(whole.substr(0, c.out.size()), c.out);
}

TEST_F(Dos, CtrlCTypedAheadLeavesAnOldBulletinAsItWas)
{
    // Seen before the old bulletin is emptied: the run ends there, with
    // nothing drawn and no file changed.
    const dos_case& c = screen_case("Ctrl-C typed ahead, an old bulletin");
    expect_put_back(c, 130);
    EXPECT_BYTES("old bulletin\r\n", read_file(cases().main_session.root / c.folder / "BULL"));
}

TEST_F(Dos, ClosedStandardHandlesStayOutOfTheBulletin)
{
    // Opened on NUL at the start, they cannot be the bulletin's handle: the
    // bulletin is the Linux build's, and the screen is put back.
    for (const char* what : {"handles closed: /X1", "handles closed: /X0 /X1 /X2"}) {
        const dos_case& c = screen_case(what);
        expect_put_back(c, 0);
        fs::path root = cases().main_session.root;
        EXPECT_BYTES(read_file(root / "twins" / c.folder / "BULL"), read_file(root / c.folder / "BULL")) << what;
    }
}

TEST_F(Dos, FailureMessagesLandWhereTheLinuxBuildsDo)
{
    struct row {
        const char* what;
        const char* message;
    } rows[] = {
        {"exit 1", "Users file does not exist"},
        {"exit 2", "Bulletin file can  not be created"},
        {"exit 3", "Must have a Security Level > 0"},
        {"exit 4", "Title file does not exist"},
        {"exit 5", "Caption file does not exist"},
        {"exit 5, no record", "Caption file does not exist"},
    };
    for (const row& r : rows) {
        const dos_case& c = screen_case(r.what);
        ASSERT_TRUE(c.rec.read) << r.what;
        EXPECT_EQ(r.what[5] - '0', c.rec.code) << r.what;
        EXPECT_EQ(std::vector<int>{}, c.rec.vectors_changed) << r.what;
        const frame& before = c.rec.frames.front();
        frame at;
        if (r.what[5] <= '3')
            at = before;   // at the cursor of the start: column 5, row 10
        else if (r.what[5] == '4')
            at = cleared(before);
        else if (std::string(r.what) == "exit 5")
            at = spinner_screen(before, '/');   // six records: the last in the second phase
        else
            at = banner_screen(before);
        EXPECT_TRUE(same_screen(typed(at, crlf(std::string(r.message) + "\n")), c.rec.frames.back())) << r.what;
    }
}

// ---------------------------------------------------------------------------
// The board's event: examples/MEMEVENT.BAT itself, run as a board runs it,
// each night in a C: of its own (C:\PCB\...), with a stand-in BOARD.BAT that
// records it was started, and edited only as its comments let a sysop edit
// it: the arguments of its MEMROLL line. Every night is a session of its own,
// all of them at once. On two nights the host acts while memroll writes the
// new bulletin: a caller's look at the bulletin, and a cut of the USERS file.

const std::string old_bulletin = "yesterday's bulletin\r\n";
const std::string new_bulletin = "MEMROLL.$$$";   // the event's name for the night's new bulletin

enum class mid_run { nothing, look, cut };

struct event_night {
    std::string what;
    std::string log_line;            // MEMROLL.LOG's first line; empty: a good night, no log
    enum { sample, none, long_run } users = sample;   // C:\PCB\MAIN\USERS
    std::string level_to;            // the MEMROLL line's " 20 <NUL" becomes this; empty: kept
    mid_run host = mid_run::nothing;
    bool left_new = false;           // a new bulletin left by a night cut short (a power cut)
    bool little_memory = false;      // LOADFIX leaves too little to load MEMROLL.EXE
    bool exe = true;                 // C:\PCB\BIN\MEMROLL.EXE is there
};

const std::vector<event_night>& event_nights()
{
    using u = event_night;
    const auto nothing = mid_run::nothing;
    // what | log's first line | USERS | the level edit | host mid-run | left new | little memory | exe
    static const std::vector<event_night> nights = {
        {"a good night, a caller looking while it runs", "", u::long_run, "", mid_run::look, false, false, true},
        {"no USERS file, after a night cut short", "memroll: exit code 1: the USERS file", u::none, "", nothing,
         true, false, true},
        {"level 0", "memroll: exit code 3: the security level", u::sample, " 0 <NUL", nothing, false, false, true},
        {"a title file that is not there", "memroll: exit code 4: the title file", u::sample,
         " 20 C:\\PCB\\GEN\\THANKS.TTL <NUL", nothing, false, false, true},
        {"the USERS file cut short while memroll reads it", "memroll: exit code 1: the USERS file", u::long_run, "",
         mid_run::cut, false, false, true},
        {"the MEMROLL line lost its level", "memroll: exit code 99: an argument is missing", u::sample, " <NUL",
         nothing, false, false, true},
        // LOADFIX holds 600 of DOSBox's at most 640 KB of conventional memory.
        {"too little memory to load MEMROLL.EXE", "memroll: not loaded: too little memory or a wrong path",
         u::sample, "", nothing, false, true, true},
        {"no MEMROLL.EXE where the event looks", "memroll: not loaded: too little memory or a wrong path",
         u::sample, "", nothing, false, false, false},
    };
    return nights;
}

// The long nights' USERS file: 3,000 records, three in four at level 20 and
// current or expired whatever the date, so that the new bulletin outgrows
// the emulator's 4 KB write buffer on the host early on; then 50,000 empty
// ones, a hole of the file, whose scan leaves the host ample time to act;
// then the sample.
constexpr std::uintmax_t long_head_records = 3000, long_hole_records = 50000;

void write_long_users(const fs::path& p)
{
    std::string head;
    for (std::uintmax_t i = 0; i < long_head_records; ++i)
        head += user_record("Member " + std::to_string(i), i % 4 == 3 ? 10 : 20, i % 3 == 0 ? "781231" : "000000");
    write_file(p, head);
    fs::resize_file(p, (long_head_records + long_hole_records) * 400);
    std::ofstream(p, std::ios::binary | std::ios::app) << sample_users();
}

// What the host did once memroll's new bulletin (or, in place, the bulletin)
// had grown past the host's write buffer, so while memroll read the USERS
// file: read the bulletin callers see, or cut the USERS file to the middle
// of its hole.
struct host_act {
    bool done = false;
    std::string seen;   // the bulletin, at the look
};

// Waits, on the folder's changes, until a file of gen has 4 KB or more, then
// acts; gives up once stop is set.
void act_mid_run(mid_run what, const fs::path& gen, const fs::path& users, const fs::path& bulletin,
                 const std::atomic<bool>& stop, host_act& act)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    if (inotify_add_watch(fd, gen.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
        close(fd);
        return;
    }
    auto grown = [&] {
        std::error_code e;
        for (const auto& f : fs::directory_iterator(gen, e))
            if (f.is_regular_file(e) && f.file_size(e) >= 4096 && !e)
                return true;
        return false;
    };
    char events[4096];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0)
            while (read(fd, events, sizeof events) > 0) {
            }
        if (!grown())
            continue;
        if (what == mid_run::look)
            act.seen = read_file(bulletin);
        else
            fs::resize_file(users, (long_head_records + long_hole_records / 2) * 400);
        act.done = true;
        break;
    }
    close(fd);
}

struct event_session {
    fs::path base;
    std::vector<session> nights;     // one a night
    std::vector<bool> ran;           // the night ran in this emulator
    std::vector<host_act> acts;
    double seconds = 0;
    std::string skip_mid_run, fault;
    bool made = false;
};

// Puts the sysop's argument edit into the event's MEMROLL line; false if the
// event has no such line.
bool edit_memroll_line(std::string& bat, const std::string& to)
{
    std::size_t line = bat.find("\nC:\\PCB\\BIN\\MEMROLL C:\\PCB\\MAIN\\USERS ");
    std::size_t at = line == std::string::npos ? line : bat.find(" 20 <NUL\r\n", line);
    if (at == std::string::npos || bat.find('\n', line + 1) < at)
        return false;
    bat.replace(at, 8, to);
    return true;
}

const event_session& event_runs()
{
    static event_session s;
    if (s.made)
        return s;
    s.made = true;
    session_paths paths;
    std::string event = read_file(MEMROLL_EVENT_BAT);
    if (paths.exe.empty())
        return s;
    if (paths.dosbox_x())
        s.skip_mid_run = "the host cannot reach DOSBox-X's drive while DOS runs (it is a copy given to the emulator "
                         "at its start and copied back at its end), so it can neither look at the bulletin nor "
                         "cut the USERS file during the run";
    if (event.empty()) {
        s.fault = "no " MEMROLL_EVENT_BAT;
        return s;
    }
    std::string tmpl = (fs::temp_directory_path() / "memroll-event-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        s.fault = "no temporary folder";
        return s;
    }
    s.base = tmpl;
    const std::size_t count = event_nights().size();
    s.nights.resize(count);
    s.ran.resize(count);
    s.acts.resize(count);
    std::atomic<bool> stop{false};
    std::vector<std::thread> watchers, runs;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        const event_night& n = event_nights()[i];
        if (n.host == mid_run::cut && !s.skip_mid_run.empty())
            continue;   // without the cut it is a good night
        session& night = s.nights[i];
        night.root = s.base / ("night" + std::to_string(i + 1));
        fs::path pcb = night.root / "PCB";
        for (const char* dir : {"BIN", "MAIN", "GEN"})
            fs::create_directories(pcb / dir);
        if (n.exe)
            fs::copy_file(paths.exe, pcb / "BIN/MEMROLL.EXE");
        std::string bat = event;
        if (!n.level_to.empty() && !edit_memroll_line(bat, n.level_to)) {
            s.fault = "the event has no MEMROLL line naming C:\\PCB\\MAIN\\USERS, then level 20 and <NUL";
            return s;
        }
        write_file(pcb / "MEMEVENT.BAT", bat);
        write_file(pcb / "BOARD.BAT", crlf("@ECHO OFF\nECHO started>>C:\\PCB\\BOARD.RAN\n"));
        write_file(pcb / "GEN/THANKS", old_bulletin);
        if (n.left_new)
            write_file(pcb / "GEN" / new_bulletin, "half a bulletin");
        if (n.users == event_night::sample)
            write_file(pcb / "MAIN/USERS", sample_users());
        else if (n.users == event_night::long_run)
            write_long_users(pcb / "MAIN/USERS");
        write_file(night.root / "RUN.BAT",
                   crlf(n.little_memory ? "@ECHO OFF\nLOADFIX -600 >NUL\nCALL C:\\PCB\\MEMEVENT.BAT\nLOADFIX -F >NUL\n"
                                        : "@ECHO OFF\nCALL C:\\PCB\\MEMEVENT.BAT\n"));
        s.ran[i] = true;
        if (n.host != mid_run::nothing)
            watchers.emplace_back(act_mid_run, n.host, pcb / "GEN", pcb / "MAIN/USERS", pcb / "GEN/THANKS",
                                  std::cref(stop), std::ref(s.acts[i]));
        runs.emplace_back([&night, &paths] { night.emulate(paths, false, 120); });
    }
    for (std::thread& t : runs)
        t.join();
    stop = true;
    for (std::thread& t : watchers)
        t.join();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << paths.emulator() << ": " << runs.size() << " nights of the event, each a session of its own, in "
              << s.seconds << " s (kept in " << s.base << " if a test fails)\n";
    return s;
}

// Today's date as DIR may print it: day, month and year in any of the
// usual orders; or the date of ten minutes ago, for a night that ran past
// midnight.
bool has_todays_date(const std::string& line)
{
    const std::time_t now = std::time(nullptr);
    for (std::time_t when : {now, now - 600}) {
        std::tm t{};
        localtime_r(&when, &t);
        auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
        std::string d = two(t.tm_mday), m = two(t.tm_mon + 1), y = std::to_string(t.tm_year + 1900),
                    yy = two(t.tm_year % 100);
        for (const char* sep : {"-", "/", "."})
            for (const std::string& date : {d + sep + m + sep + y, m + sep + d + sep + y, m + sep + d + sep + yy,
                                            y + sep + m + sep + d})
                if (line.find(date) != std::string::npos)
                    return true;
    }
    return false;
}

std::set<std::string> names_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class DosEvent : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        if (!::testing::UnitTest::GetInstance()->Failed() && !event_runs().base.empty())
            fs::remove_all(event_runs().base);
    }
    void SetUp() override
    {
        if (session_paths().exe.empty())
            GTEST_SKIP() << "MEMROLL_DOS_BIN names no DOS build (make cross-dos sets it)";
        const event_session& s = event_runs();
        ASSERT_EQ("", s.fault);
        for (std::size_t i = 0; i < s.nights.size(); ++i)
            if (s.ran[i]) {
                ASSERT_TRUE(s.nights[i].ended()) << event_nights()[i].what;
            }
    }
};

TEST_F(DosEvent, EveryNightStartsTheBoardOnceAndOnlyAGoodOnePutsItsBulletinInTheOldOnesPlace)
{
    const event_session& s = event_runs();
    session_paths paths;
    for (std::size_t i = 0; i < event_nights().size(); ++i) {
        const event_night& n = event_nights()[i];
        if (!s.ran[i])
            continue;
        fs::path pcb = s.nights[i].root / "PCB";
        EXPECT_EQ("started\r\n", read_file(pcb / "BOARD.RAN")) << n.what << ": BOARD was not started once:\n"
                                                                 << s.nights[i].log;
        // No new bulletin left, nor any other file.
        EXPECT_EQ(std::set<std::string>{"THANKS"}, names_in(pcb / "GEN")) << n.what;
        std::string log = read_file(pcb / "MEMROLL.LOG");
        if (n.log_line.empty()) {
            EXPECT_FALSE(fs::exists(pcb / "MEMROLL.LOG")) << n.what << ": a log after a good run:\n" << log;
            // The bulletin is the Linux build's for the same USERS file.
            fs::path twin = s.base / ("twin" + std::to_string(i + 1));
            fs::create_directories(twin);
            write_long_users(twin / "USERS");
            linux_run l = run_linux(paths.linux_bin, twin, {"USERS", "THANKS", "20"}, false);
            ASSERT_EQ(0, l.code) << n.what << ": the Linux build";
            EXPECT_BYTES(read_file(twin / "THANKS"), read_file(pcb / "GEN/THANKS")) << n.what << ": the bulletin";
            continue;
        }
        EXPECT_BYTES(old_bulletin, read_file(pcb / "GEN/THANKS")) << n.what << ": the old bulletin";
        std::istringstream lines(log);
        std::string first, line;
        std::getline(lines, first);
        EXPECT_EQ(n.log_line + "\r", first) << n.what << ": the log:\n" << log;
        bool dated = false;
        while (std::getline(lines, line))
            dated = dated || (line.find("MEMROLL") != std::string::npos && line.find("ERR") != std::string::npos &&
                              has_todays_date(line));
        EXPECT_TRUE(dated) << n.what << ": no line of the log names MEMROLL.ERR with today's date:\n" << log;
    }
}

TEST_F(DosEvent, WhileMemrollRunsCallersSeeTheOldBulletinAndAUsersFileCutShortFailsTheNight)
{
    const event_session& s = event_runs();
    if (!s.skip_mid_run.empty())
        GTEST_SKIP() << s.skip_mid_run;
    for (std::size_t i = 0; i < event_nights().size(); ++i) {
        const event_night& n = event_nights()[i];
        if (n.host == mid_run::nothing)
            continue;
        ASSERT_TRUE(s.acts[i].done) << n.what << ": no file of C:\\PCB\\GEN grew to 4 KB during the run";
        if (n.host == mid_run::look) {
            EXPECT_BYTES(old_bulletin, s.acts[i].seen) << n.what << ": the bulletin callers saw during the run";
        }
        // The cut night's failure, and the old bulletin it kept, are checked with the others.
    }
}

// ---------------------------------------------------------------------------
// An 8086 and a 286, which DOSBox-X emulates: MEMROLL.EXE says that it needs
// a 386, ends with 255 and touches nothing else. WATCH.EXE is 386 code, so
// SCRDUMP.COM (8086 code) records the screen before and after, and
// CPUKIND.COM tells, otherwise than MEMROLL.EXE does, which processor ran.

const std::string needs_386 = "This program needs a 386 or later.\r\n";

struct old_cpu_run {
    session s;
    std::map<std::string, std::string> screen_files, redirected_files;   // put in, and to be kept
    int screen_code = -1, redirected_code = -1, kind = -1;
    std::string redirected_out;
    std::map<std::string, std::string> screen_left, redirected_left;   // every file afterwards
    frame before, after;
    bool screens_read = false;
};

std::map<std::string, std::string> files_in(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// SCRDUMP.COM's file: the cells, then the cursor 0-based, its shape, the
// mode and the page.
bool read_screen(const fs::path& p, frame& f)
{
    std::string d = read_file(p);
    if (d.size() != 4006)
        return false;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
    f.cells = d.substr(0, 4000);
    f.column = u8(4000) + 1;
    f.row = u8(4001) + 1;
    f.shape_end = u8(4002);
    f.shape_start = u8(4003);
    f.mode = u8(4004);
    f.page = u8(4005);
    return true;
}

std::map<std::string, old_cpu_run>& old_cpu_runs()
{
    static std::map<std::string, old_cpu_run> runs;
    return runs;
}

old_cpu_run& old_cpu(const std::string& cpu)
{
    auto [at, made] = old_cpu_runs().try_emplace(cpu);
    old_cpu_run& r = at->second;
    session_paths paths;
    if (!made || paths.exe.empty() || paths.old_cpu_helpers.empty() || !paths.dosbox_x())
        return r;
    std::string tmpl = (fs::temp_directory_path() / "memroll-dos-cpu-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return r;
    r.s.root = tmpl;
    r.s.cpu = cpu;
    fs::copy_file(paths.exe, r.s.root / "MEMROLL.EXE");
    for (const char* helper : {"SCRDUMP.COM", "CPUKIND.COM"})
        fs::copy_file(fs::path(paths.old_cpu_helpers) / helper, r.s.root / helper);
    write_file(r.s.root / "CODE.BAT", code_bat());
    r.screen_files = {{"USERS", sample_users()}, {"BULL", "old bulletin"}, {"TITLE", "T\n"}};
    r.redirected_files = {{"USERS", sample_users()}};
    for (const auto& [folder, files] : {std::pair{"SCREEN", &r.screen_files}, {"REDIR", &r.redirected_files}}) {
        fs::create_directories(r.s.root / folder);
        for (const auto& [name, bytes] : *files)
            write_file(r.s.root / folder / name, bytes);
    }
    write_file(r.s.root / "RUN.BAT", crlf("@ECHO OFF\n"
                                          "CD \\SCREEN\n"
                                          "C:\\SCRDUMP.COM /P C:\\BEFORE\n"
                                          "C:\\MEMROLL.EXE USERS BULL 20 TITLE\n"
                                          "CALL C:\\CODE.BAT C:\\SCODE\n"
                                          "C:\\SCRDUMP.COM C:\\AFTER\n"
                                          "CD \\REDIR\n"
                                          "C:\\MEMROLL.EXE USERS NEW 20 >C:\\OUT <NUL\n"
                                          "CALL C:\\CODE.BAT C:\\RCODE\n"
                                          "CD \\\n"
                                          "C:\\CPUKIND.COM\n"
                                          "CALL C:\\CODE.BAT C:\\KIND\n"));
    r.s.emulate(paths, false, 60);
    auto code = [&](const char* name) {
        std::string c = read_file(r.s.root / name);
        return c.empty() ? -2 : c.rfind("other", 0) == 0 ? -3 : std::atoi(c.c_str());
    };
    r.screen_code = code("SCODE");
    r.redirected_code = code("RCODE");
    r.kind = code("KIND");
    r.redirected_out = read_file(r.s.root / "OUT");
    r.screens_read = read_screen(r.s.root / "BEFORE", r.before) && read_screen(r.s.root / "AFTER", r.after);
    r.screen_left = files_in(r.s.root / "SCREEN");
    r.redirected_left = files_in(r.s.root / "REDIR");
    std::cout << "DOSBox-X, cputype=" << cpu << ": 2 runs in " << r.s.seconds << " s";
    if (r.s.reruns > 0)
        std::cout << " (" << r.s.reruns + 1 << " tries)";
    std::cout << " (kept in " << r.s.root << " if a test fails)\n";
    return r;
}

class DosBefore386 : public ::testing::TestWithParam<std::string> {
protected:
    static void TearDownTestSuite()
    {
        if (!::testing::UnitTest::GetInstance()->Failed())
            for (const auto& [cpu, run] : old_cpu_runs())
                if (!run.s.root.empty())
                    fs::remove_all(run.s.root);
    }
    void SetUp() override
    {
        session_paths paths;
        if (!paths.dosbox_x())
            GTEST_SKIP() << paths.emulator() << " emulates no processor before the 386 (MEMROLL_DOSBOX names DOSBox-X "
                         << "for these)";
        if (paths.exe.empty() || paths.old_cpu_helpers.empty())
            GTEST_SKIP() << "MEMROLL_DOS_BIN and MEMROLL_DOS_OLD_CPU_HELPERS name no DOS build (make cross-dos sets them)";
        ASSERT_TRUE(old_cpu(GetParam()).s.ended());
    }
};

TEST_P(DosBefore386, TheEmulatorIsThatProcessor)
{
    // 1: a shift count is not taken modulo 32; 2: a 386 instruction traps.
    EXPECT_EQ(GetParam() == "8086" ? 1 : 2, old_cpu(GetParam()).kind);
}

TEST_P(DosBefore386, MemrollSaysItNeedsA386AndEndsWith255TouchingNoFile)
{
    const old_cpu_run& r = old_cpu(GetParam());
    EXPECT_EQ(255, r.screen_code);
    EXPECT_EQ(255, r.redirected_code);
    EXPECT_BYTES(needs_386, r.redirected_out) << "standard output";
    // Every file as it was, the bulletin of the first run too, and none made.
    EXPECT_EQ(r.screen_files, r.screen_left);
    EXPECT_EQ(r.redirected_files, r.redirected_left);
}

TEST_P(DosBefore386, TheScreenIsAsItWasButForTheMessage)
{
    const old_cpu_run& r = old_cpu(GetParam());
    ASSERT_TRUE(r.screens_read) << "no screen from SCRDUMP.COM";
    // Painted, every character and attribute, the cursor at column 5 of row 10.
    ASSERT_EQ(5, r.before.column);
    ASSERT_EQ(10, r.before.row);
    for (int cell = 0; cell < screen_columns * screen_rows; ++cell)
        ASSERT_EQ(static_cast<char>(7 * cell), r.before.cells[2 * cell]) << "cell " << cell << " was not painted";
    EXPECT_TRUE(same_screen(typed(r.before, needs_386), r.after));
}

INSTANTIATE_TEST_SUITE_P(Dos, DosBefore386, ::testing::Values("8086", "286"),
                         [](const auto& p) { return "On" + p.param; });

}  // namespace
