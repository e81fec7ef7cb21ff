// wincon: looks at a Windows console while a program runs in it, and writes
// what it saw as a plain report for tests/wincon/suite.sh to compare.
//
//   wincon REPORT [option...] -- PROGRAM [ARG...]
//
// It lays out its console (--buffer, --window), fills every cell of the
// buffer with marker text in several colours, puts the cursor at a known
// place (--cursor, 1-based from the window's top left) and sets the current
// colour, then starts PROGRAM in the same console and reads every cell, its
// colour and the cursor before the start, every few milliseconds while it
// runs, at the moments named below, and after it ends.
//
//   --buffer WxH        the screen buffer's size (default: as the console is)
//   --window TOP        scroll the window so that buffer row TOP is its top
//   --cursor X,Y        where the cursor stands at the start (default 25,23)
//   --stdout FILE       the program's standard output to FILE (NUL: the null
//                       device); without it, the console
//   --stdin TEXT        the program's standard input: a pipe holding TEXT,
//                       then its end (with --stdout: default the console);
//                       what the program left unread is reported
//   --detached          the program gets no console at all
//   --key-on TEXT       once a row of the window shows TEXT, type a key
//   --ctrl-c-on TEXT    once a row of the window shows TEXT, raise Ctrl-C
//   --hold-when FILE:BYTES
//                       FILE must not exist at the start. Once it is larger
//                       than BYTES, the program's main thread is stopped, the
//                       screen read ("caption": with FILE the bulletin and
//                       BYTES its size before the caption, the program is
//                       then copying its caption) and FILE's size noted; then
//                       the thread goes on
//   --ctrl-c-at-caption at that moment raise Ctrl-C too
//
// The report holds the exit code, the input left unread, FILE's size while
// the program was held ("held"), the screens "before", "trigger" (when a key
// or Ctrl-C was sent), "caption" and "after", and every distinct screen seen
// while the program ran, in the order first seen ("during"). Each screen is
// written as
//   screen NAME size WxH window LEFT,TOP cursor X,Y colour AA
//   t ROW TEXT       one line per buffer row: its characters (? when not ASCII)
//   c ROW HEX        and their colours, two hex digits a cell
// with rows, columns and the cursor 1-based in the buffer.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr int max_cells = 200 * 300;
constexpr int max_distinct = 64;
constexpr WORD current_colour = 0x1E;  // yellow on blue, used by no marker

struct screen {
    SHORT width, height;
    SMALL_RECT window;
    COORD cursor;
    WORD colour;
    CHAR_INFO cells[max_cells];
};

HANDLE con = INVALID_HANDLE_VALUE;
HANDLE con_in = INVALID_HANDLE_VALUE;
screen before, now, trigger, caption_screen, after;
screen distinct[max_distinct];
int distinct_count = 0;
long samples = 0, unkept = 0;

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "wincon: %s (error %lu)\n", what, GetLastError());
    std::exit(125);
}

// Reads the whole buffer, some rows at a time (a console reads at most about
// 64 KiB in one call).
void read_once(screen& s)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(con, &info))
        die("cannot read the console's layout");
    s.width = info.dwSize.X;
    s.height = info.dwSize.Y;
    s.window = info.srWindow;
    s.cursor = info.dwCursorPosition;
    s.colour = info.wAttributes;
    if (s.width * s.height > max_cells)
        die("the console buffer is too large");
    SHORT chunk = static_cast<SHORT>(16000 / s.width);
    for (SHORT top = 0; top < s.height; top += chunk) {
        SHORT rows = s.height - top < chunk ? s.height - top : chunk;
        COORD size = {s.width, rows};
        COORD at = {0, 0};
        SMALL_RECT area = {0, top, static_cast<SHORT>(s.width - 1), static_cast<SHORT>(top + rows - 1)};
        if (!ReadConsoleOutputW(con, s.cells + top * s.width, size, at, &area))
            die("cannot read the console's cells");
    }
}

bool same_screen(const screen& a, const screen& b)
{
    if (a.width != b.width || a.height != b.height || a.cursor.X != b.cursor.X || a.cursor.Y != b.cursor.Y ||
        a.window.Left != b.window.Left || a.window.Top != b.window.Top || a.colour != b.colour)
        return false;
    for (int i = 0; i < a.width * a.height; ++i)
        if (a.cells[i].Char.UnicodeChar != b.cells[i].Char.UnicodeChar ||
            a.cells[i].Attributes != b.cells[i].Attributes)
            return false;
    return true;
}

