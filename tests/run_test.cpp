// End-to-end runs of memroll with no controlling terminal: the exact bytes of
// the bulletin and of standard output, and the exit code.
//
// MEMROLL_BIN names the binary to run (default: the one just built) and
// MEMROLL_WRAPPER an emulator to run it under, such as "wine" or
// "qemu-aarch64 -L /usr/aarch64-linux-gnu".

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "expected.h"
#include "userfile.h"

namespace fs = std::filesystem;

static std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("MEMROLL_WRAPPER")) {
        std::istringstream in(w);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

static bool wrapped()
{
    return !wrapper_words().empty();
}

// qemu-user runs the program in the process it was started as, passes its
// system calls to this kernel under this user, and opens /proc/self files other
// than maps, smaps, stat, auxv, cmdline and exe as they are: the process checks
// below hold under it as natively.
static bool wrapped_by_qemu_user()
{
    std::vector<std::string> words = wrapper_words();
    return !words.empty() && fs::path(words[0]).filename().string().rfind("qemu-", 0) == 0;
}

static bool native_or_qemu_user()
{
    return !wrapped() || wrapped_by_qemu_user();
}

// wine (wine, wine64, /usr/lib/wine/wine64) runs the program in the process it
// was started as and opens a Unix path such as /proc/self/mem as it is,
// through its Z: drive.
static bool wrapped_by_wine()
{
    std::vector<std::string> words = wrapper_words();
    return !words.empty() && fs::path(words[0]).filename().string().rfind("wine", 0) == 0;
}

// A 32-bit Windows program: a PE image whose machine is i386 (0x014C).
static bool is_32_bit_windows_program(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char dos[0x40], pe[6];
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    in.seekg(dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | static_cast<std::uint32_t>(dos[0x3F]) << 24);
    return in.read(reinterpret_cast<char*>(pe), sizeof pe) && std::memcmp(pe, "PE\0\0", 4) == 0 &&
           pe[4] == 0x4C && pe[5] == 0x01;
}

// wine keeps its state in a prefix that must belong to the user running it:
// MEMROLL_NOBODY_WINEPREFIX names one of nobody's, for the runs as nobody.
static const char* nobody_wineprefix()
{
    const char* prefix = std::getenv("MEMROLL_NOBODY_WINEPREFIX");
    return prefix != nullptr && *prefix != '\0' ? prefix : nullptr;
}

static std::string memroll_bin()
{
    const char* bin = std::getenv("MEMROLL_BIN");
    return bin != nullptr && *bin != '\0' ? bin : MEMROLL_DEFAULT_BIN;
}

struct outcome {
    int code = -1;       // exit code, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
};

enum class stdin_is { dev_null, closed };

// How memroll is started, beyond its arguments.
struct launch {
    bool as_nobody = false;
    std::vector<int> closed;      // standard descriptors closed before it starts
    std::string out_file;         // standard output onto this file instead of a pipe
    bool out_append = false;      // ... opened for appending, as >> does
    bool out_reader_gone = false; // standard output a pipe that nobody reads
    long long file_size_limit = -1;  // ulimit -f, in bytes
    unsigned deadline = 0;        // seconds until SIGALRM ends a run that would not end by itself
    std::string faked_date;       // the clock, through faketime: "2079-01-01 12:00:00"
};

struct child {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
};

class Run : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "memroll-run-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        dir = tmpl;
        // Open to everyone, so that the read-only cases can run as nobody.
        chmod(dir.c_str(), 0777);
    }

    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
            chmod(e.path().c_str(), 0777);
        fs::remove_all(dir, ignored);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        chmod(path(name).c_str(), mode);
    }

    std::string get(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }

    // Starts memroll in its own session (no controlling terminal), in the
    // test's directory, with standard input, output and error as asked.
    child start(const std::vector<std::string>& args, const launch& how) const
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return {};
        if (how.out_reader_gone) {
            close(out[0]);
            out[0] = -1;
        }
        std::vector<std::string> words;
        if (!how.faked_date.empty())
            words = {"faketime", how.faked_date};
        for (const std::string& w : wrapper_words())
            words.push_back(w);
        std::string bin = memroll_bin();
        if (how.as_nobody) {
            // nobody may not reach the build tree (a checkout under /root, say): run a copy.
            std::string copy = path("memroll-as-nobody");
            fs::copy_file(bin, copy, fs::copy_options::overwrite_existing);
            chmod(copy.c_str(), 0755);
            bin = copy;
        }
        words.push_back(bin);
        words.insert(words.end(), args.begin(), args.end());
        struct passwd* nobody = how.as_nobody && geteuid() == 0 ? getpwnam("nobody") : nullptr;
        const char* wineprefix = nobody != nullptr && wrapped() ? nobody_wineprefix() : nullptr;
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            // Whatever the test runner ignores would stay ignored in memroll.
            signal(SIGPIPE, SIG_DFL);
            signal(SIGXFSZ, SIG_DFL);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            if (how.out_file.empty()) {
                dup2(out[1], 1);
            } else {
                int fd = open(how.out_file.c_str(), O_WRONLY | O_CREAT | (how.out_append ? O_APPEND : O_TRUNC), 0666);
                if (fd < 0)
                    _exit(124);
                dup2(fd, 1);
                close(fd);
            }
            dup2(err[1], 2);
            for (int fd : {null, out[0], out[1], err[0], err[1]})
                if (fd > 2)
                    close(fd);
            for (int fd : how.closed)
                close(fd);
            if (how.file_size_limit >= 0) {
                struct rlimit limit = {static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(123);
            }
            if (how.deadline > 0)
                alarm(how.deadline);  // kept across exec
            if (!how.faked_date.empty()) {
                // The sanitizer runtime would refuse to start after a preloaded library.
                std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
                setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
                setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            }
            if (nobody != nullptr) {
                if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                    _exit(125);
                if (wineprefix != nullptr)
                    setenv("WINEPREFIX", wineprefix, 1);
            }
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        return {pid, out[0], err[0]};
    }

    child start(const std::vector<std::string>& args, stdin_is input = stdin_is::dev_null, bool as_nobody = false) const
    {
        launch how;
        how.as_nobody = as_nobody;
        if (input == stdin_is::closed)
            how.closed = {0};
        return start(args, how);
    }

    // Reads both pipes to their end and waits for the child.
    static outcome finish(child c)
    {
        outcome result;
        struct pollfd fds[2] = {{c.out_fd, POLLIN, 0}, {c.err_fd, POLLIN, 0}};
        std::string* into[2] = {&result.out, &result.err};
        int open_pipes = (c.out_fd >= 0) + (c.err_fd >= 0);
        char buf[1 << 16];
        while (open_pipes > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    into[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_pipes;
                }
            }
        }
        int status = 0;
        waitpid(c.pid, &status, 0);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    outcome memroll(const std::vector<std::string>& args, stdin_is input = stdin_is::dev_null,
                    bool as_nobody = false) const
    {
        return finish(start(args, input, as_nobody));
    }

    outcome memroll(const std::vector<std::string>& args, const launch& how) const
    {
        return finish(start(args, how));
    }

    // Permission bits do not stop root: such cases run as nobody.
    bool can_run_as_nobody() const
    {
        if (geteuid() != 0)
            return true;
        return getpwnam("nobody") != nullptr && (native_or_qemu_user() || nobody_wineprefix() != nullptr);
    }
};

