// memroll: writes a bulletin thanking every subscriber of one security level,
// read from the BBS's USERS file.
//
// memroll USERS_file BULLETIN_file security_level [title.ext] [caption.ext]
// memroll --version | --help

#include <cstdint>
#include <cstdlib>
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

// What ending the run needs: standard output, the bulletin once it is open,
// and the screen saved at the start.
struct run {
    out_sink* out;
    bool out_is_terminal;
    out_sink* bulletin;     // null until the bulletin is created
    const char* users_path;
    const char* bulletin_path;
    saved_screen screen;
};

// Says on standard error what failed and why, as one line "memroll: WHAT:
// REASON", for the log or mail that keeps it. Not on the terminal, where the
// message on the screen says it.
static void tell_reason_of(const char* what, bool is_path, const char* reason)
{
    if (is_terminal(2))
        return;
    bool written = true;
    quote_emit to_error = [](void* ok, const char* bytes, std::size_t n) {
        bool& still = *static_cast<bool*>(ok);
        still = still && write_all(2, bytes, n);
    };
    to_error(&written, "memroll: ", 9);
    if (is_path)
        quote_name(what, names_form, to_error, &written);
    else
        to_error(&written, what, std::strlen(what));
    for (const char* part : {": ", reason, "\n"})
        to_error(&written, part, std::strlen(part));
}

// The reason line of a file's failure: a path that would break the line,
// mislead its reader or mean more to a shell is quoted (quote.h).
static void tell_reason(const char* path, const char* reason)
{
    tell_reason_of(path, true, reason);
}

