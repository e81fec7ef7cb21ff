// The console on Windows, reached through CONOUT$ so that a redirected
// standard output still leaves the screen saved, cleared and restored. The
// screen is the 80 x 25 cells at the top left of the console window as it
// stood at the start; a Windows console can be read back, so it is saved and
// written back cell by cell and no alternate screen is needed.
#include "screen/console.h"

#include "output.h"

#include <conio.h>
#include <io.h>
#include <windows.h>

// Console state. Kept at file scope because the control handler, which runs
// on a thread of its own, must reach it.
static HANDLE con = INVALID_HANDLE_VALUE;   // the console screen buffer
static HANDLE con_in = INVALID_HANDLE_VALUE;  // its input
static COORD origin = {0, 0};               // column 1, row 1 in buffer cells
static HANDLE main_thread = nullptr;
static saved_screen* volatile active = nullptr;  // the save to put back if interrupted
static volatile LONG waiting_for_key = 0;        // read_key is waiting

// Hands over what standard output still queues, if the program is interrupted.
static queued_bytes (*volatile interrupted_output)() = nullptr;
static HANDLE interrupted_out_handle = INVALID_HANDLE_VALUE;

// The cells of the last save, with the size of the area they cover.
static CHAR_INFO saved_cells[80 * 25];
static SHORT saved_width = 0, saved_height = 0;

// Writes the kept cells and cursor back onto the console. Cells are kept as
// UTF-16, so that whatever the console's code page, each comes back as it was.
static void put_back(const saved_screen& s)
{
    COORD size = {saved_width, saved_height};
    COORD from = {0, 0};
    SMALL_RECT area = {origin.X, origin.Y, static_cast<SHORT>(origin.X + saved_width - 1),
                       static_cast<SHORT>(origin.Y + saved_height - 1)};
    WriteConsoleOutputW(con, saved_cells, size, from, &area);
    if (s.x > 0 && s.y > 0)
        move_cursor(s.x, s.y);
}

// Writes what standard output still queues straight to its handle: the C
// runtime's write could wait for ever on a lock of the suspended main thread.
// (Should the interrupt come while the main thread writes out a full buffer,
// those bytes may go out twice: the buffer is emptied only after its write.)
static void write_out_queued()
{
    queued_bytes (*take)() = interrupted_output;
    HANDLE out = interrupted_out_handle;
    if (take == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    interrupted_output = nullptr;
    queued_bytes q = take();
    const char* p = q.data;
    std::size_t n = q.n;
    while (n > 0) {
        DWORD done;
        if (!WriteFile(out, p, static_cast<DWORD>(n), &done, nullptr) || done == 0)
            break;
        p += done;
        n -= done;
    }
}

// Ctrl-C, Ctrl-Break, the console closing, logoff or shutdown: stop the run
// where it stands, put the screen back, write out what standard output still
// queues, then let the default handler end the process. While read_key waits,
// Ctrl-C and Ctrl-Break are its key instead: a console that raises them as
// events although read_key asked for them as input (wine's does) gets them
// back as a key press.
static BOOL WINAPI on_control(DWORD type)
{
    if (waiting_for_key && (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.AsciiChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written;
        if (WriteConsoleInputA(con_in, &key, 1, &written) && written == 1)
            return TRUE;
    }
    if (main_thread != nullptr)
        SuspendThread(main_thread);
    saved_screen* s = active;
    if (s != nullptr) {
        active = nullptr;
        put_back(*s);
    }
    write_out_queued();
    return FALSE;
}

// Decides once whether there is a console: CONOUT$ must open and behave as a
// console screen buffer. Remembers the window's top left as the screen's.
void console_start(bool)
{
    HANDLE h = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD mode;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleMode(h, &mode) || !GetConsoleScreenBufferInfo(h, &info)) {
        CloseHandle(h);
        return;
    }
    con = h;
    con_in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    origin = {info.srWindow.Left, info.srWindow.Top};
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                    THREAD_SUSPEND_RESUME, FALSE, 0);
    SetConsoleCtrlHandler(on_control, TRUE);
}

bool console_draws()
{
    return con != INVALID_HANDLE_VALUE;
}

