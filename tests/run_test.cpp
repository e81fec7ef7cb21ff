// End-to-end runs of memroll with no controlling terminal (see run_harness.h):
// the exact bytes of the bulletin and of standard output, and the exit code.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "expected.h"
#include "run_harness.h"
#include "userfile.h"

namespace fs = std::filesystem;

static std::string users_of(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& r : records)
        out += r;
    return out;
}

// The bulletin with the built-in title box and legend around the roster of
// these names, shown as given.
static std::string full_bulletin(const std::vector<std::string>& shown)
{
    return crlf(expected_title_box() + expected_roster(shown) + expected_legend());
}

// Standard output of a whole run with no terminal over this many records.
static std::string run_output(int records)
{
    return crlf(expected_banner()) + expected_spinner(records);
}

// A failure message as standard output carries it.
static std::string message(const std::string& text)
{
    return text + "\r\n";
}

// The tail of standard output, where a failure message stands.
static ::testing::AssertionResult ends_with(const std::string& tail, const std::string& out)
{
    if (out.size() < tail.size())
        return same_bytes(tail, out);
    return same_bytes(tail, out.substr(out.size() - tail.size()));
}

TEST_F(Run, TooFewArgumentsShowTheHelpScreenAndTouchNothing)
{
    put("BULLETIN", "old bulletin\n");
    put("USERS", user_record("Ada", 20, "000000"));
    const std::vector<std::vector<std::string>> rows = {{}, {"USERS"}, {"USERS", "BULLETIN"}};
    for (const auto& args : rows) {
        for (bool stdin_closed : {false, true}) {
            launch how;
            if (stdin_closed)
                how.closed = {0};
            const char* input = stdin_closed ? ", standard input closed" : "";
            outcome r = memroll(args, how);
            EXPECT_EQ(99, r.code) << args.size() << " arguments" << input;
            EXPECT_BYTES(crlf(expected_help()), r.out) << args.size() << " arguments" << input;
            EXPECT_EQ("", r.err);
        }
    }
    EXPECT_EQ("old bulletin\n", get("BULLETIN"));
}

TEST_F(Run, VersionAndUsageAloneAreWrittenWithNoKeyAndExitZero)
{
    put("BULLETIN", "old bulletin\n");
    const std::string version = "memroll " MEMROLL_VERSION "\r\n";
    const std::string usage = crlf(expected_usage());
    const std::string help = crlf(expected_help());
    // DOS and Windows spell the usage's switch /?; elsewhere it is a path.
    const bool slash_asks = wrapped_by_wine();
    struct row {
        std::vector<std::string> args;
        int code;
        std::string out;
    } rows[] = {
        {{"--version"}, 0, version},
        {{"--help"}, 0, usage},
        {{"/?"}, slash_asks ? 0 : 99, slash_asks ? usage : help},
        // Only alone, and only so spelt: any other short command line shows the help screen.
        {{"--version", "BULLETIN"}, 99, help},
        {{"--help", "--help"}, 99, help},
        {{"-h"}, 99, help},
        {{"--Version"}, 99, help},
        {{"-?"}, 99, help},
        {{"--help", "BULLETIN", "20"}, 1, message("Users file does not exist")},
    };
    for (const row& c : rows) {
        outcome r = memroll(c.args);
        EXPECT_EQ(c.code, r.code) << c.args[0] << ", " << c.args.size() << " arguments";
        EXPECT_BYTES(c.out, r.out) << c.args[0] << ", " << c.args.size() << " arguments";
    }
    EXPECT_EQ("old bulletin\n", get("BULLETIN"));
}

TEST_F(Run, VersionOrUsageThatCannotBeWrittenIsAFailure)
{
    if (!native_or_qemu_user())
        GTEST_SKIP() << "/dev/full as standard output is a Linux device";
    for (const char* word : {"--version", "--help"}) {
        launch how;
        how.out_file = "/dev/full";
        outcome r = memroll({word}, how);
        EXPECT_EQ(2, r.code) << word;
        EXPECT_EQ("memroll: standard output: No space left on device\n", r.err) << word;
    }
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
         run_output(1) + message("Caption file does not exist"), "BULLETIN", crlf("title\n" + expected_roster({"ADA"}))},
    };
    launch as_nobody;
    as_nobody.as_nobody = true;
    for (const row& c : rows) {
        outcome r = memroll(c.args, as_nobody);
        EXPECT_EQ(c.code, r.code) << c.args.size() << " arguments";
        EXPECT_BYTES(c.out, r.out);
        EXPECT_BYTES(c.bulletin, get(c.bulletin_name));
    }
}

