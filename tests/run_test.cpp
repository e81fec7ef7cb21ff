// End-to-end runs of memroll with no controlling terminal: the exact bytes of
// the bulletin and of standard output, and the exit code.
//
// MEMROLL_BIN names the binary to run (default: the one just built) and
// MEMROLL_WRAPPER an emulator to run it under, such as "wine" or
// "qemu-aarch64 -L /usr/aarch64-linux-gnu".

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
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
    // test's directory, standard input as asked, output into pipes.
    child start(const std::vector<std::string>& args, stdin_is input = stdin_is::dev_null, bool as_nobody = false) const
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return {};
        std::vector<std::string> words = wrapper_words();
        std::string bin = memroll_bin();
        if (as_nobody) {
            // nobody may not reach the build tree (a checkout under /root, say): run a copy.
            std::string copy = path("memroll-as-nobody");
            fs::copy_file(bin, copy, fs::copy_options::overwrite_existing);
            chmod(copy.c_str(), 0755);
            bin = copy;
        }
        words.push_back(bin);
        words.insert(words.end(), args.begin(), args.end());
        struct passwd* nobody = as_nobody && geteuid() == 0 ? getpwnam("nobody") : nullptr;
        const char* wineprefix = nobody != nullptr && wrapped() ? nobody_wineprefix() : nullptr;
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            if (input == stdin_is::closed)
                close(0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {null, out[0], out[1], err[0], err[1]})
                close(fd);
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

    // Reads both pipes to their end and waits for the child.
    static outcome finish(child c)
    {
        outcome result;
        struct pollfd fds[2] = {{c.out_fd, POLLIN, 0}, {c.err_fd, POLLIN, 0}};
        std::string* into[2] = {&result.out, &result.err};
        int open_pipes = 2;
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
                     user_record("carla mendes-ruiz", 20, "791231"),       // 2079: current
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
