// bench_gen USERS_file RECORDS LEVEL EVERY OTHER: writes a USERS file of
// RECORDS records for the benchmark. Record n holds security level LEVEL when
// n is a multiple of EVERY and OTHER otherwise (EVERY 1: all of them at LEVEL,
// EVERY 4: a quarter). Names are numbered, in mixed case; expirations cycle
// through never, long past and far ahead, so that both letter cases are
// written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "userfile.h"
#include "users/user_rec.h"

static constexpr std::size_t block_records = 4096;
static char block[block_records * record_size];

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_gen USERS_file RECORDS LEVEL EVERY OTHER\n");
        return 2;
    }
    unsigned long long records = std::strtoull(argv[2], nullptr, 10);
    unsigned level = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    unsigned long long every = std::strtoull(argv[4], nullptr, 10);
    unsigned other = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
    if (every == 0 || level > 255 || other > 255) {
        std::fprintf(stderr, "bench_gen: bad arguments\n");
        return 2;
    }
    static const char* const expirations[] = {"000000", "891231", "781231", "991231"};
    static const char* const surnames[] = {"Smith", "o'BRIEN", "van der Berg", "LEE", "Nakamura", "garcia"};

    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The block starts as records 0 to 4095 and is renumbered for each write;
    // the levels repeat with it because 4096 is a multiple of 1 and of 4.
    if (block_records % every != 0) {
        std::fprintf(stderr, "bench_gen: EVERY must divide %zu\n", block_records);
        return 2;
    }
    for (std::size_t i = 0; i < block_records; ++i) {
        std::string name = std::string("Member 0000000 ") + surnames[i % 6];
        std::string rec = user_record(name, i % every == 0 ? level : other, expirations[i % 4]);
        std::memcpy(block + i * record_size, rec.data(), record_size);
    }
    for (unsigned long long first = 0; first < records; first += block_records) {
        std::size_t n = records - first < block_records ? static_cast<std::size_t>(records - first) : block_records;
        for (std::size_t i = 0; i < n; ++i) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%07llu", (first + i) % 10000000ull);
            std::memcpy(block + i * record_size + 7, digits, 7);
        }
        std::size_t want = n * record_size;
        if (write(fd, block, want) != static_cast<ssize_t>(want)) {
            std::perror(argv[1]);
            return 1;
        }
    }
    if (close(fd) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