#define SKIP_UNLESS_PERMISSIONS_BITE()                                                                    \
    if (!can_run_as_nobody())                                                                             \
    GTEST_SKIP() << "running as root and cannot switch to nobody here (no such user, or an emulator "     \
                    "other than qemu-user in use: for wine, no MEMROLL_NOBODY_WINEPREFIX), so read-only " \
                    "files cannot be shown to fail"

static std::string users_of(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& r : records)
        out += r;
    return out;
}

// Roster lines for names already in their shown case, before line-end translation.
static std::string roster_of(const std::vector<std::string>& shown)
{
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i % 3 == 0)
            out += "    ";
        out += padded(shown[i], 25);
        if (i % 3 == 2)
            out += "\n";
    }
    return out + "\n";  // the roster end
}

static std::string full_bulletin(const std::vector<std::string>& shown)
{
    return crlf(expected_title_box() + roster_of(shown) + expected_legend());
}

static std::string run_output(int records)
{
    return crlf(expected_banner()) + expected_spinner(records);
}

static std::string message(const std::string& text)
{
    return text + "\r\n";
}

TEST_F(Run, TooFewArgumentsShowTheHelpScreenAndTouchNothing)
{
    put("BULLETIN", "old bulletin\n");
    put("USERS", user_record("Ada", 20, "000000"));
    const std::vector<std::vector<std::string>> rows = {{}, {"USERS"}, {"USERS", "BULLETIN"}};
    for (const auto& args : rows) {
        for (stdin_is input : {stdin_is::dev_null, stdin_is::closed}) {
            outcome r = memroll(args, input);
            EXPECT_EQ(99, r.code) << args.size() << " arguments";
            EXPECT_BYTES(crlf(expected_help()), r.out) << args.size() << " arguments";
            EXPECT_EQ("", r.err);
        }
    }
    EXPECT_EQ("old bulletin\n", get("BULLETIN"));
}

TEST_F(Run, WritesTheRosterInFileOrderThreeToALine)
{
    user_entry deleted;
    deleted.name = "Gone But Paid";
    deleted.security = 20;
    deleted.expiration = "000000";
    deleted.deleted = true;
    put("USERS", users_of({
                     user_record("Ada Quillfeather", 20, "000000"),
                     user_record("BERNARD O'MALLEY", 20, "991231"),        // 1999: expired
                     user_record("Sysop", 110, "000000"),                   // other level
                     user_record("carla mendes-ruiz", 20, "781231"),       // 2078: current
                     user_record(std::string("Felix M\x81ller"), 20, "800101"),
                     user_record(deleted),
                     user_record("Line\nFeed", 20, "      "),
                 }));
    outcome r = memroll({"USERS", "BULLETIN", "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_BYTES(run_output(7), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_BYTES(full_bulletin({"ADA QUILLFEATHER", "bernard o'malley", "CARLA MENDES-RUIZ",
                                "felix m\x81ller", "GONE BUT PAID", "line\nfeed"}),
                 get("BULLETIN"));
}