// A screen as it stood at one moment: the program may draw between the
// calls of one reading, so a reading counts only when the next one equals it.
screen second;
void read_screen(screen& s)
{
    read_once(s);
    for (;;) {
        read_once(second);
        if (same_screen(s, second))
            return;
        read_once(s);
        if (same_screen(s, second))
            return;
    }
}

bool window_shows(const screen& s, const char* text)
{
    std::size_t n = std::strlen(text);
    int width = s.window.Right - s.window.Left + 1;
    for (SHORT y = s.window.Top; y <= s.window.Bottom; ++y)
        for (int x = 0; x + static_cast<int>(n) <= width; ++x) {
            std::size_t i = 0;
            while (i < n && s.cells[y * s.width + s.window.Left + x + i].Char.UnicodeChar ==
                                static_cast<unsigned char>(text[i]))
                ++i;
            if (i == n)
                return true;
        }
    return false;
}

void keep_if_new(const screen& s)
{
    for (int i = 0; i < distinct_count; ++i)
        if (same_screen(distinct[i], s))
            return;
    if (distinct_count == max_distinct) {
        ++unkept;
        return;
    }
    distinct[distinct_count++] = s;
}

void write_screen(FILE* out, const char* name, const screen& s)
{
    std::fprintf(out, "screen %s size %dx%d window %d,%d cursor %d,%d colour %02x\n", name, s.width, s.height,
                 s.window.Left + 1, s.window.Top + 1, s.cursor.X + 1, s.cursor.Y + 1, s.colour & 0xFF);
    for (int y = 0; y < s.height; ++y) {
        std::fprintf(out, "t %d ", y + 1);
        for (int x = 0; x < s.width; ++x) {
            WCHAR c = s.cells[y * s.width + x].Char.UnicodeChar;
            std::fputc(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?', out);
        }
        std::fprintf(out, "\nc %d ", y + 1);
        for (int x = 0; x < s.width; ++x)
            std::fprintf(out, "%02x", s.cells[y * s.width + x].Attributes & 0xFF);
        std::fputc('\n', out);
    }
}

// Marker text in seven colours on eight backgrounds, different in every row,
// so that a cell put back in the wrong place or colour shows.
void fill_scene()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(con, &info);
    static CHAR_INFO row[1000];
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        char label[32];
        std::snprintf(label, sizeof label, "row %03d ", y + 1);
        for (SHORT x = 0; x < info.dwSize.X && x < 1000; ++x) {
            char c = x < 8 ? label[x] : static_cast<char>('a' + (x + y) % 26);
            row[x].Char.UnicodeChar = static_cast<unsigned char>(c);
            row[x].Attributes = static_cast<WORD>(((x / 8 + y) % 7 + 1) | (((x / 3 + y) % 8) << 4));
            if (row[x].Attributes == current_colour)
                row[x].Attributes = 0x07;
        }
        COORD size = {info.dwSize.X, 1};
        COORD at = {0, 0};
        SMALL_RECT area = {0, y, static_cast<SHORT>(info.dwSize.X - 1), y};
        if (!WriteConsoleOutputW(con, row, size, at, &area))
            die("cannot fill the console");
    }
}

// One key press and release, as typed.
void type_key()
{
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = 'X';
        keys[i].Event.KeyEvent.wVirtualScanCode = 0x2D;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'x';
    }
    DWORD written;
    if (!WriteConsoleInputW(con_in, keys, 2, &written) || written != 2)
        die("cannot type a key");
}

void raise_ctrl_c()
{
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        die("cannot raise Ctrl-C");
}

// The harness itself outlives every Ctrl-C it raises.
BOOL WINAPI ignore_control(DWORD)
{
    return TRUE;
}

HANDLE inheritable(HANDLE h)
{
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        die("cannot make a handle inheritable");
    return copy;
}

HANDLE open_console(const char* name)
{
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        die("no console");
    return h;
}

