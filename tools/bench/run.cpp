// bench_run [--tty] [-o FILE] PROGRAM ARGS...: runs PROGRAM once and prints
// one line, on standard output or appended to FILE,
//   wall_us peak_kib exit_code
// the wall time from just before the fork to the end of wait4, and the peak
// resident memory of the child (ru_maxrss). Without --tty the child runs in a
// session of its own (no controlling terminal) with standard input, output
// and error on /dev/null; with --tty it keeps them, so that it draws on the
// terminal the runner was started on.
//
// bench_run --fork-only: the same line for a child that ends right after the
// fork, without an exec: the runner's own part of every peak.
//
// The peak the kernel reports for a child is the larger of what the forked
// runner held before the exec and what the program held after it. Kept to
// the C library and linked statically, the runner holds far less than
// anything it measures, so the figure is the program's own.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long long now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int main(int argc, char** argv)
{
    int first = 1;
    bool tty = false;
    bool fork_only = argc == 2 && std::strcmp(argv[1], "--fork-only") == 0;
    const char* report_path = nullptr;
    if (first < argc && std::strcmp(argv[first], "--tty") == 0) {
        tty = true;
        ++first;
    }
    if (first + 1 < argc && std::strcmp(argv[first], "-o") == 0) {
        report_path = argv[first + 1];
        first += 2;
    }
    if (argc <= first && !fork_only) {
        std::fprintf(stderr, "usage: bench_run [--tty] [-o FILE] PROGRAM ARGS...\n");
        return 2;
    }
    FILE* report = stdout;
    if (report_path != nullptr && (report = std::fopen(report_path, "ae")) == nullptr) {
        std::perror(report_path);
        return 2;
    }
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) {
        std::perror("bench_run: /dev/null");
        return 2;
    }
    std::fflush(report);

    long long start = now_us();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_run: fork");
        return 2;
    }
    if (pid == 0) {
        if (!tty) {
            setsid();
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (fork_only)
            _exit(0);
        execv(argv[first], argv + first);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            std::perror("bench_run: wait4");
            return 2;
        }
    }
    long long wall = now_us() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(report, "%lld %ld %d\n", wall, ru.ru_maxrss, code);
    return std::fclose(report) == 0 ? 0 : 2;
}
