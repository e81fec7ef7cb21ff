// The floors the bench holds memroll against: what reading the USERS file as
// memroll reads it costs, and writing the bulletin as memroll writes it.
//
//   bench_floor USERS_file
//     reads the file in memroll's pieces (records_per_read) into one fixed
//     buffer of read_batch_records records and does nothing with the bytes.
//   bench_floor USERS_file BULLETIN_file REFERENCE
//     reads the same way and, as it goes, writes the bytes of REFERENCE
//     (memroll's own bulletin for this file and level) to BULLETIN_file in
//     whole sink_bytes pieces at multiples of sink_bytes, from one buffer that
//     holds all of them: REFERENCE mapped whole. Each piece is written once the
//     share of the file read calls for it, as memroll's bulletin fills.
//   bench_floor --cached USERS_file BULLETIN_file REFERENCE
//     the same, but every piece is written from one sink_bytes buffer that
//     stays in the cache: as many bytes, not the same ones.
//
// The bulletin is created: the bench removes the last one first, as it does
// for memroll. Kept to the C library, like the runner, so that its start
// costs what the start of the smallest program costs.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "users/users.h"

static unsigned char block[read_batch_records * record_size];
static char piece[sink_bytes];

static int fail(const char* what)
{
    std::perror(what);
    return 1;
}

int main(int argc, char** argv)
{
    bool cached = argc == 5 && std::strcmp(argv[1], "--cached") == 0;
    char** args = argv + (cached ? 2 : 1);
    int nargs = argc - (cached ? 2 : 1);
    if (nargs != 1 && nargs != 3) {
        std::fprintf(stderr, "usage: bench_floor [[--cached] USERS_file BULLETIN_file REFERENCE | USERS_file]\n");
        return 2;
    }
    int users = open(args[0], O_RDONLY | O_CLOEXEC);
    if (users < 0)
        return fail(args[0]);
    int bulletin = -1;
    const char* bytes = nullptr;    // what is written, sink_bytes at a time
    uint64_t total = 0;             // bytes to write
    if (nargs == 3) {
        bulletin = open(args[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int reference = open(args[2], O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (bulletin < 0 || reference < 0 || fstat(reference, &st) != 0 || st.st_size == 0)
            return fail(bulletin < 0 ? args[1] : args[2]);
        total = static_cast<uint64_t>(st.st_size);
        if (cached) {
            if (pread(reference, piece, total < sizeof piece ? total : sizeof piece, 0) <= 0)
                return fail(args[2]);
            bytes = piece;
        } else {
            void* map = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_POPULATE, reference, 0);
            if (map == MAP_FAILED)
                return fail(args[2]);
            bytes = static_cast<const char*>(map);
        }
        close(reference);
    }
    // Writes up to `upto`, in whole pieces unless it is the end.
    uint64_t written = 0;
    auto write_upto = [&](uint64_t upto) {
        while (written < upto) {
            std::size_t n = upto - written < sink_bytes ? static_cast<std::size_t>(upto - written) : sink_bytes;
            if (write(bulletin, cached ? bytes : bytes + written, n) != static_cast<ssize_t>(n))
                return false;
            written += n;
        }
        return true;
    };

    uint64_t records = static_cast<uint64_t>(lseek(users, 0, SEEK_END)) / record_size;
    std::size_t per_read = records_per_read(records);
    for (uint64_t done = 0; done < records;) {
        std::size_t batch = records - done < per_read ? static_cast<std::size_t>(records - done) : per_read;
        if (pread(users, block, batch * record_size, static_cast<off_t>(done * record_size)) !=
            static_cast<ssize_t>(batch * record_size))
            return fail(args[0]);
        done += batch;
        if (bulletin >= 0 && !write_upto(total * done / records / sink_bytes * sink_bytes))
            return fail(args[1]);
    }
    if (bulletin >= 0 && (!write_upto(total) || close(bulletin) != 0))
        return fail(args[1]);
    return close(users) == 0 ? 0 : 1;
}
