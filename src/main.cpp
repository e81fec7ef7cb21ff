// memroll: writes a bulletin thanking every subscriber of one security level,
// read from the BBS's USERS file.
//
// memroll USERS_file BULLETIN_file security_level [title.ext] [caption.ext]

#include <cstdint>
#include <cstdlib>

#include "bulletin/bulletin.h"
#include "output.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "sys/sys.h"
#include "users/users.h"

// Records read per call: large enough that reading costs little more than
// copying, small enough to stay in the cache.
static constexpr std::size_t batch_records = 1024;

// A file of fewer than 16 full batches is read in 16 pieces (of at least 64
// records): each page of the buffer costs a fault the first time it is
// filled, and for a small file those faults cost more than the calls saved.
static std::size_t records_per_read(uint64_t records)
{
    uint64_t piece = records / 16;
    return piece >= batch_records ? batch_records : piece <= 64 ? 64 : static_cast<std::size_t>(piece);
}

int main(int argc, char** argv)
{
    start_process();
    static out_sink out;        // standard output
    static out_sink bulletin;
    init_sink(out, 1, is_terminal(1));
    set_interrupted_output(out);
    console_start();

    if (argc < 4)
        usage(out);

    saved_screen screen{};
    const char* title_path = argc > 4 ? argv[4] : nullptr;
    const char* caption_path = argc > 5 ? argv[5] : nullptr;
    int users = -1;
    bool bulletin_open = false;

    // Every failure ends here: what was written to the bulletin stays, the
    // message goes to standard output.
    auto die = [&](int code, const char* message) {
        if (bulletin_open)
            close_bulletin(bulletin);
        flush_sink(out);
        prepare_failure_message(screen);
        put_text(out, message);
        put_text(out, "\n");
        flush_sink(out);
        std::exit(code);
    };
    auto check_written = [&]() {
        if (bulletin.bad) {
            bulletin_open = false;
            close_bulletin(bulletin);
            die(2, "Bulletin file can not be written");
        }
    };

    save_screen(screen);

    users = open_users_file(argv[1]);
    if (users < 0)
        die(1, "Users file does not exist");

    int bulletin_fd = create_bulletin(argv[2], users, title_path, caption_path);
    if (bulletin_fd < 0)
        die(2, "Bulletin file can  not be created");
    init_sink(bulletin, bulletin_fd, false);
    bulletin_open = true;

    int16_t sec_target = parse_level(argv[3]);
    if (sec_target == 0)
        die(3, "Must have a Security Level > 0");

    flush_sink(out);
    clear_screen();

    if (title_path != nullptr) {
        int title = open_read_write(title_path);
        if (title < 0)
            die(4, "Title file does not exist");
        if (!copy_file(title, bulletin))
            die(4, "Title file can not be read");
        close_file(title);
    } else {
        write_title_box(bulletin);
    }
    check_written();

    char datestr[7];
    calendar_date now = today();
    make_datestr(datestr, now.year, now.month, now.day);
    uint64_t file_length = filesize(users);

    write_banner(out);

    static unsigned char block[batch_records * record_size];
    spinner sp;
    init_spinner(sp, out.direct);
    roster r{0};
    uint64_t records = file_length / record_size;
    std::size_t per_read = records_per_read(records);
    for (uint64_t rec_num = 0; rec_num < records;) {
        std::size_t batch = records - rec_num < per_read ? static_cast<std::size_t>(records - rec_num) : per_read;
        if (!read_at(users, block, batch * record_size, rec_num * record_size))
            die(1, "Users file can not be read");
        status_steps(12, 8, out, sp, batch);   // one spinner step for each record read
        for (std::size_t i = 0; i < batch; ++i) {
            const user_rec* record_ptr = record_view(block, i);
            int16_t sec_level = check_for_security(record_ptr, sec_target);
            if (sec_level == -1)
                write_roster_entry(bulletin, r, record_ptr->name, membership_current(datestr, now.year, record_ptr));
        }
        rec_num += batch;
        check_written();
    }
    finish_status(12, 8, out, sp);
    write_roster_end(bulletin);

    if (caption_path != nullptr) {
        int caption = open_read_write(caption_path);
        if (caption < 0)
            die(5, "Caption file does not exist");
        if (!copy_file(caption, bulletin))
            die(5, "Caption file can not be read");
        close_file(caption);
    } else {
        write_legend(bulletin);
    }

    close_file(users);
    bulletin_open = false;
    if (!close_bulletin(bulletin))
        die(2, "Bulletin file can not be written");

    flush_sink(out);
    restore_screen(screen);
    flush_sink(out);
    return 0;
}
