// memroll: writes a bulletin thanking every subscriber of one security level,
// read from the BBS's USERS file.
//
// memroll USERS_file BULLETIN_file security_level [title.ext] [caption.ext]
// memroll --version | --help

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "bulletin/bulletin.h"
#include "exit_codes.h"
#include "output.h"
#include "quote.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "sys/sys.h"
#include "users/users.h"

// How long a reader of standard output's pipe is given, at the end, to take
// out what the run wrote to it.
static constexpr int reader_wait_ms = 2000;

// What the command line asks for.
enum class run_kind {
    help_screen,  // fewer than three arguments: the help screen, a key, exit 99
    version,      // --version alone: the version on standard output
    usage_text,   // --help alone, or the system's own switch (/? on DOS and Windows): the usage
    bulletin,     // three arguments or more: the bulletin
};

// The command line, read once; the paths and the level only for a bulletin.
struct command_line {
    run_kind kind;
    const char* users_path;
    const char* bulletin_path;
    const char* level;
    const char* title_path;     // null when not given
    const char* caption_path;   // null when not given
};

static bool is_word(const char* arg, const char* word)
{
    return word != nullptr && std::strcmp(arg, word) == 0;
}

// Arguments after the fifth are ignored; one argument other than the
// version's and the usage's asks for the help screen, as none and two do.
static command_line read_command_line(int argc, char** argv)
{
    if (argc >= 4)
        return {run_kind::bulletin, argv[1], argv[2], argv[3], argc > 4 ? argv[4] : nullptr,
                argc > 5 ? argv[5] : nullptr};
    run_kind kind = run_kind::help_screen;
    if (argc == 2 && is_word(argv[1], "--version"))
        kind = run_kind::version;
    else if (argc == 2 && (is_word(argv[1], "--help") || is_word(argv[1], help_switch)))
        kind = run_kind::usage_text;
    return {kind, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// How the run ends: its exit code (exit_done while it goes on), the message
// for standard output (null for none) and, for the reason line on standard
// error (null reason for none), what failed and why: the name of a file or
// argument the command line gave, or, null, standard output.
struct outcome {
    int code;
    const char* message;
    const char* what;
    const char* reason;
};

// The run's state, main's own: standard output, the files once open, the
// screen saved at the start, and how the run ends.
struct run {
    out_sink out;            // standard output
    bool out_is_terminal;
    int users;               // -1 until the USERS file is open
    out_sink bulletin;       // its fd -1 until the bulletin is created
    const char* users_path;
    const char* bulletin_path;
    saved_screen screen;
    outcome end;
};

// Each step of a run returns whether the run goes on; one that ends it says
// how here, and returns false.
static bool end_run(run& r, int code, const char* message, const char* what, const char* reason)
{
    r.end = {code, message, what, reason};
    return false;
}

// Ctrl-C or Ctrl-Break came (may_draw::interrupted, interrupted).
static bool broken_off(run& r)
{
    return end_run(r, exit_on_break, nullptr, nullptr, nullptr);
}

// Ends the run with the failure of a file at path, for the error last_error
// told; a Ctrl-C or Ctrl-Break that came instead ends it as interrupted.
static bool file_failed(run& r, int code, const char* message, const char* path, int error)
{
    if (error == interrupted)
        return broken_off(r);
    return end_run(r, code, message, path, error_text(error));
}

// Ends the run with a failed write to the bulletin.
static bool unwritten(run& r)
{
    return end_run(r, bulletin_failure.code, bulletin_failure.failed_later, r.bulletin_path,
                   error_text(r.bulletin.error));
}

// Says on standard error what failed and why, as one line "memroll: WHAT:
// REASON", for the log or mail that keeps it: a name that would break the
// line, mislead its reader or mean more to a shell is quoted (quote.h). Not
// on the terminal, where the message on the screen says it.
static void tell_reason(const outcome& end)
{
    if (end.reason == nullptr || is_terminal(2))
        return;
    bool written = true;
    quote_emit to_error = [](void* ok, const char* bytes, std::size_t n) {
        bool& still = *static_cast<bool*>(ok);
        still = still && write_all(2, bytes, n);
    };
    to_error(&written, "memroll: ", 9);
    if (end.what != nullptr)
        quote_name(end.what, names_form, to_error, &written);
    else
        to_error(&written, "standard output", 15);
    for (const char* part : {": ", end.reason, "\n"})
        to_error(&written, part, std::strlen(part));
}

// Closes the files still open, the USERS file first. What was written to the
// bulletin stays; after an interrupt, what it still queues is not written.
// False if the bulletin's last writes or its close failed.
static bool close_files(run& r, bool interrupted_run)
{
    if (r.users >= 0)
        close_file(r.users);
    r.users = -1;
    if (r.bulletin.fd < 0)
        return true;
    if (interrupted_run) {
        close_file(r.bulletin.fd);
        r.bulletin.fd = -1;
        return true;
    }
    return close_bulletin(r.bulletin);
}

// Writes out what standard output queues. Before the screen is put back, a
// pipe's reader is given a bounded while to take it out, so that a reader
// that passes it to the terminal (tee) shows it on the alternate screen,
// which takes it away, and not on the shell's screen.
static void hand_over_output(run& r)
{
    flush_sink(r.out);
    if (!r.out_is_terminal && r.screen.made)
        wait_until_read(r.out.fd, reader_wait_ms);
}

// The one end of every run: the reason line, the files closed, standard
// output written out, and then either the screen put back or, for a failure
// message, the message at the cursor. Returns the exit code.
static int finish(run& r)
{
    tell_reason(r.end);
    close_files(r, r.end.code == exit_on_break);
    hand_over_output(r);
    if (r.end.message != nullptr) {
        prepare_failure_message(r.screen);
        put_text(r.out, r.end.message);
        put_text(r.out, "\n");
    } else {
        restore_screen(r.screen);
    }
    flush_sink(r.out);
    return r.end.code;
}

// Where the banner and spinner go: drawn on the terminal when standard
// output is the terminal the console draws on; written whole to a file or a
// pipe; not at all to a terminal the console does not draw on (started in
// the background, TERM=dumb, showing the bulletin), where they would only
// mix with what the sysop types or reads.
static screen_place place_of_screen(bool out_is_terminal)
{
    if (!out_is_terminal)
        return screen_place::output;
    return console_draws() ? screen_place::terminal : screen_place::nowhere;
}

// What the command line asked for, written to standard output: --version or
// --help. If it could not be written, exit 2 with the reason.
static bool answer(run& r, void (*text)(out_sink&))
{
    text(r.out);
    return flush_sink(r.out) || end_run(r, exit_answer_unwritten, nullptr, nullptr, error_text(r.out.error));
}

// The help screen, which ends with exit 99 once a key came.
static bool show_help(run& r)
{
    if (!usage(r.out, r.out_is_terminal))
        return broken_off(r);
    return end_run(r, exit_help_shown, nullptr, nullptr, nullptr);
}

static bool open_users(run& r)
{
    r.users = open_users_file(r.users_path);
    return r.users >= 0 || file_failed(r, users_failure.code, users_failure.not_opened, r.users_path, last_error());
}

// Creates the bulletin, or empties an old one.
static bool open_bulletin(run& r, const command_line& cl)
{
    const char* refusal;
    int fd = create_bulletin(r.bulletin_path, r.users, cl.title_path, cl.caption_path, refusal);
    if (fd < 0 && refusal != nullptr)
        return end_run(r, bulletin_failure.code, bulletin_failure.not_opened, r.bulletin_path, refusal);
    if (fd < 0)
        return file_failed(r, bulletin_failure.code, bulletin_failure.not_opened, r.bulletin_path, last_error());
    init_sink(r.bulletin, fd, false);
    // A bulletin written to the terminal itself shows there, on its normal
    // screen: nothing is drawn over it.
    if (console_is(fd))
        leave_screen_alone(r.screen);
    return true;
}

// Checked only once the bulletin is created: a bad level leaves it empty, as
// scripts expect.
static bool read_level(run& r, const char* level, int16_t& sec_target)
{
    sec_target = parse_level(level);
    return sec_target != 0 || end_run(r, bad_level.code, bad_level.message, level, "Reads as security level 0");
}

// The head or foot section: every byte of the file at path, or, with no path,
// the built-in text.
static bool write_section(run& r, const char* path, const file_failure& file, void (*built_in)(out_sink&))
{
    if (path == nullptr) {
        built_in(r.bulletin);
    } else {
        // Opened for writing too: a read-only title or caption is refused, and callers rely on its exit code.
        int fd = open_read_write(path);
        if (fd < 0)
            return file_failed(r, file.code, file.not_opened, path, last_error());
        bool copied = copy_file(fd, r.bulletin);
        int error = last_error();
        close_file(fd);
        if (!copied)
            return file_failed(r, file.code, file.failed_later, path, error);
    }
    return !sink_failed(r.bulletin) || unwritten(r);
}

// The record scan: reads every whole record in file order, takes one spinner
// step for each, and writes each record of level sec_target to the roster.
static bool scan_users(run& r, uint64_t file_length, int16_t sec_target, const char (&datestr)[7], int year,
                       screen_place place)
{
    static unsigned char block[read_batch_records * record_size];
    spinner sp;
    init_spinner(sp, place);
    roster ro{0};
    uint64_t records = file_length / record_size;
    std::size_t per_read = records_per_read(records);
    for (uint64_t rec_num = 0; rec_num < records;) {
        std::size_t batch = records - rec_num < per_read ? static_cast<std::size_t>(records - rec_num) : per_read;
        if (!read_at(r.users, block, batch * record_size, rec_num * record_size))
            return file_failed(r, users_failure.code, users_failure.failed_later, r.users_path, last_error());
        if (!status_steps(r.out, sp, batch))
            return broken_off(r);
        // A pointer that steps from record to record: in 16-bit code an index
        // would cost a multiplication a record.
        const unsigned char* const end = block + batch * record_size;
        for (const unsigned char* at = block; at != end; at += record_size) {
            const user_rec* record_ptr = record_view(at, 0);
            int16_t sec_level = check_for_security(record_ptr, sec_target);
            if (sec_level == -1)
                write_roster_entry(r.bulletin, ro, record_ptr->name, membership_current(datestr, year, record_ptr));
        }
        rec_num += batch;
        if (sink_failed(r.bulletin))
            return unwritten(r);
    }
    return finish_status(r.out, sp) || broken_off(r);
}

// The USERS file closed, then the bulletin; a failure of the bulletin's last
// writes or of its close is a failed write.
static bool close_both(run& r)
{
    return close_files(r, false) || unwritten(r);
}

static bool write_bulletin(run& r, const command_line& cl)
{
    save_screen(r.screen);
    int16_t sec_target;
    if (!open_users(r) || !open_bulletin(r, cl) || !read_level(r, cl.level, sec_target))
        return false;
    flush_sink(r.out);
    clear_screen();
    if (!write_section(r, cl.title_path, title_failure, write_title_box))
        return false;

    char datestr[7];
    calendar_date now = today();
    make_datestr(datestr, now.year, now.month, now.day);
    uint64_t file_length = filesize(r.users);

    const screen_place place = place_of_screen(r.out_is_terminal);
    if (!write_banner(r.out, place))
        return broken_off(r);
    if (!scan_users(r, file_length, sec_target, datestr, now.year, place))
        return false;
    write_roster_end(r.bulletin);
    return write_section(r, cl.caption_path, caption_failure, write_legend) && close_both(r);
}

// Standard output set up, no file open, and a run that goes on.
static void begin_run(run& r, const command_line& cl)
{
    r.out_is_terminal = is_terminal(1);
    init_sink(r.out, 1, r.out_is_terminal);
    r.users = -1;
    r.bulletin.fd = -1;
    r.users_path = cl.users_path;
    r.bulletin_path = cl.bulletin_path;
    r.end = {exit_done, nullptr, nullptr, nullptr};
}

int main(int argc, char** argv)
{
    start_process(argc, argv);
    const command_line cl = read_command_line(argc, argv);
    static run r;
    begin_run(r, cl);
    if (cl.kind == run_kind::version) {
        answer(r, write_version);
    } else if (cl.kind == run_kind::usage_text) {
        answer(r, write_usage);
    } else {
        set_interrupt_output([] { return take_queued(r.out); });
        console_start(cl.kind == run_kind::help_screen);
        if (cl.kind == run_kind::help_screen)
            show_help(r);
        else
            write_bulletin(r, cl);
    }
    return finish(r);
}