// A title or caption that is missing, never ends, is no file at all or fails
// to read is refused as the USERS file is; the bulletin keeps what was
// written before it.
TEST_F(Run, TitleOrCaptionThatCannotBeCopiedIsRefused)
{
    put("USERS", users_of({user_record("Ada", 20, "000000"), user_record("Bob", 10, "000000")}));
    put("TITLE", "T\n");
    ASSERT_EQ(0, mkfifo(path("FIFO").c_str(), 0666));
    fs::create_directory(path("folder"));
    // Reading /proc/self/mem at offset 0 fails with an I/O error (under
    // qemu-user too: the file is then qemu's, whose address 0 is unmapped; and
    // under wine, whose processes leave address 0 unmapped as well).
    const bool mem_read_fails = (native_or_qemu_user() || wrapped_by_wine()) && fs::exists("/proc/self/mem");
    struct row {
        std::vector<std::string> args;
        int code;
        const char* message;
    } rows[] = {
        {{"USERS", "BULLETIN", "20", "missing"}, 4, "Title file does not exist"},
        {{"USERS", "BULLETIN", "20", "", "missing"}, 4, "Title file does not exist"},  // an empty argument names no file
        {{"USERS", "BULLETIN", "20", "/dev/zero"}, 4, "Title file does not exist"},
        {{"USERS", "BULLETIN", "20", "FIFO"}, 4, "Title file does not exist"},
        {{"USERS", "BULLETIN", "20", "folder"}, 4, "Title file does not exist"},
        {{"USERS", "BULLETIN", "20", "/proc/self/mem"}, 4, "Title file can not be read"},
        {{"USERS", "BULLETIN", "20", "TITLE", "missing"}, 5, "Caption file does not exist"},
        {{"USERS", "BULLETIN", "20", "TITLE", "/dev/zero"}, 5, "Caption file does not exist"},
        {{"USERS", "BULLETIN", "20", "TITLE", "FIFO"}, 5, "Caption file does not exist"},
        {{"USERS", "BULLETIN", "20", "TITLE", "folder"}, 5, "Caption file does not exist"},
        {{"USERS", "BULLETIN", "20", "TITLE", "/proc/self/mem"}, 5, "Caption file can not be read"},
    };
    // Were /dev/zero copied, the limit would end it before it fills the disk;
    // were a FIFO waited on, the deadline would end the wait.
    launch how;
    how.file_size_limit = 1 << 20;
    how.deadline = 60;
    for (const row& c : rows) {
        std::string what = "title \"" + c.args[3] + "\"" + (c.code == 5 ? ", caption \"" + c.args[4] + "\"" : "");
        if (c.args.back() == "/proc/self/mem" && !mem_read_fails) {
            std::cout << "skipped " << what << ": needs Linux /proc/self/mem read natively or under qemu-user or wine\n";
            continue;
        }
        outcome r = memroll(c.args, how);
        EXPECT_EQ(c.code, r.code) << what;
        if (c.code == 4) {
            EXPECT_BYTES(message(c.message), r.out) << what;
            EXPECT_BYTES("", get("BULLETIN")) << what;
        } else {
            EXPECT_BYTES(run_output(2) + message(c.message), r.out) << what;
            EXPECT_BYTES(crlf("T\n" + expected_roster({"ADA"})), get("BULLETIN")) << what;
        }
    }
}