// Appends one argument to a command line, quoted as the C runtime reads it.
void append_argument(char* line, std::size_t size, const char* arg)
{
    std::size_t n = std::strlen(line);
    if (n > 0 && n + 1 < size)
        line[n++] = ' ';
    if (n + 1 < size)
        line[n++] = '"';
    for (const char* p = arg; *p != '\0' && n + 2 < size; ++p) {
        if (*p == '"')
            line[n++] = '\\';
        line[n++] = *p;
    }
    if (n + 1 < size)
        line[n++] = '"';
    line[n] = '\0';
}

// The size of a file, -1 if there is none.
long long file_size(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The hold, watched on a thread of its own so that the file's size is read
// every millisecond or so, however long a reading of the screen takes.
struct hold {
    char path[MAX_PATH];
    long long bytes;
    HANDLE process, thread;
    HANDLE held;  // event: the program's main thread is stopped
};
hold hd{};

DWORD WINAPI watch_hold(void*)
{
    while (WaitForSingleObject(hd.process, 1) == WAIT_TIMEOUT) {
        if (file_size(hd.path) <= hd.bytes)
            continue;
        if (SuspendThread(hd.thread) == static_cast<DWORD>(-1))
            die("cannot stop the program's main thread");
        // A thread may run on for a moment after SuspendThread returns;
        // reading its context waits until it has stopped.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(hd.thread, &context))
            die("cannot read the stopped thread's context");
        SetEvent(hd.held);
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        die("usage: wincon REPORT [option...] -- PROGRAM [ARG...]");
    const char* report = argv[1];
    int buffer_w = 0, buffer_h = 0, window_top = 0, cursor_x = 25, cursor_y = 23;
    const char *stdout_path = nullptr, *stdin_text = nullptr, *key_on = nullptr, *ctrl_c_on = nullptr;
    bool detached = false, ctrl_c_at_caption = false;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* opt = argv[i];
        const char* val = i + 1 < argc ? argv[i + 1] : "";
        if (std::strcmp(opt, "--buffer") == 0 && std::sscanf(val, "%dx%d", &buffer_w, &buffer_h) == 2)
            ++i;
        else if (std::strcmp(opt, "--window") == 0 && std::sscanf(val, "%d", &window_top) == 1)
            ++i;
        else if (std::strcmp(opt, "--cursor") == 0 && std::sscanf(val, "%d,%d", &cursor_x, &cursor_y) == 2)
            ++i;
        else if (std::strcmp(opt, "--stdout") == 0)
            stdout_path = argv[++i];
        else if (std::strcmp(opt, "--stdin") == 0)
            stdin_text = argv[++i];
        else if (std::strcmp(opt, "--key-on") == 0)
            key_on = argv[++i];
        else if (std::strcmp(opt, "--ctrl-c-on") == 0)
            ctrl_c_on = argv[++i];
        else if (std::strcmp(opt, "--hold-when") == 0) {
            const char* colon = std::strrchr(val, ':');
            std::size_t n = colon == nullptr ? 0 : static_cast<std::size_t>(colon - val);
            if (n == 0 || n >= sizeof hd.path || std::sscanf(colon + 1, "%lld", &hd.bytes) != 1)
                die("--hold-when wants FILE:BYTES");
            std::memcpy(hd.path, val, n);
            ++i;
        }
        else if (std::strcmp(opt, "--detached") == 0)
            detached = true;
        else if (std::strcmp(opt, "--ctrl-c-at-caption") == 0)
            ctrl_c_at_caption = true;
        else
            die("unknown option");
    }
    if (i + 1 >= argc)
        die("no program to run");

    con = open_console("CONOUT$");
    con_in = open_console("CONIN$");
    SetConsoleCtrlHandler(ignore_control, TRUE);
    if (buffer_w > 0) {
        COORD size = {static_cast<SHORT>(buffer_w), static_cast<SHORT>(buffer_h)};
        if (!SetConsoleScreenBufferSize(con, size))
            die("cannot size the console buffer");
    }
    if (window_top > 0) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(con, &info);
        SHORT rows = info.srWindow.Bottom - info.srWindow.Top;
        SMALL_RECT w = {info.srWindow.Left, static_cast<SHORT>(window_top - 1), info.srWindow.Right,
                        static_cast<SHORT>(window_top - 1 + rows)};
        if (!SetConsoleWindowInfo(con, TRUE, &w))
            die("cannot scroll the console window");
    }
    fill_scene();
    SetConsoleTextAttribute(con, current_colour);
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(con, &info);
        COORD at = {static_cast<SHORT>(info.srWindow.Left + cursor_x - 1),
                    static_cast<SHORT>(info.srWindow.Top + cursor_y - 1)};
        if (!SetConsoleCursorPosition(con, at))
            die("cannot place the cursor");
    }

    static char line[32768];
    for (int k = i + 1; k < argc; ++k)
        append_argument(line, sizeof line, argv[k]);
    if (hd.path[0] != '\0') {
        if (file_size(hd.path) >= 0)
            die("the file to watch for the hold exists already");
        hd.held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }

    HANDLE stdin_reader = INVALID_HANDLE_VALUE;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (stdout_path != nullptr || stdin_text != nullptr) {
        start.dwFlags = STARTF_USESTDHANDLES;
        HANDLE out = inheritable(con);
        if (stdout_path != nullptr) {
            out = CreateFileA(stdout_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              0, nullptr);
            if (out == INVALID_HANDLE_VALUE)
                die("cannot create the standard output file");
        }
        HANDLE in = inheritable(con_in);
        if (stdin_text != nullptr) {
            HANDLE writer;
            if (!CreatePipe(&in, &writer, &inherit, 0))
                die("cannot make the standard input pipe");
            SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
            DWORD written;
            WriteFile(writer, stdin_text, static_cast<DWORD>(std::strlen(stdin_text)), &written, nullptr);
            CloseHandle(writer);
            stdin_reader = in;
        }
        start.hStdInput = in;
        start.hStdOutput = out;
        start.hStdError = out;
    }

    read_screen(before);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, detached ? DETACHED_PROCESS : 0, nullptr, nullptr,
                        &start, &child))
        die("cannot start the program");
    if (hd.path[0] != '\0') {
        hd.process = child.hProcess;
        hd.thread = child.hThread;
        if (CreateThread(nullptr, 0, watch_hold, nullptr, 0, nullptr) == nullptr)
            die("cannot start the thread that watches for the hold");
    }

    bool triggered = false, caption_seen = false;
    long long held_size = -1;
    for (;;) {
        bool ended = WaitForSingleObject(child.hProcess, 2) == WAIT_OBJECT_0;
        read_screen(now);
        if (ended)
            break;
        ++samples;
        keep_if_new(now);
        if (!triggered && key_on != nullptr && window_shows(now, key_on)) {
            triggered = true;
            trigger = now;
            type_key();
        }
        if (!triggered && ctrl_c_on != nullptr && window_shows(now, ctrl_c_on)) {
            triggered = true;
            trigger = now;
            raise_ctrl_c();
        }
        if (hd.path[0] != '\0' && !caption_seen && WaitForSingleObject(hd.held, 0) == WAIT_OBJECT_0) {
            caption_seen = true;
            read_screen(caption_screen);
            held_size = file_size(hd.path);
            // Wine delivers Ctrl-C only once the thread runs again.
            if (ctrl_c_at_caption)
                raise_ctrl_c();
            ResumeThread(child.hThread);
        }
    }
    DWORD code;
    GetExitCodeProcess(child.hProcess, &code);
    after = now;

    FILE* out = std::fopen(report, "wb");
    if (out == nullptr)
        die("cannot write the report");
    std::fprintf(out, "exit %lu\nsamples %ld distinct %d unkept %ld\n", code, samples, distinct_count, unkept);
    if (stdin_reader != INVALID_HANDLE_VALUE) {
        char left[256];
        DWORD got = 0;
        if (!ReadFile(stdin_reader, left, sizeof left - 1, &got, nullptr))
            got = 0;
        left[got] = '\0';
        std::fprintf(out, "unread [%s]\n", left);
    }
    if (hd.path[0] != '\0')
        std::fprintf(out, "held %lld\n", held_size);
    write_screen(out, "before", before);
    if (triggered)
        write_screen(out, "trigger", trigger);
    if (caption_seen)
        write_screen(out, "caption", caption_screen);
    for (int k = 0; k < distinct_count; ++k)
        write_screen(out, "during", distinct[k]);
    write_screen(out, "after", after);
    if (std::fclose(out) != 0)
        die("cannot write the report");
    return 0;
}
