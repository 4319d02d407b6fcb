// The Windows platform: the console and the process around it, the
// console's events as stop signals, the command line, the environment and
// the clock.

#include "platform_win32.h"

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Process and environment.

static HANDLE std_handle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

static bool is_console(HANDLE h)
{
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The console's output mode as the program found it, put back at its end.
static DWORD console_mode_found = 0;
static bool console_mode_changed = false;
static bool console_settled = false;
static bool console_escapes = false;

static void flush_console_streams();

static void restore_console()
{
    flush_console_streams();
    if (console_mode_changed)
        SetConsoleMode(std_handle(STD_OUTPUT_HANDLE), console_mode_found);
    console_mode_changed = false;
}

// On a console, virtual-terminal sequences are switched on where the
// console has them (Windows 10 and later), for colour; the mode goes back
// as it was when the program ends, by plat_exit or by returning from main.
static void settle_console()
{
    if (console_settled)
        return;
    console_settled = true;
    HANDLE out = std_handle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        console_escapes = true;
    } else if (SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                       ENABLE_PROCESSED_OUTPUT)) {
        console_mode_found = mode;
        console_mode_changed = true;
        console_escapes = true;
        atexit(restore_console);
    }
}

// No dialog box for a drive without a disk: a scheduled run has nobody to
// click it away.
// Where the system has it (Windows 11, Server 2022), the process is kept
// from following a junction that no administrator made, on top of the
// walk that judges every link on the way (platform_win32_files.cpp); the
// call is looked up, since Windows 7 has none.
static void trust_no_junctions_of_users()
{
    typedef BOOL(WINAPI * SetPolicy)(int, PVOID, SIZE_T);
    const int REDIRECTION_TRUST_POLICY = 16;
    DWORD enforce = 1;
    SetPolicy set = (SetPolicy)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                      "SetProcessMitigationPolicy");
    if (set != nullptr)
        ignore_result(set(REDIRECTION_TRUST_POLICY, &enforce, sizeof enforce),
                      "a system without the policy follows junctions as the walk lets it");
}

void plat_start()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    trust_no_junctions_of_users();
    settle_console();
}

// The arguments from the UTF-16 command line, split as the C runtime
// splits it (without expanding wildcards).
void plat_utf8_arguments(int &argc, char **&argv)
{
    int n = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr || n < 1)
        return;
    static std::vector<std::string> texts;
    static std::vector<char *> pointers;
    texts.clear();
    for (int i = 0; i < n; i++)
        texts.push_back(utf8_of(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    pointers.clear();
    for (std::string &t : texts)
        pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    argc = n;
    argv = pointers.data();
}

bool plat_getenv(const char *name, std::string &value)
{
    std::wstring wname = wide_of(name, strlen(name));
    std::wstring buf(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), &buf[0], (DWORD)buf.size());
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return false;
            value.clear();
            return true;
        }
        if (n < buf.size()) {
            value = utf8_of(buf.data(), n);
            return true;
        }
        buf.assign(n, L'\0');
    }
}

// The working directory with its links and junctions resolved, as a POSIX
// system gives it.
std::string plat_cwd()
{
    std::wstring cwd = current_directory();
    HANDLE h = open_to_look(native_path(utf8_of(cwd)), true);
    if (h != INVALID_HANDLE_VALUE) {
        std::string real = final_path_of(h);
        CloseHandle(h);
        if (!real.empty())
            return real;
    }
    return utf8_of(cwd);
}

Status plat_chdir(const std::string &path)
{
    if (!SetCurrentDirectoryW(wide_of(path).c_str()))
        return last_error();
    return success();
}

int plat_pid()
{
    return (int)GetCurrentProcessId();
}

void plat_exit(int code)
{
    restore_console();
    ExitProcess((UINT)code);
}

// The console's events, as the signal numbers of the exit status: Ctrl-C
// as SIGINT (2), Ctrl-Break as SIGBREAK (21), a closed console window as
// SIGHUP (1). A logoff or a shutdown comes as the close of the console:
// Windows tells CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT only to services
// and to processes that have not loaded user32, and these programs load it
// (for CharUpperBuffW, and shell32's CommandLineToArgvW); a run without a
// console of the session is ended without being told. Were a shutdown told
// all the same, it would end the run as a close does; a logoff is no reason
// to stop, since it does not say whose session ends. The signal is kept in
// a file static: the handler runs on a thread of its own and can reach
// nothing that a caller hands on.
static volatile LONG stop_signal = 0;

static BOOL WINAPI note_console_event(DWORD event)
{
    LONG sig;
    switch (event) {
    case CTRL_C_EVENT:
        sig = 2;
        break;
    case CTRL_BREAK_EVENT:
        sig = 21;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        sig = 1;
        break;
    case CTRL_LOGOFF_EVENT:
        return TRUE;
    default:
        return FALSE;
    }
    InterlockedExchange(&stop_signal, sig);
    // The process ends when this returns from a close or a shutdown: it
    // waits here while the run goes through its exit sequence, which ends
    // the process.
    if (sig == 1)
        Sleep(INFINITE);
    return TRUE;
}