// Writes out what standard output queues. Before the screen is put back, a
// pipe's reader is given a bounded while to take it out, so that a reader
// that passes it to the terminal (tee) shows it on the alternate screen,
// which takes it away, and not on the shell's screen.
static void hand_over_output(run& r)
{
    flush_sink(*r.out);
    if (!r.out_is_terminal && console_draws())
        wait_until_read(r.out->fd, reader_wait_ms);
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

// Ends the run with a failure of the file at path, for reason: what was
// written to the bulletin stays, the message goes to standard output at the
// cursor.
[[noreturn]] static void fail(run& r, int code, const char* message, const char* path, const char* reason)
{
    tell_reason(path, reason);
    if (r.bulletin != nullptr) {
        close_bulletin(*r.bulletin);
        r.bulletin = nullptr;
    }
    hand_over_output(r);
    prepare_failure_message(r.screen);
    put_text(*r.out, message);
    put_text(*r.out, "\n");
    flush_sink(*r.out);
    std::exit(code);
}

// Writes what the command line asked for to standard output. Exit 0, or, if
// it could not be written, 2 with the reason on standard error.
static int answer(out_sink& out, void (*text)(out_sink&))
{
    text(out);
    if (flush_sink(out))
        return exit_done;
    tell_reason_of("standard output", false, error_text(out.error));
    return exit_answer_unwritten;
}

// Ends the run if a write to the bulletin has failed.
static void check_written(run& r)
{
    if (r.bulletin->bad)
        fail(r, bulletin_failure.code, bulletin_failure.failed_later, r.bulletin_path, error_text(r.bulletin->error));
}

// The head or foot section: every byte of the file at path, or, with no path,
// the built-in text.
static void write_section(run& r, const char* path, const file_failure& file, void (*built_in)(out_sink&))
{
    if (path == nullptr) {
        built_in(*r.bulletin);
        return;
    }
    // Opened for writing too: a read-only title or caption is refused, and callers rely on its exit code.
    int fd = open_read_write(path);
    if (fd < 0)
        fail(r, file.code, file.not_opened, path, error_text(last_error()));
    if (!copy_file(fd, *r.bulletin))
        fail(r, file.code, file.failed_later, path, error_text(last_error()));
    close_file(fd);
}

// The record scan: reads every whole record in file order, takes one spinner
// step for each, and writes each record of level sec_target to the roster.
static void scan_users(run& r, int users, uint64_t file_length, int16_t sec_target, const char (&datestr)[7], int year,
                       spinner& sp)
{
    static unsigned char block[read_batch_records * record_size];
    roster ro{0};
    uint64_t records = file_length / record_size;
    std::size_t per_read = records_per_read(records);
    for (uint64_t rec_num = 0; rec_num < records;) {
        std::size_t batch = records - rec_num < per_read ? static_cast<std::size_t>(records - rec_num) : per_read;
        if (!read_at(users, block, batch * record_size, rec_num * record_size))
            fail(r, users_failure.code, users_failure.failed_later, r.users_path, error_text(last_error()));
        status_steps(*r.out, sp, batch);
        // A pointer that steps from record to record: in 16-bit code an index
        // would cost a multiplication a record.
        const unsigned char* const end = block + batch * record_size;
        for (const unsigned char* at = block; at != end; at += record_size) {
            const user_rec* record_ptr = record_view(at, 0);
            int16_t sec_level = check_for_security(record_ptr, sec_target);
            if (sec_level == -1)
                write_roster_entry(*r.bulletin, ro, record_ptr->name, membership_current(datestr, year, record_ptr));
        }
        rec_num += batch;
        check_written(r);
    }
    finish_status(*r.out, sp);
}

int main(int argc, char** argv)
{
    start_process(argc, argv);
    const command_line cl = read_command_line(argc, argv);
    static out_sink out;        // standard output
    static out_sink bulletin;
    const bool out_is_terminal = is_terminal(1);
    init_sink(out, 1, out_is_terminal);
    if (cl.kind == run_kind::version)
        return answer(out, write_version);
    if (cl.kind == run_kind::usage_text)
        return answer(out, write_usage);
    set_interrupt_output([] { return take_queued(out); });
    console_start(cl.kind == run_kind::help_screen);
    if (cl.kind == run_kind::help_screen) {
        usage(out, out_is_terminal);
        return exit_help_shown;
    }

    run r{&out, out_is_terminal, nullptr, cl.users_path, cl.bulletin_path, {}};
    save_screen(r.screen);

    int users = open_users_file(cl.users_path);
    if (users < 0)
        fail(r, users_failure.code, users_failure.not_opened, cl.users_path, error_text(last_error()));

    const char* refusal;
    int bulletin_fd = create_bulletin(cl.bulletin_path, users, cl.title_path, cl.caption_path, refusal);
    if (bulletin_fd < 0)
        fail(r, bulletin_failure.code, bulletin_failure.not_opened, cl.bulletin_path,
             refusal != nullptr ? refusal : error_text(last_error()));
    init_sink(bulletin, bulletin_fd, false);
    r.bulletin = &bulletin;
    // A bulletin written to the terminal itself shows there, on its normal
    // screen: nothing is drawn over it.
    if (console_is(bulletin_fd))
        leave_screen_alone(r.screen);

    // Checked only now that the bulletin is created: a bad level leaves it empty, as scripts expect.
    int16_t sec_target = parse_level(cl.level);
    if (sec_target == 0)
        fail(r, bad_level.code, bad_level.message, cl.level, "Reads as security level 0");

    flush_sink(out);
    clear_screen();
    write_section(r, cl.title_path, title_failure, write_title_box);
    check_written(r);

    char datestr[7];
    calendar_date now = today();
    make_datestr(datestr, now.year, now.month, now.day);
    uint64_t file_length = filesize(users);

    const screen_place place = place_of_screen(out_is_terminal);
    write_banner(out, place);
    spinner sp;
    init_spinner(sp, place);
    scan_users(r, users, file_length, sec_target, datestr, now.year, sp);
    write_roster_end(bulletin);
    write_section(r, cl.caption_path, caption_failure, write_legend);

    close_file(users);
    r.bulletin = nullptr;
    if (!close_bulletin(bulletin))
        fail(r, bulletin_failure.code, bulletin_failure.failed_later, cl.bulletin_path, error_text(bulletin.error));

    hand_over_output(r);
    restore_screen(r.screen);
    flush_sink(out);
    return exit_done;
}
