#include "run_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

static long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The runs of the test under way, with their arguments: shown if it fails.
static std::vector<std::pair<std::string, outcome>> runs_of_test;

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

// A line of wine's debug channels: "err:module:...", with the thread's
// number in hex before it once the thread has one ("0024:err:...").
static bool is_channel_line(const std::string& line)
{
    std::size_t at = 0;
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon >= 4 && colon <= 8 &&
        line.find_first_not_of("0123456789abcdef") == colon)
        at = colon + 1;
    for (const char* cls : {"err:", "fixme:", "warn:", "trace:"})
        if (line.compare(at, std::strlen(cls), cls) == 0)
            return true;
    return false;
}

// Whether a line of standard error is wine's own: its loader's or its server
// client's words, or a line of its debug channels.
static bool is_wine_line(const std::string& line)
{
    return line.rfind("wine: ", 0) == 0 || line.rfind("wine client error:", 0) == 0 ||
           line.rfind("wineserver: ", 0) == 0 || is_channel_line(line);
}

// wine ended before the program ran: its loader or its server client said
// so ("wine: failed to map the shared user data", "wine client error:..."),
// on a line of its own or of its error channel, and the program wrote nothing.
static bool wine_did_not_start(const outcome& r)
{
    if (!wrapped_by_wine() || r.code == 0 || !r.out.empty() || !r.err.empty())
        return false;
    std::istringstream lines(r.wine);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("wine: ", 0) == 0 || line.rfind("wine client error:", 0) == 0 ||
            (is_channel_line(line) && line.find(" wine: ") != std::string::npos))
            return true;
    return false;
}

// Moves the lines that wine itself wrote out of standard error.
static void part_wine_lines(outcome& r)
{
    std::string program;
    for (std::size_t at = 0; at < r.err.size();) {
        std::size_t end = r.err.find('\n', at);
        end = end == std::string::npos ? r.err.size() : end + 1;
        std::string line = r.err.substr(at, end - at);
        (is_wine_line(line) ? r.wine : program) += line;
        at = end;
    }
    r.err = program;
}

// Bytes as C writes them, the printable ones as they are.
static std::string shown(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char hex[8];
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\\')
            text += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else
            text += (std::snprintf(hex, sizeof hex, "\\x%02X", c), hex);
    }
    return text;
}

static void show_runs_of_test()
{
    const std::size_t out_tail = 240;
    for (std::size_t i = 0; i < runs_of_test.size(); ++i) {
        const auto& [args, r] = runs_of_test[i];
        std::printf("run %zu of %zu: memroll%s\n  exit code %d after %lld ms\n", i + 1, runs_of_test.size(),
                    args.c_str(), r.code, r.ms);
        std::string out = r.out.size() > out_tail ? r.out.substr(r.out.size() - out_tail) : r.out;
        std::printf("  standard output, %zu bytes%s: \"%s\"\n", r.out.size(),
                    r.out.size() > out_tail ? ", the last ones" : "", shown(out).c_str());
        std::printf("  standard error: \"%s\"\n", shown(r.err).c_str());
        if (wrapped_by_wine())
            std::printf("  wine's own words: \"%s\"\n", shown(r.wine).c_str());
    }
    std::fflush(stdout);
}

void Run::SetUp()
{
    runs_of_test.clear();
    std::string tmpl = (fs::temp_directory_path() / "memroll-run-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    dir = tmpl;
    // Open to everyone, so that the read-only cases can run as nobody.
    chmod(dir.c_str(), 0777);
}

void Run::TearDown()
{
    if (HasFailure())
        show_runs_of_test();
    runs_of_test.clear();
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
        if (wrapped_by_wine()) {
            // wine's own errors are written, and parted from memroll's words.
            setenv("WINEDEBUG", "-all,err+all", 1);
            // wine's loader is linked at a fixed address below the shared
            // user data it maps at 7FFE0000h, and this build of it has no
            // preloader to hold that place: a heap that the kernel starts
            // at random above the loader (up to 1 GiB above) now and then
            // lies there, and wine ends at once ("failed to map the shared
            // user data"). Unrandomized, the heap starts right after it.
            personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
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
    std::string shown_args;
    for (const std::string& a : args)
        shown_args += " " + a;
    return {pid, out[0], err[0], now_ms(), shown_args};
}

outcome Run::memroll(const std::vector<std::string>& args, const launch& how) const
{
    outcome r = finish(start(args, how));
    if (wine_did_not_start(r)) {
        std::printf("[ WINE     ] wine failed to start memroll%s, and said: %s[ WINE     ] so that run, and "
                    "only it, is made once more\n",
                    runs_of_test.back().first.c_str(), r.wine.c_str());
        std::fflush(stdout);
        r = finish(start(args, how));
    }
    return r;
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
    result.ms = now_ms() - c.started_ms;
    if (wrapped_by_wine())
        part_wine_lines(result);
    runs_of_test.emplace_back(c.args, result);
    return result;
}

bool Run::can_run_as_nobody() const
{
    if (geteuid() != 0)
        return true;
    return getpwnam("nobody") != nullptr && (native_or_qemu_user() || nobody_wineprefix() != nullptr);
}