TEST_F(Run, TitleAndCaptionFilesAreCopiedByteForByte)
{
    put("USERS", user_record("Ada", 20, "000000"));
    const std::string ada = expected_roster({"ADA"});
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

// A failed write to the bulletin is reported, whether it comes at the close,
// during the scan or in the copy of a title or caption, which stops there.
TEST_F(Run, FailedBulletinWriteIsReported)
{
    // Under wine the path reaches /dev/full through the Z: drive, and a write
    // there fails as on a full disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // Small enough to be written only at the close, and large enough to fill
    // the buffer during the scan.
    put("TWO", repeat(user_record("Ada", 20, "000000"), 2));
    put("LONG", repeat(user_record("Ada", 20, "000000"), 20000));
    put("TITLE", "T\n");
    // A terabyte, sparse: copied to the end it would take far longer than the deadline.
    put("HUGE", "");
    ASSERT_EQ(0, truncate(path("HUGE").c_str(), off_t{1} << 40));
    struct row {
        const char* what;
        std::vector<std::string> args;
        bool banner_first;  // the banner is out before the write that fails
    } rows[] = {
        {"2 records", {"TWO", "/dev/full", "20"}, true},
        {"20000 records", {"LONG", "/dev/full", "20"}, true},
        {"a huge title", {"TWO", "/dev/full", "20", "HUGE"}, false},
        {"a huge caption", {"TWO", "/dev/full", "20", "TITLE", "HUGE"}, true},
    };
    launch how;
    how.deadline = 60;
    const std::string banner = crlf(expected_banner());
    for (const row& c : rows) {
        outcome r = memroll(c.args, how);
        EXPECT_EQ(2, r.code) << c.what;
        EXPECT_TRUE(ends_with(message("Bulletin file can not be written"), r.out)) << c.what;
        if (c.banner_first) {
            EXPECT_BYTES(banner, r.out.substr(0, banner.size())) << c.what;
        }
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

// A device has no file identity to compare with the inputs and nothing to
// empty: it is written to, not refused, with standard output on the same
// device too, as a cron job has it: a device is never emptied and holds no
// bulletin to spoil.
TEST_F(Run, BulletinMayBeADevice)
{
    if (!fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/null here";
    put("USERS", user_record("Ada", 20, "000000"));
    struct row {
        std::string bulletin;
        std::string out_file;  // standard output onto it, or a pipe when empty
    };
    std::vector<row> rows = {{"/dev/null", ""}, {"/dev/null", "/dev/null"}};
    if (wrapped_by_wine())
        rows.push_back({"NUL", ""});
    if (native_or_qemu_user() && fs::exists("/dev/stdout"))
        rows.push_back({"/dev/stdout", "/dev/null"});
    for (const row& c : rows) {
        std::string what = c.bulletin + (c.out_file.empty() ? "" : " with standard output on " + c.out_file);
        launch how;
        how.out_file = c.out_file;
        outcome r = memroll({"USERS", c.bulletin, "20"}, how);
        EXPECT_EQ(0, r.code) << what;
        EXPECT_BYTES(c.out_file.empty() ? run_output(1) : "", r.out) << what;
    }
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
    EXPECT_TRUE(ends_with(message("Users file can not be read"), r.out));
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
        {"no caption file", {"SMALL", "BULLETIN", "20", "TITLE", "NO_SUCH"}, 5, crlf("T\n" + expected_roster({"ADA"}))},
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
            EXPECT_EQ(c.code, r.code) << c.what << ", standard output " << s.what << "; standard error: " << r.err;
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
        bool onto_bulletin;  // standard output onto BULLETIN, or else the pipe
        bool append;
        std::string after;   // what standard output went to holds afterwards; BULLETIN was "old bulletin"
    } rows[] = {
        {"> BULLETIN", "BULLETIN", true, false, refused},
        {">> BULLETIN", "BULLETIN", true, true, "old bulletin" + refused},
        {"/dev/stdout, > BULLETIN", "/dev/stdout", true, false, refused},
        {"/dev/stdout, >> BULLETIN", "/dev/stdout", true, true, "old bulletin" + refused},
        {"/dev/stdout onto the same pipe", "/dev/stdout", false, false, refused},
    };
    for (const row& c : rows) {
        if (c.bulletin_arg == "/dev/stdout" && !(native_or_qemu_user() && fs::exists("/dev/stdout"))) {
            std::cout << "skipped " << c.what << ": /dev/stdout is a Linux path\n";
            continue;
        }
        put("BULLETIN", "old bulletin");
        launch how;
        if (c.onto_bulletin)
            how.out_file = "BULLETIN";
        how.out_append = c.append;
        outcome r = memroll({"USERS", c.bulletin_arg, "20"}, how);
        EXPECT_EQ(2, r.code) << c.what;
        EXPECT_BYTES(c.after, c.onto_bulletin ? get("BULLETIN") : r.out) << c.what;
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
    if (wrapped_by_wine() && runs_as_32_bit_windows_program())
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

// Each failure names its file and the cause on standard error, as one line
// "memroll: PATH: REASON", standard error being no terminal here; the message
// on standard output is unchanged. A good run writes nothing there. Where the
// cause is the system's, its words are the system's own: strerror's here;
// under wine those of Windows, so only their presence is checked there.
TEST_F(Run, FailureSaysWhyOnStandardError)
{
    put("USERS", user_record("Ada", 20, "000000"));
    put("title", "T\n");
    fs::create_directory(path("folder"));
    struct failure {
        std::vector<std::string> args;
        int code;
        std::string message;
        std::string file;
        std::string reason;   // empty: the system's words, whatever they are
        bool reason_is_errno;  // the reason is strerror of errno_value on POSIX
        int errno_value;
    };
    const failure cases[] = {
        {{"NOFILE", "B", "20"}, 1, "Users file does not exist", "NOFILE", "", true, ENOENT},
        {{"folder", "B", "20"}, 1, "Users file does not exist", "folder", "", true, EISDIR},
        {{"USERS", "nodir/B", "20"}, 2, "Bulletin file can  not be created", "nodir/B", "", true, ENOENT},
        {{"USERS", "USERS", "20"}, 2, "Bulletin file can  not be created", "USERS", "Is the USERS file", false, 0},
        {{"USERS", "/dev/full", "20"}, 2, "Bulletin file can not be written", "/dev/full", "", true, ENOSPC},
        {{"USERS", "title", "20", "title"}, 2, "Bulletin file can  not be created", "title", "Is the title file", false, 0},
        {{"USERS", "B", "abc"}, 3, "Must have a Security Level > 0", "abc", "Reads as security level 0", false, 0},
        {{"USERS", "B", "20", "notitle"}, 4, "Title file does not exist", "notitle", "", true, ENOENT},
        {{"USERS", "B", "20", "/dev/null"}, 4, "Title file does not exist", "/dev/null", "Not a regular file", false, 0},
        {{"USERS", "B", "20", "title", "nocaption"}, 5, "Caption file does not exist", "nocaption", "", true, ENOENT},
    };
    for (const failure& f : cases) {
        SCOPED_TRACE(f.args[0] + " " + f.args[1] + " " + f.args[2]);
        outcome r = memroll(f.args);
        EXPECT_EQ(f.code, r.code);
        ASSERT_GE(r.out.size(), f.message.size() + 2);
        EXPECT_EQ(f.message + "\r\n", r.out.substr(r.out.size() - f.message.size() - 2));
        std::string head = "memroll: " + f.file + ": ";
        ASSERT_EQ(0u, r.err.rfind(head, 0)) << r.err;
        ASSERT_EQ('\n', r.err.back()) << r.err;
        std::string reason = r.err.substr(head.size(), r.err.size() - head.size() - 1);
        // Standard error on Windows is a text stream: the line ends in CR LF.
        if (wrapped_by_wine() && !reason.empty() && reason.back() == '\r')
            reason.pop_back();
        EXPECT_EQ(std::string::npos, reason.find('\n')) << "one line only: " << r.err;
        if (!f.reason.empty())
            EXPECT_EQ(f.reason, reason);
        else if (f.reason_is_errno && !wrapped_by_wine())
            EXPECT_EQ(std::strerror(f.errno_value), reason);
        else
            EXPECT_FALSE(reason.empty());
    }
    outcome good = memroll({"USERS", "B", "20"});
    EXPECT_EQ(0, good.code);
    EXPECT_EQ("", good.err);
}

// Names that the ANSI code page of Windows cannot spell are the names opened
// (none is taken for a look-alike it can spell), refused by the same rules,
// and written to standard error as they are.
TEST_F(Run, NamesOutsideTheAnsiCodePageAreTheNamesOpened)
{
    const std::string users = user_record("Ada", 20, "000000");
    put("USERS", users);
    put("\xc3\x9csers\xe4\xb8\xad", users);   // Üsers中
    put("Omega.txt", "old Omega\n");
    const std::string omega = "\xce\xa9mega.txt";   // Ωmega.txt
    outcome r = memroll({"USERS", omega, "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_BYTES(full_bulletin({"ADA"}), get(omega));
    EXPECT_EQ("old Omega\n", get("Omega.txt"));

    r = memroll({"\xc3\x9csers\xe4\xb8\xad", "B", "20"});
    EXPECT_EQ(0, r.code);
    EXPECT_BYTES(full_bulletin({"ADA"}), get("B"));

    const std::string never = "\xcf\x89\xe4\xb8\xad.txt";   // ω中.txt
    struct row {
        std::vector<std::string> args;
        std::string what;   // the name standard error gives
    } refused[] = {
        {{"\xc3\x9csers\xe4\xb8\xad", "./\xc3\x9csers\xe4\xb8\xad", "20"}, "./\xc3\x9csers\xe4\xb8\xad"},
        {{"USERS", never, "20", never}, never},
        {{"USERS", never, "20", "USERS", "./" + never}, never},
    };
    std::vector<row> rows(std::begin(refused), std::end(refused));
    // Windows compares names ignoring case, beyond ASCII too.
    if (wrapped_by_wine())
        rows.push_back({{"USERS", never, "20", "USERS", "\xce\xa9\xe4\xb8\xad.TXT"}, never});   // Ω中.TXT
    for (const row& c : rows) {
        r = memroll(c.args);
        EXPECT_EQ(2, r.code) << c.what;
        EXPECT_BYTES(message("Bulletin file can  not be created"), r.out) << c.what;
        EXPECT_EQ(0u, r.err.rfind("memroll: " + c.what + ": Is the ", 0)) << r.err;
        EXPECT_FALSE(exists(never)) << c.what;
    }
    EXPECT_EQ(users, get("\xc3\x9csers\xe4\xb8\xad"));

    r = memroll({"\xce\xa9missing", "B", "20"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(0u, r.err.rfind("memroll: \xce\xa9missing: ", 0)) << r.err;
}

// The reason line stays one line of printable text whatever the name holds,
// and shows each name as the shell reads it back: one that holds a control,
// bytes that are no UTF-8, a character a viewer hides or turns round, or what
// means more to the shell than itself (as ls quotes names) is quoted; any
// other is written as it is.
TEST_F(Run, ReasonLineQuotesANameThatWouldBreakIt)
{
    struct row {
        std::string name;
        std::string shown;
        bool through_wine;   // wine passes it to a Windows program as it is
    } rows[] = {
        {"NO\x1b[31mRED", "'NO'$'\\033''[31mRED'", true},
        {"B\nmemroll: FORGED", "'B'$'\\n''memroll: FORGED'", true},
        {"A\rB", "'A'$'\\r''B'", true},
        {"DEL\x7f", "'DEL'$'\\177'", true},
        {"O'Neil", "'O'\\''Neil'", true},
        {"bad\xff\xc3(", "'bad'$'\\377\\303''('", false},
        {"caf\xc3\xa9 \xe4\xb8\xad $x \"q\"", "'caf\xc3\xa9 \xe4\xb8\xad $x \"q\"'", true},
        {"NO: Permission denied ", "'NO: Permission denied '", true},
        {"~pcb", "'~pcb'", true},
        {"#1", "'#1'", true},
        {"LEVEL=20", "'LEVEL=20'", true},
        {"{", "'{'", true},
        {"USERS\xe2\x80\xae" "TXT.EXE", "'USERS'$'\\342\\200\\256''TXT.EXE'", true},
        {"\xef\xbb\xbfUSERS\xc2\xad", "$'\\357\\273\\277''USERS'$'\\302\\255'", true},
        {"caf\xc3\xa9_\xe4\xb8\xad{}~#%+,-.:@]", "caf\xc3\xa9_\xe4\xb8\xad{}~#%+,-.:@]", true},
    };
    for (const row& c : rows) {
        if (wrapped_by_wine() && !c.through_wine) {
            std::cout << "skipped " << c.shown << ": wine turns bytes that are no UTF-8 into other characters "
                      << "before a Windows program sees them\n";
            continue;
        }
        outcome r = memroll({c.name, "B", "20"});
        EXPECT_EQ(1, r.code) << c.shown;
        std::string head = "memroll: " + c.shown + ": ";
        EXPECT_EQ(0u, r.err.rfind(head, 0)) << r.err;
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line only: " << r.err;
        for (std::size_t i = head.size(); i < r.err.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(r.err[i]);
            EXPECT_TRUE(b >= 0x20 || (b == '\r' && i + 2 == r.err.size()) || i + 1 == r.err.size())
                << "a control in the reason: " << r.err;
        }
    }
}
