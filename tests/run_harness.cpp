#include "run_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("MEMROLL_WRAPPER")) {
        std::istringstream in(w);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

bool wrapped()
{
    return !wrapper_words().empty();
}

// Whether the wrapper's program name starts so: qemu-aarch64, wine64 ...
static bool wrapper_is(const std::string& prefix)
{
    std::vector<std::string> words = wrapper_words();
    return !words.empty() && fs::path(words[0]).filename().string().rfind(prefix, 0) == 0;
}

// qemu-user runs the program in the process it was started as, passes its
// system calls to this kernel under this user, and opens /proc/self files other
// than maps, smaps, stat, auxv, cmdline and exe as they are: the process checks
// hold under it as natively.
bool native_or_qemu_user()
{
    return !wrapped() || wrapper_is("qemu-");
}

// wine (wine, wine64, /usr/lib/wine/wine64) runs the program in the process it
// was started as and opens a Unix path such as /proc/self/mem as it is,
// through its Z: drive.
bool wrapped_by_wine()
{
    return wrapper_is("wine");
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

// A PE image whose machine is i386 (0x014C).
bool runs_as_32_bit_windows_program()
{
    std::ifstream in(memroll_bin(), std::ios::binary);
    unsigned char dos[0x40], pe[6];
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    in.seekg(dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | static_cast<std::uint32_t>(dos[0x3F]) << 24);
    return in.read(reinterpret_cast<char*>(pe), sizeof pe) && std::memcmp(pe, "PE\0\0", 4) == 0 &&
           pe[4] == 0x4C && pe[5] == 0x01;
}

void Run::SetUp()
{
    std::string tmpl = (fs::temp_directory_path() / "memroll-run-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    dir = tmpl;
    // Open to everyone, so that the read-only cases can run as nobody.
    chmod(dir.c_str(), 0777);
}

void Run::TearDown()
{
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
        chmod(e.path().c_str(), 0777);
    fs::remove_all(dir, ignored);
}

void Run::put(const std::string& name, const std::string& bytes, mode_t mode) const
{
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
    chmod(path(name).c_str(), mode);
}

std::string Run::get(const std::string& name) const
{
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Run::exists(const std::string& name) const
{
    return fs::exists(fs::symlink_status(path(name)));
}

child Run::start(const std::vector<std::string>& args, const launch& how) const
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

outcome Run::finish(child c)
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

bool Run::can_run_as_nobody() const
{
    if (geteuid() != 0)
        return true;
    return getpwnam("nobody") != nullptr && (native_or_qemu_user() || nobody_wineprefix() != nullptr);
}
