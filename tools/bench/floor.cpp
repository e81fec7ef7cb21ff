// bench_floor USERS_file: reads the file as memroll does, in the pieces
// records_per_read gives into one fixed buffer of read_batch_records records,
// and does nothing with the bytes. The time it takes is the floor under any
// program that reads the file this way.
//
// Kept to the C library, like the runner, so that its start costs what the
// start of the smallest program costs.

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "users/users.h"

static unsigned char block[read_batch_records * record_size];

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor USERS_file\n");
        return 2;
    }
    int users = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (users < 0) {
        std::perror(argv[1]);
        return 1;
    }
    uint64_t records = static_cast<uint64_t>(lseek(users, 0, SEEK_END)) / record_size;
    std::size_t per_read = records_per_read(records);
    for (uint64_t done = 0; done < records;) {
        std::size_t batch = records - done < per_read ? static_cast<std::size_t>(records - done) : per_read;
        if (pread(users, block, batch * record_size, static_cast<off_t>(done * record_size)) !=
            static_cast<ssize_t>(batch * record_size)) {
            std::perror(argv[1]);
            return 1;
        }
        done += batch;
    }
    return close(users) == 0 ? 0 : 1;
}