TEST_F(Run, NoMatchingRecordLeavesAnEmptyRoster)
{
    // 5 records, none of level 20: the spinner still turns once a record.
    put("USERS", repeat(user_record("Other", 10, "000000"), 5));
    outcome r = memroll({"USERS", "BULLETIN", "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_BYTES(run_output(5), r.out);
    EXPECT_BYTES(full_bulletin({}), get("BULLETIN"));
}

TEST_F(Run, OnlyWholeRecordsAreRead)
{
    const std::string rec = user_record("Ada", 20, "000000");
    struct row {
        std::string users;
        int records;
    } rows[] = {
        {"", 0},
        {rec.substr(0, 399), 0},
        {rec + rec.substr(0, 399), 1},  // 799 bytes
        {rec + rec, 2},
    };
    for (const row& c : rows) {
        put("USERS", c.users);
        outcome r = memroll({"USERS", "BULLETIN", "20"});
        EXPECT_EQ(0, r.code) << c.users.size() << " bytes";
        EXPECT_BYTES(run_output(c.records), r.out) << c.users.size() << " bytes";
        EXPECT_BYTES(full_bulletin(std::vector<std::string>(static_cast<std::size_t>(c.records), "ADA")),
                     get("BULLETIN"))
            << c.users.size() << " bytes";
    }
}

TEST_F(Run, LevelArgumentIsReadLikeAtol)
{
    put("USERS", users_of({user_record("Five", 5, "000000"), user_record("Seven", 7, "000000"),
                           user_record("Twelve", 12, "000000"), user_record("Two Hundred", 200, "000000"),
                           user_record("Thirteen", 13, "000000"), user_record("Twenty Six", 26, "000000")}));
    struct row {
        const char* level;
        std::vector<std::string> picked;
    } rows[] = {
        {"12abc", {"TWELVE"}}, {" +7", {"SEVEN"}}, {"65736", {"TWO HUNDRED"}}, {"261", {}},
        {"-5", {}},            {"300", {}},        {"13", {"THIRTEEN"}},        {"26", {"TWENTY SIX"}},
    };
    for (const row& c : rows) {
        outcome r = memroll({"USERS", "BULLETIN", c.level});
        EXPECT_EQ(0, r.code) << "level \"" << c.level << "\"";
        EXPECT_BYTES(full_bulletin(c.picked), get("BULLETIN")) << "level \"" << c.level << "\"";
    }
}

TEST_F(Run, LevelZeroIsRefusedAfterTheBulletinIsCreated)
{
    put("USERS", user_record("Ada", 20, "000000"));
    for (const char* level : {"abc", "0", "65536"}) {
        put("BULLETIN", "old bulletin");
        outcome r = memroll({"USERS", "BULLETIN", level});
        EXPECT_EQ(3, r.code) << level;
        EXPECT_BYTES(message("Must have a Security Level > 0"), r.out) << level;
        EXPECT_EQ("", get("BULLETIN")) << level;
    }
}

TEST_F(Run, UsersFileThatCannotBeReadAsAFileLeavesTheBulletinAlone)
{
    fs::create_directory(path("folder"));
    for (const char* users : {"missing", "folder"}) {
        put("BULLETIN", "old bulletin");
        outcome r = memroll({users, "BULLETIN", "20"});
        EXPECT_EQ(1, r.code) << users;
        EXPECT_BYTES(message("Users file does not exist"), r.out) << users;
        EXPECT_EQ("old bulletin", get("BULLETIN")) << users;
    }
}

TEST_F(Run, BulletinThatCannotBeCreated)
{
    const std::string users = user_record("Ada", 20, "000000");
    put("USERS", users);
    put("TITLE", "title\n");
    put("CAPTION", "caption\n");
    fs::create_hard_link(path("USERS"), path("LINKED"));
    fs::create_symlink("TITLE", path("TITLE-LINK"));
    fs::create_directory(path("folder"));
    struct row {
        std::vector<std::string> args;
    } rows[] = {
        {{"USERS", "no-such-folder/BULLETIN", "20"}},
        {{"USERS", "folder", "20"}},
        // The bulletin would be one of the inputs: refused before it is emptied.
        {{"USERS", "USERS", "20"}},
        {{"USERS", "./USERS", "20"}},
        {{"USERS", "LINKED", "20"}},
        {{"USERS", "TITLE", "20", "TITLE"}},
        {{"USERS", "TITLE-LINK", "20", "TITLE"}},
        {{"USERS", "CAPTION", "20", "TITLE", "CAPTION"}},
        {{"USERS", "CAPTION", "0", "TITLE", "CAPTION"}},
    };
    for (const row& c : rows) {
        outcome r = memroll(c.args);
        std::string what = c.args[1] + " with " + std::to_string(c.args.size()) + " arguments";
        EXPECT_EQ(2, r.code) << what;
        EXPECT_BYTES(message("Bulletin file can  not be created"), r.out) << what;
    }
    EXPECT_EQ(users, get("USERS"));
    EXPECT_EQ("title\n", get("TITLE"));
    EXPECT_EQ("caption\n", get("CAPTION"));
}

TEST_F(Run, ReadOnlyFilesAreRefused)
{
    SKIP_UNLESS_PERMISSIONS_BITE();
    const std::string head = crlf(expected_title_box());
    put("USERS", user_record("Ada", 20, "000000"));
    put("TITLE", "title\n", 0444);
    put("CAPTION", "caption\n", 0444);
    put("WRITABLE-TITLE", "title\n", 0666);
    put("LOCKED", "old bulletin", 0444);
    struct row {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string bulletin_name, bulletin;
    } rows[] = {
        {{"USERS", "LOCKED", "20"}, 2, message("Bulletin file can  not be created"), "LOCKED", "old bulletin"},
        {{"USERS", "BULLETIN", "20", "TITLE"}, 4, message("Title file does not exist"), "BULLETIN", ""},
        {{"USERS", "BULLETIN", "20", "WRITABLE-TITLE", "CAPTION"}, 5,
         run_output(1) + message("Caption file does not exist"), "BULLETIN", crlf("title\n" + roster_of({"ADA"}))},
    };
    for (const row& c : rows) {
        outcome r = memroll(c.args, stdin_is::dev_null, true);
        EXPECT_EQ(c.code, r.code) << c.args.size() << " arguments";
        EXPECT_BYTES(c.out, r.out);
        EXPECT_BYTES(c.bulletin, get(c.bulletin_name));
    }
}

TEST_F(Run, MissingTitleOrCaptionFile)
{
    put("USERS", users_of({user_record("Ada", 20, "000000"), user_record("Bob", 10, "000000")}));
    outcome r = memroll({"USERS", "BULLETIN", "20", "missing"});
    EXPECT_EQ(4, r.code);
    EXPECT_BYTES(message("Title file does not exist"), r.out);
    EXPECT_EQ("", get("BULLETIN"));

    r = memroll({"USERS", "BULLETIN", "20", "", "missing"});
    EXPECT_EQ(4, r.code) << "an empty title argument names no file";

    put("TITLE", "Thanks!\n");
    r = memroll({"USERS", "BULLETIN", "20", "TITLE", "missing"});
    EXPECT_EQ(5, r.code);
    EXPECT_BYTES(run_output(2) + message("Caption file does not exist"), r.out);
    EXPECT_BYTES(crlf("Thanks!\n" + roster_of({"ADA"})), get("BULLETIN"));
}

TEST_F(Run, TitleAndCaptionFilesAreCopiedByteForByte)
{
    put("USERS", user_record("Ada", 20, "000000"));
    const std::string ada = roster_of({"ADA"});
    const std::string binary = std::string("a\x1a") + '\0' + "\xff" + "b\n\x1a";
    struct row {
        const char* what;
        std::string title, caption;
        std::vector<std::string> extra_args;  // after the title
        std::string bulletin;
    } rows[] = {
        {"CR LF line ends gain a CR", "abc\r\n", "", {}, "abc\r\r\n" + crlf(ada + expected_legend())},
        {"0x1A, 0 and 0xFF are copied through", binary, "", {}, crlf(binary + ada + expected_legend())},
        {"an empty title", "", "", {}, crlf(ada + expected_legend())},
        {"no line feed after the title", "Title", "", {}, crlf("Title" + ada + expected_legend())},
        {"a caption replaces the legend", "T\n", "See you!\n", {"CAPTION"}, crlf("T\n" + ada + "See you!\n")},
        {"a sixth argument is ignored", "T\n", "C", {"CAPTION", "SIXTH"}, crlf("T\n" + ada + "C")},
    };
    for (const row& c : rows) {
        put("TITLE", c.title);
        put("CAPTION", c.caption);
        std::vector<std::string> args = {"USERS", "BULLETIN", "20", "TITLE"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        outcome r = memroll(args);
        EXPECT_EQ(0, r.code) << c.what;
        EXPECT_BYTES(run_output(1), r.out) << c.what;
        EXPECT_BYTES(c.bulletin, get("BULLETIN")) << c.what;
    }
}

TEST_F(Run, FailedBulletinWriteIsReported)
{
    // Under wine the path reaches /dev/full through the Z: drive, and a write
    // there fails as on a full disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    put("USERS", users_of({user_record("Ada", 20, "000000"), user_record("Bob", 20, "000000")}));
    // Small enough to be written only at the close, and large enough to fill
    // the buffer during the scan.
    for (int records : {2, 20000}) {
        put("USERS", repeat(user_record("Ada", 20, "000000"), records));
        outcome r = memroll({"USERS", "/dev/full", "20"});
        EXPECT_EQ(2, r.code) << records << " records";
        const std::string tail = message("Bulletin file can not be written");
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_BYTES(tail, r.out.substr(r.out.size() - tail.size())) << records << " records";
        EXPECT_BYTES(crlf(expected_banner()), r.out.substr(0, crlf(expected_banner()).size()));
    }
}

TEST_F(Run, BulletinPathMayLinkToAFileNotYetMade)
{
    // A sysop's link to where the bulletin is to go: the first run makes the
    // file it points at, as writing through the link does.
    put("USERS", user_record("Ada", 20, "000000"));
    fs::create_directory(path("gen"));
    fs::create_symlink("gen/THANKS", path("LINK"));
    outcome r = memroll({"USERS", "LINK", "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_BYTES(run_output(1), r.out);
    EXPECT_BYTES(full_bulletin({"ADA"}), get("gen/THANKS"));
}

TEST_F(Run, BulletinMayBeADevice)
{
    // A device has no file identity to compare with the inputs and nothing to
    // empty: it is written to, not refused.
    if (!fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/null here";
    put("USERS", user_record("Ada", 20, "000000"));
    std::vector<std::string> devices = {"/dev/null"};
    if (wrapped_by_wine())
        devices.push_back("NUL");
    for (const std::string& device : devices) {
        outcome r = memroll({"USERS", device, "20"});
        EXPECT_EQ(0, r.code) << device;
        EXPECT_BYTES(run_output(1), r.out) << device;
    }
    // Standard output on the same device, as a cron job has it, is no clash:
    // a device is never emptied and holds no bulletin to spoil.
    launch to_null;
    to_null.out_file = "/dev/null";
    std::vector<std::string> onto_null = {"/dev/null"};
    if (native_or_qemu_user() && fs::exists("/dev/stdout"))
        onto_null.push_back("/dev/stdout");
    for (const std::string& device : onto_null)
        EXPECT_EQ(0, memroll({"USERS", device, "20"}, to_null).code) << device << " with standard output on /dev/null";
}

TEST_F(Run, ReadErrorInTitleOrCaptionIsReported)
{
    // Reading /proc/self/mem at offset 0 fails with an I/O error (under
    // qemu-user too: the file is then qemu's, whose address 0 is unmapped; and
    // under wine, whose processes leave address 0 unmapped as well).
    if (!(native_or_qemu_user() || wrapped_by_wine()) || !fs::exists("/proc/self/mem"))
        GTEST_SKIP() << "needs Linux /proc/self/mem read natively or under qemu-user or wine";
    put("USERS", user_record("Ada", 20, "000000"));
    put("TITLE", "T\n");
    outcome r = memroll({"USERS", "BULLETIN", "20", "/proc/self/mem"});
    EXPECT_EQ(4, r.code);
    EXPECT_BYTES(message("Title file can not be read"), r.out);
    r = memroll({"USERS", "BULLETIN", "20", "TITLE", "/proc/self/mem"});
    EXPECT_EQ(5, r.code);
    EXPECT_BYTES(run_output(1) + message("Caption file can not be read"), r.out);
    EXPECT_BYTES(crlf("T\n" + roster_of({"ADA"})), get("BULLETIN"));
}

// Makes a sparse USERS file of the given number of records, with the given
// records written at their places.
static void sparse_users(const std::string& file, uint64_t records, const std::vector<std::pair<uint64_t, std::string>>& at)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(records * 400)));
    for (const auto& [index, record] : at)
        ASSERT_EQ(400, pwrite(fd, record.data(), 400, static_cast<off_t>(index * 400)));
    close(fd);
}

TEST_F(Run, OneSpinnerStepARecordAcrossReadsAndBuffers)
{
    // A file is read 1,024 records at a time, or in 16 pieces of at least 64
    // records when it is smaller than 16 of those. Picked records sit on
    // either side of a read's end; at 70,000 records the spinner's characters
    // cross standard output's 64 KiB buffer.
    struct row {
        uint64_t records;
        uint64_t read_end;  // the first record of the second read
    } rows[] = {{70000, 1024}, {10000, 625}, {1000, 64}};
    for (const row& r : rows) {
        sparse_users(path("USERS"), r.records,
                     {{0, user_record("First", 20, "000000")},
                      {r.read_end - 1, user_record("End Of A Read", 20, "000000")},
                      {r.read_end, user_record("start of the next", 20, "000000")},
                      {r.records - 1, user_record("Last", 20, "880101")}});
        outcome o = memroll({"USERS", "BULLETIN", "20"});
        EXPECT_EQ(0, o.code) << r.records << " records";
        EXPECT_BYTES(run_output(static_cast<int>(r.records)), o.out) << r.records << " records";
        EXPECT_BYTES(full_bulletin({"FIRST", "END OF A READ", "START OF THE NEXT", "last"}), get("BULLETIN"))
            << r.records << " records";
    }
}

TEST_F(Run, UsersFileOver4GiBIsReadWhole)
{
    const uint64_t records = (uint64_t{1} << 32) / 400 + 3;  // the last records lie past 4 GiB
    sparse_users(path("USERS"), records,
                 {{0, user_record("First", 20, "000000")}, {records - 1, user_record("Last", 20, "000000")}});
    outcome r = memroll({"USERS", "BULLETIN", "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(crlf(expected_banner()).size() + records, r.out.size());
    EXPECT_BYTES(full_bulletin({"FIRST", "LAST"}), get("BULLETIN"));
}

TEST_F(Run, UsersFileThatShrinksDuringTheScanIsAReadError)
{
    // 64 GiB, sparse: far longer to scan than the test needs to cut it short.
    const uint64_t records = (uint64_t{64} << 30) / 400;
    sparse_users(path("USERS"), records, {{0, user_record("First", 20, "000000")}});
    child c = start({"USERS", "BULLETIN", "20"});
    // Nothing reaches standard output before the file has been measured, and
    // through a pipe the banner and spinner come only when their buffer fills,
    // some 65000 records into the scan: the first output shows the scan under
    // way, natively or under an emulator. Then cut the file to ten records.
    struct pollfd first_output = {c.out_fd, POLLIN, 0};
    while (poll(&first_output, 1, -1) < 0 && errno == EINTR)
        continue;
    ASSERT_EQ(0, truncate(path("USERS").c_str(), 4000));
    outcome r = finish(c);
    EXPECT_EQ(1, r.code);
    const std::string tail = message("Users file can not be read");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_BYTES(tail, r.out.substr(r.out.size() - tail.size()));
}

// The tail of standard output, where a failure message stands.
static ::testing::AssertionResult ends_with(const std::string& tail, const std::string& out)
{
    if (out.size() < tail.size())
        return same_bytes(tail, out);
    return same_bytes(tail, out.substr(out.size() - tail.size()));
}

// Standard output only carries progress: a reader that leaves or a full disk
// there neither ends nor cuts the run, and the exit code is the one it earns.
TEST_F(Run, StandardOutputThatFailsDoesNotEndTheRun)
{
    // 70,000 records: the spinner overflows the output buffer during the scan.
    const int records = 70000;
    put("USERS", user_record("Ada", 20, "000000") + repeat(user_record("Other", 10, "000000"), records - 2) +
                     user_record("Bob", 20, "000000"));
    put("SMALL", user_record("Ada", 20, "000000"));
    put("TITLE", "T\n");
    struct row {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string bulletin;  // BULLETIN afterwards, which was "old bulletin"
    } rows[] = {
        {"a long run", {"USERS", "BULLETIN", "20"}, 0, full_bulletin({"ADA", "BOB"})},
        {"a short run", {"SMALL", "BULLETIN", "20"}, 0, full_bulletin({"ADA"})},
        {"no USERS file", {"NO_SUCH", "BULLETIN", "20"}, 1, "old bulletin"},
        {"a failed bulletin write", {"SMALL", "/dev/full", "20"}, 2, "old bulletin"},
        {"level 0", {"SMALL", "BULLETIN", "0"}, 3, ""},
        {"no title file", {"SMALL", "BULLETIN", "20", "NO_SUCH"}, 4, ""},
        {"no caption file", {"SMALL", "BULLETIN", "20", "TITLE", "NO_SUCH"}, 5, crlf("T\n" + roster_of({"ADA"}))},
    };
    struct sink {
        const char* what;
        launch how;
    } sinks[] = {{"a pipe nobody reads", {}}, {"/dev/full", {}}};
    sinks[0].how.out_reader_gone = true;
    sinks[1].how.out_file = "/dev/full";
    for (const sink& s : sinks) {
        for (const row& c : rows) {
            put("BULLETIN", "old bulletin");
            outcome r = memroll(c.args, s.how);
            EXPECT_EQ(c.code, r.code) << c.what << ", standard output " << s.what;
            EXPECT_BYTES(c.bulletin, get("BULLETIN")) << c.what << ", standard output " << s.what;
        }
    }
}

// The bulletin is the product: a pipe whose reader leaves, or a file-size
// limit, is a failed write like a full disk.
TEST_F(Run, BulletinPipeWhoseReaderLeavesIsAFailedWrite)
{
    if (wrapped_by_wine())
        GTEST_SKIP() << "wine opens a FIFO for reading as well as writing, so its reader never leaves";
    // The bulletin outgrows what the pipe holds, so memroll is still writing
    // when the reader leaves after one byte (as head -c1 would).
    put("USERS", repeat(user_record("Ada", 20, "000000"), 20000));
    ASSERT_EQ(0, mkfifo(path("PIPE").c_str(), 0666));
    int reader = open(path("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    child c = start({"USERS", "PIPE", "20"});
    struct pollfd readable = {reader, POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 && errno == EINTR)
        continue;
    char first;
    EXPECT_EQ(1, read(reader, &first, 1));
    close(reader);
    outcome r = finish(c);
    EXPECT_EQ(2, r.code);
    EXPECT_TRUE(ends_with(message("Bulletin file can not be written"), r.out));
}

TEST_F(Run, FileSizeLimitIsAFailedWrite)
{
    if (wrapped_by_wine())
        GTEST_SKIP() << "a file-size limit is a POSIX matter: wine dies of SIGXFSZ itself, which a Windows "
                        "program cannot ignore";
    const std::string two = full_bulletin({"ADA", "ADA"});
    put("USERS", repeat(user_record("Ada", 20, "000000"), 2));
    put("LONG", repeat(user_record("Ada", 20, "000000"), 20000));
    put("TITLE", std::string(200000, 't'));
    struct row {
        const char* what;
        std::vector<std::string> args;
        long long limit;
        int code;
    } rows[] = {
        {"inside the title box", {"USERS", "BULLETIN", "20"}, 100, 2},
        {"inside the roster, during the scan", {"LONG", "BULLETIN", "20"}, 100000, 2},
        {"inside a title file", {"USERS", "BULLETIN", "20", "TITLE"}, 1000, 2},
        {"one byte short", {"USERS", "BULLETIN", "20"}, static_cast<long long>(two.size()) - 1, 2},
        {"exactly the bulletin", {"USERS", "BULLETIN", "20"}, static_cast<long long>(two.size()), 0},
    };
    for (const row& c : rows) {
        launch how;
        how.file_size_limit = c.limit;
        outcome r = memroll(c.args, how);
        EXPECT_EQ(c.code, r.code) << c.what;
        if (c.code == 2) {
            EXPECT_TRUE(ends_with(message("Bulletin file can not be written"), r.out)) << c.what;
        } else {
            EXPECT_BYTES(two, get("BULLETIN")) << c.what;
        }
    }
}

// Started with standard descriptors closed, as some schedulers do, memroll
// must not take them for its files: they are opened on the null device.
TEST_F(Run, ClosedStandardDescriptorsStayOutOfTheFiles)
{
    if (wrapped_by_wine())
        GTEST_SKIP() << "wine takes closed descriptors 0 to 2 for its own use, so the Windows program never sees "
                        "them closed";
    // Long enough for the banner and spinner to be written out during the scan.
    const int records = 70000;
    put("USERS", user_record("Ada", 20, "000000") + repeat(user_record("Other", 10, "000000"), records - 2) +
                     user_record("bob", 20, "991231"));
    const std::vector<std::vector<int>> closed_sets = {{0, 1}, {0, 1, 2}, {1}, {1, 2}, {0}, {2}, {0, 2}};
    for (const std::vector<int>& closed : closed_sets) {
        std::string what = "closed:";
        for (int fd : closed)
            what.append(1, ' ').append(std::to_string(fd));
        bool out_open = std::find(closed.begin(), closed.end(), 1) == closed.end();
        launch how;
        how.closed = closed;

        outcome r = memroll({"USERS", "BULLETIN", "20"}, how);
        EXPECT_EQ(0, r.code) << what;
        EXPECT_BYTES(full_bulletin({"ADA", "bob"}), get("BULLETIN")) << what;
        if (out_open) {
            EXPECT_BYTES(run_output(records), r.out) << what;
        }

        // The message of a failure after the bulletin was created must not land in it.
        r = memroll({"USERS", "BULLETIN", "20", "NO_SUCH"}, how);
        EXPECT_EQ(4, r.code) << what;
        EXPECT_BYTES("", get("BULLETIN")) << what;
        if (out_open) {
            EXPECT_BYTES(message("Title file does not exist"), r.out) << what;
        }
    }
}

// A title or caption that never ends, or is no file at all, is refused as
// the USERS file is; a copy stops at the first failed write.
TEST_F(Run, TitleOrCaptionThatIsNotARegularFileIsRefused)
{
    put("USERS", user_record("Ada", 20, "000000"));
    put("TITLE", "T\n");
    ASSERT_EQ(0, mkfifo(path("FIFO").c_str(), 0666));
    fs::create_directory(path("folder"));
    const std::string title_refused = message("Title file does not exist");
    const std::string caption_refused = run_output(1) + message("Caption file does not exist");
    const std::string head_and_roster = crlf("T\n" + roster_of({"ADA"}));
    struct row {
        std::vector<std::string> args;
        int code;
        std::string out, bulletin;
    } rows[] = {
        {{"USERS", "BULLETIN", "20", "/dev/zero"}, 4, title_refused, ""},
        {{"USERS", "BULLETIN", "20", "FIFO"}, 4, title_refused, ""},
        {{"USERS", "BULLETIN", "20", "folder"}, 4, title_refused, ""},
        {{"USERS", "BULLETIN", "20", "TITLE", "/dev/zero"}, 5, caption_refused, head_and_roster},
        {{"USERS", "BULLETIN", "20", "TITLE", "FIFO"}, 5, caption_refused, head_and_roster},
        {{"USERS", "BULLETIN", "20", "TITLE", "folder"}, 5, caption_refused, head_and_roster},
    };
    // Were /dev/zero copied, the limit would end it before it fills the disk;
    // were a FIFO waited on, the deadline would end the wait.
    launch how;
    how.file_size_limit = 1 << 20;
    how.deadline = 60;
    for (const row& c : rows) {
        std::string what = c.args.back() + " as argument " + std::to_string(c.args.size());
        outcome r = memroll(c.args, how);
        EXPECT_EQ(c.code, r.code) << what;
        EXPECT_BYTES(c.out, r.out) << what;
        EXPECT_BYTES(c.bulletin, get("BULLETIN")) << what;
    }
}

TEST_F(Run, TitleOrCaptionCopyStopsAtTheFirstFailedWrite)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // A terabyte, sparse: copied to the end it would take far longer than the test may.
    put("USERS", user_record("Ada", 20, "000000"));
    put("HUGE", "");
    ASSERT_EQ(0, truncate(path("HUGE").c_str(), off_t{1} << 40));
    put("TITLE", "T\n");
    launch how;
    how.deadline = 60;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"USERS", "/dev/full", "20", "HUGE"}, {"USERS", "/dev/full", "20", "TITLE", "HUGE"}}) {
        outcome r = memroll(args, how);
        EXPECT_EQ(2, r.code) << "HUGE as argument " << args.size();
        EXPECT_TRUE(ends_with(message("Bulletin file can not be written"), r.out)) << "argument " << args.size();
    }
}

// Standard output onto the bulletin would mix the banner into it: refused
// like the other same-file cases, before the bulletin is emptied.
TEST_F(Run, StandardOutputOntoTheBulletinIsRefused)
{
    if (wrapped_by_wine())
        GTEST_SKIP() << "wine gives a standard output inherited from a Unix descriptor no file identity "
                        "(GetFileInformationByHandle fails on it)";
    put("USERS", user_record("Ada", 20, "000000"));
    const std::string refused = message("Bulletin file can  not be created");
    struct row {
        const char* what;
        std::string bulletin_arg;
        bool append;
        std::string bulletin;  // BULLETIN afterwards, which was "old bulletin"
    } rows[] = {
        {"> BULLETIN", "BULLETIN", false, refused},
        {">> BULLETIN", "BULLETIN", true, "old bulletin" + refused},
        {"/dev/stdout, > BULLETIN", "/dev/stdout", false, refused},
        {"/dev/stdout, >> BULLETIN", "/dev/stdout", true, "old bulletin" + refused},
    };
    for (const row& c : rows) {
        if (c.bulletin_arg == "/dev/stdout" && !(native_or_qemu_user() && fs::exists("/dev/stdout"))) {
            std::cout << "skipped " << c.what << ": /dev/stdout is a Linux path\n";
            continue;
        }
        put("BULLETIN", "old bulletin");
        launch how;
        how.out_file = "BULLETIN";
        how.out_append = c.append;
        outcome r = memroll({"USERS", c.bulletin_arg, "20"}, how);
        EXPECT_EQ(2, r.code) << c.what;
        EXPECT_BYTES(c.bulletin, get("BULLETIN")) << c.what;
    }
    if (native_or_qemu_user() && fs::exists("/dev/stdout")) {
        outcome r = memroll({"USERS", "/dev/stdout", "20"});
        EXPECT_EQ(2, r.code) << "/dev/stdout onto the same pipe";
        EXPECT_BYTES(refused, r.out) << "/dev/stdout onto the same pipe";
    }
}

// A bulletin path that would name an input once created is refused before
// anything is created.
TEST_F(Run, BulletinThatWouldBeAnInputIsRefusedBeforeItIsCreated)
{
    put("USERS", user_record("Ada", 20, "000000"));
    put("TITLE", "T\n");
    fs::create_directory(path("sub"));
    fs::create_symlink("NEW", path("DANGLING"));
    struct row {
        std::vector<std::string> args;
        std::string created;
    } rows[] = {
        {{"USERS", "NEW", "20", "NEW"}, "NEW"},
        {{"USERS", "NEW", "20", "./NEW"}, "NEW"},
        {{"USERS", "NEW", "20", "TITLE", "NEW"}, "NEW"},
        {{"USERS", "NEW", "20", "DANGLING"}, "NEW"},
        {{"USERS", "sub/NEW", "20", "sub/../sub/NEW"}, "sub/NEW"},
        {{"USERS", path("NEW"), "20", "NEW"}, "NEW"},
    };
    for (const row& c : rows) {
        std::string what = c.args[1] + " with " + c.args.back();
        outcome r = memroll(c.args);
        EXPECT_EQ(2, r.code) << what;
        EXPECT_BYTES(message("Bulletin file can  not be created"), r.out) << what;
        EXPECT_FALSE(exists(c.created)) << what;
        fs::remove(path(c.created));
    }
}

// Expirations are read as the board itself reads them, 79 to 99 as 1979 to
// 1999 and 00 to 78 as 2000 to 2078, against today in its real century.
TEST_F(Run, ExpirationsAgainstAFakedClock)
{
    if (std::system("command -v faketime >/dev/null") != 0)
        FAIL() << "faketime is not installed (tools/install-deps.sh test installs it)";
    if (wrapped_by_wine() && is_32_bit_windows_program(memroll_bin()))
        GTEST_SKIP() << "a 32-bit Windows program runs in wine's 32-bit loader, which faketime's 64-bit library "
                        "does not reach, and under its 32-bit one wine redoes its set-up in the faked year and hangs";
    launch how;
    if (wrapped()) {
        // faketime's library is preloaded into the emulator, which may or may
        // not read the clock for the program: 2078 has passed in 2079 once it does.
        put("USERS", user_record("Probe", 20, "781231"));
        how.faked_date = "2079-01-01 12:00:00";
        if (memroll({"USERS", "BULLETIN", "20"}, how).code != 0 || get("BULLETIN") != full_bulletin({"probe"}))
            GTEST_SKIP() << "faketime does not reach the program under " << wrapper_words()[0];
    }
    const std::vector<std::string> expirations = {"781231", "790101", "991231", "000101",
                                                  "261222", "261221", "000000", "      "};
    std::vector<std::string> records;
    for (const std::string& e : expirations)
        records.push_back(user_record("Exp " + e, 20, e));
    put("USERS", users_of(records));
    struct row {
        const char* today;
        const char* current;  // one letter an expiration, in the order above: C current, e expired
    } rows[] = {
        {"1978-06-01", "CCCCCCCe"},  // before every date the board can store
        {"1999-12-31", "CeCCCCCe"},
        {"2026-12-22", "CeeeCeCe"},
        {"2078-12-31", "CeeeeeCe"},
        {"2079-01-01", "eeeeeeCe"},  // after every date the board can store
        {"2100-01-01", "eeeeeeCe"},
    };
    for (const row& c : rows) {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < expirations.size(); ++i) {
            std::string name = "Exp " + expirations[i];
            for (char& ch : name)
                ch = static_cast<char>(c.current[i] == 'C' ? std::toupper(static_cast<unsigned char>(ch))
                                                           : std::tolower(static_cast<unsigned char>(ch)));
            shown.push_back(name);
        }
        how.faked_date = std::string(c.today) + " 12:00:00";
        outcome r = memroll({"USERS", "BULLETIN", "20"}, how);
        EXPECT_EQ(0, r.code) << "today " << c.today;
        EXPECT_BYTES(full_bulletin(shown), get("BULLETIN")) << "today " << c.today;
    }
}