void plat_catch_stop_signals()
{
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

int plat_stop_signal()
{
    return (int)InterlockedCompareExchange(&stop_signal, 0, 0);
}

// ---------------------------------------------------------------------------
// Console.

// On a console the UTF-8 text goes out through the wide console API, so
// that no code page of the console window matters; a sequence cut between
// two writes waits for its rest.
struct ConsoleStream {
    DWORD which;
    std::string carry;
};

static ConsoleStream stdout_stream = {STD_OUTPUT_HANDLE, ""};
static ConsoleStream stderr_stream = {STD_ERROR_HANDLE, ""};

// How many bytes at the end of a text begin a UTF-8 sequence that is not
// complete yet.
static size_t incomplete_tail(const std::string &s)
{
    for (size_t back = 1; back <= 3 && back <= s.size(); back++) {
        unsigned char b = (unsigned char)s[s.size() - back];
        if ((b & 0xC0) == 0x80)
            continue;
        size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
        return need > back && b >= 0xC2 ? back : 0;
    }
    return 0;
}

// Writes what the stream holds and the new bytes; at the end of the run
// (final) a cut sequence that never got its rest goes out as it is.
static bool write_console(HANDLE h, ConsoleStream &stream, const char *bytes, size_t count,
                          bool final = false)
{
    stream.carry.append(bytes, count);
    size_t keep = final ? 0 : incomplete_tail(stream.carry);
    std::wstring w = wide_of(stream.carry.data(), stream.carry.size() - keep);
    stream.carry.erase(0, stream.carry.size() - keep);
    const wchar_t *p = w.data();
    size_t left = w.size();
    while (left > 0) {
        DWORD chunk = (DWORD)std::min<size_t>(left, 8192), done = 0;
        if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0)
            return false;
        p += done;
        left -= done;
    }
    return true;
}

static bool write_stream(ConsoleStream &stream, const char *bytes, size_t count)
{
    HANDLE h = std_handle(stream.which);
    if (h == INVALID_HANDLE_VALUE)
        return count == 0;
    if (is_console(h))
        return write_console(h, stream, bytes, count);
    return write_all(h, bytes, count, WRITE_WHERE_IT_STANDS).ok();
}

static void flush_console_streams()
{
    for (ConsoleStream *stream : {&stdout_stream, &stderr_stream}) {
        HANDLE h = std_handle(stream->which);
        if (!stream->carry.empty() && is_console(h))
            ignore_result(write_console(h, *stream, "", 0, true), "the console is gone");
    }
}

bool plat_write_stdout(const char *bytes, size_t count)
{
    return write_stream(stdout_stream, bytes, count);
}

// A console that fails is ignored.
void plat_write_stderr(const char *bytes, size_t count)
{
    ignore_result(write_stream(stderr_stream, bytes, count), "nowhere left to tell");
}

bool plat_stdout_is_terminal()
{
    return is_console(std_handle(STD_OUTPUT_HANDLE));
}

bool plat_stdin_is_terminal()
{
    return is_console(std_handle(STD_INPUT_HANDLE));
}

int plat_terminal_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(std_handle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console hands over what is typed as UTF-16 by the line; only the line
// end matters to the previewer, so any other character reads as one byte.
int plat_read_stdin(char &byte)
{
    HANDLE h = std_handle(STD_INPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    if (is_console(h)) {
        wchar_t c;
        DWORD got = 0;
        if (!ReadConsoleW(h, &c, 1, &got, nullptr))
            return -1;
        if (got == 0 || c == 26) // Ctrl-Z: the end of input
            return 0;
        byte = c < 0x80 ? (char)c : '?';
        return 1;
    }
    DWORD got = 0;
    if (!ReadFile(h, &byte, 1, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return got == 1 ? 1 : 0;
}

// A console hands over its keys one at a time, as plat_read_stdin reads
// them; a file or a pipe its bytes as they are.
long long plat_read_stdin_bytes(char *bytes, size_t count)
{
    HANDLE h = std_handle(STD_INPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE || count == 0)
        return 0;
    if (is_console(h))
        return plat_read_stdin(bytes[0]);
    DWORD got = 0;
    DWORD want = count > 1u << 30 ? 1u << 30 : (DWORD)count;
    if (!ReadFile(h, bytes, want, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return (long long)got;
}

// Colour and cursor sequences only where the console carries them.
bool plat_terminal_escapes()
{
    settle_console();
    return console_escapes;
}

// Windows has no journal.
bool plat_stdout_is_journal()
{
    return false;
}

// The glyphs go to a console as UTF-8 (written in UTF-16); to a file or a
// pipe as the bytes of code page 437, as DOS programs write them.
std::string plat_codeset()
{
    return plat_stdout_is_terminal() ? "UTF-8" : "IBM437";
}

// ---------------------------------------------------------------------------
// Clock and entropy.

void plat_today(int &year, int &month, int &day)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    year = t.wYear;
    month = t.wMonth;
    day = t.wDay;
}

double plat_seconds_since_midnight()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1e3;
}

long long plat_monotonic_ns()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    long long secs = now.QuadPart / frequency.QuadPart;
    long long rest = now.QuadPart % frequency.QuadPart;
    return secs * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
}

// The tick count, stepped by the system's clock interrupt.
long long plat_coarse_monotonic_ns()
{
    return (long long)GetTickCount64() * 1000000LL;
}

// The clock interrupt's period (in units of 100 ns), a millisecond more
// for the tick count's own rounding to whole milliseconds.
long long plat_coarse_step_ns()
{
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = TRUE;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0)
        return 1000000000LL; // no step known: the precise clock decides
    return (long long)increment * 100LL + 1000000LL;
}

void plat_sleep_ms(int ms)
{
    Sleep(ms > 0 ? (DWORD)ms : 0);
}

void plat_entropy(void *bytes, size_t count)
{
    if (BCryptGenRandom(nullptr, (PUCHAR)bytes, (ULONG)count, BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
        0) {
        // No generator: the clock at least makes two runs differ.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        unsigned char *p = (unsigned char *)bytes;
        unsigned long long x = (unsigned long long)now.QuadPart ^ GetCurrentProcessId();
        for (size_t i = 0; i < count; i++) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            p[i] = (unsigned char)(x >> 56);
        }
    }
}