// Any console handle writes to the one console a process has.
bool console_is(int fd)
{
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode;
    return con != INVALID_HANDLE_VALUE && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Nothing was drawn yet: the cells kept are forgotten, and the console is
// let go of.
void leave_screen_alone(saved_screen& s)
{
    if (con == INVALID_HANDLE_VALUE)
        return;
    active = nullptr;
    s.made = false;
    HANDLE h = con;
    con = INVALID_HANDLE_VALUE;
    CloseHandle(h);
}

// Keeps the cursor (1-based from the screen's top left; 0 when it lies
// outside) and the cells of the screen, clipped to the buffer's size.
void save_screen(saved_screen& s)
{
    s.made = false;
    s.x = s.y = 0;
    saved_width = saved_height = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (con == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(con, &info))
        return;
    int column = info.dwCursorPosition.X - origin.X + 1;
    int row = info.dwCursorPosition.Y - origin.Y + 1;
    if (column >= 1 && row >= 1) {
        s.x = column;
        s.y = row;
    }
    int width = info.dwSize.X - origin.X, height = info.dwSize.Y - origin.Y;
    saved_width = static_cast<SHORT>(width < 80 ? width : 80);
    saved_height = static_cast<SHORT>(height < 25 ? height : 25);
    if (saved_width <= 0 || saved_height <= 0)
        return;
    COORD size = {saved_width, saved_height};
    COORD to = {0, 0};
    SMALL_RECT area = {origin.X, origin.Y, static_cast<SHORT>(origin.X + saved_width - 1),
                       static_cast<SHORT>(origin.Y + saved_height - 1)};
    if (!ReadConsoleOutputW(con, saved_cells, size, to, &area))
        return;
    // ReadConsoleOutput may have shrunk the area to what it could read.
    saved_width = static_cast<SHORT>(area.Right - area.Left + 1);
    saved_height = static_cast<SHORT>(area.Bottom - area.Top + 1);
    s.made = true;
    active = &s;
}

// Blanks the screen's 80 x 25 cells in the current colours and puts the
// cursor at column 1, row 1. The rest of a larger window is left alone, so
// that the restore brings back all that was changed.
void clear_screen()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (con == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(con, &info))
        return;
    int width = info.dwSize.X - origin.X;
    DWORD run = static_cast<DWORD>(width < 80 ? width : 80);
    for (SHORT row = 0; row < 25 && origin.Y + row < info.dwSize.Y; ++row) {
        COORD at = {origin.X, static_cast<SHORT>(origin.Y + row)};
        DWORD done;
        FillConsoleOutputCharacterA(con, ' ', run, at, &done);
        FillConsoleOutputAttribute(con, info.wAttributes, run, at, &done);
    }
    move_cursor(1, 1);
}

void restore_screen(saved_screen& s)
{
    if (con == INVALID_HANDLE_VALUE || !s.made)
        return;
    active = nullptr;
    put_back(s);
    s.made = false;
}

// The message appears at the cursor, on the screen as the run left it.
void prepare_failure_message(saved_screen&)
{
}

// Column and row 1-based from the screen's top left.
void move_cursor(int column, int row)
{
    if (con == INVALID_HANDLE_VALUE)
        return;
    COORD at = {static_cast<SHORT>(origin.X + column - 1), static_cast<SHORT>(origin.Y + row - 1)};
    SetConsoleCursorPosition(con, at);
}

// A console window has no background jobs, and Ctrl-C ends the process from
// on_control: it may always be drawn on.
may_draw console_may_draw()
{
    return may_draw::yes;
}

// One key from the console, unechoed; Ctrl-C is a key like any other. The
// second half of a function or arrow key is taken too. Without a console, one
// byte of standard input; -1 at its end.
int read_key()
{
    if (con == INVALID_HANDLE_VALUE) {
        unsigned char key;
        return _read(0, &key, 1) == 1 ? key : no_key;
    }
    waiting_for_key = 1;
    int key = _getch();
    if (key == 0 || key == 0xE0)
        _getch();
    waiting_for_key = 0;
    return key;
}

void set_interrupt_output(queued_bytes (*take_output)())
{
    interrupted_out_handle = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    interrupted_output = take_output;
}

// A Windows program is never stopped and continued.
void set_redraw_text(const char*, std::size_t)
{
}
