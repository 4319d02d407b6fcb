// The Windows platform: files, directories, locks, the console, the clock
// and the process, through the wide-character Win32 API. Texts cross this
// boundary in UTF-8 and are UTF-16 on the Windows side.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00 // for the structures of Windows 10; older systems still run it
#endif

#include "platform.h"

#include "cp437.h"
#include "text.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Of Windows 10, where this compiler's headers leave them out.
static const FILE_INFO_BY_HANDLE_CLASS DISPOSITION_INFO_EX = (FILE_INFO_BY_HANDLE_CLASS)21;
static const FILE_INFO_BY_HANDLE_CLASS RENAME_INFO_EX = (FILE_INFO_BY_HANDLE_CLASS)22;
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16.

// Appends one code point to a UTF-16 text.
static void append_utf16(std::wstring &w, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        w += (wchar_t)(0xD800 + (cp >> 10));
        w += (wchar_t)(0xDC00 + (cp & 0x3FF));
    } else {
        w += (wchar_t)cp;
    }
}

// UTF-16 of a UTF-8 text. A byte that is not part of a well-formed UTF-8
// sequence stands for its code page 437 glyph, so that a DOS name written
// in that code page (a configuration typed on DOS) still names its file.
static std::wstring wide_of(const char *bytes, size_t n)
{
    std::wstring w;
    w.reserve(n);
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t len = utf8_sequence(p + i, n - i, cp);
        if (len == 0) {
            append_utf16(w, cp437_glyph[p[i]]);
            i++;
        } else {
            append_utf16(w, cp);
            i += len;
        }
    }
    return w;
}

static std::wstring wide_of(const std::string &s)
{
    return wide_of(s.data(), s.size());
}

static std::string utf8_of(const wchar_t *w, size_t n)
{
    if (n == 0)
        return "";
    int size = WideCharToMultiByte(CP_UTF8, 0, w, (int)n, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return "";
    std::string s((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, (int)n, &s[0], size, nullptr, nullptr);
    return s;
}

static std::string utf8_of(const std::wstring &w)
{
    return utf8_of(w.data(), w.size());
}

// ---------------------------------------------------------------------------
// Errors.

// Turns a Win32 error into a DOS error number.
static Status error_of(DWORD err)
{
    switch (err) {
    case ERROR_SUCCESS:
        return success();
    // A missing directory on the way reads as a missing file, as on POSIX;
    // the door layer tells missing directories apart itself.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: // a name no Windows file can have ("A*.BBS")
        return failure(ERR_NOT_FOUND);
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return failure(ERR_PATH_NOT_FOUND);
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_NOT_SUPPORTED:
        return failure(ERR_ACCESS_DENIED);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return failure(ERR_SHARING);
    case ERROR_WRITE_PROTECT:
        return failure(ERR_READ_ONLY);
    // A reparse point that cannot be opened or resolved.
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return failure(ERR_NOT_REGULAR);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_DISK_QUOTA_EXCEEDED:
        return failure(ERR_DISK_FULL);
    case ERROR_TOO_MANY_OPEN_FILES:
        return failure(ERR_TOO_MANY_FILES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return failure(ERR_ALREADY_EXISTS);
    default:
        return failure(ERR_DEVICE_IO);
    }
}

static Status last_error()
{
    return error_of(GetLastError());
}

// Another program holding a file for a moment (a virus scanner, the host
// reading a screen) makes an open, a rename or a delete fail with a
// sharing violation; such a call is tried again for up to a second.
static bool worth_retrying(DWORD err, int attempt)
{
    if (attempt >= 20 || (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION))
        return false;
    Sleep(50);
    return true;
}

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ---------------------------------------------------------------------------
// Host paths.

static bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

static bool is_drive_prefix(const std::wstring &w)
{
    return w.size() >= 2 && w[1] == L':' &&
           ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z'));
}

static std::wstring current_directory()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring w(n, L'\0');
    n = GetCurrentDirectoryW(n, &w[0]);
    w.resize(n);
    return w;
}

// The length of the root at the start of an absolute path: 3 for "C:\",
// the length of "\\server\share\" for a network path; 0 when it has none.
static size_t root_length(const std::wstring &w)
{
    if (is_drive_prefix(w) && w.size() >= 3 && is_separator(w[2]))
        return 3;
    if (w.size() >= 2 && is_separator(w[0]) && is_separator(w[1])) {
        size_t server = w.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos)
            return 0;
        size_t share = w.find_first_of(L"\\/", server + 1);
        return share == std::wstring::npos ? w.size() : share + 1;
    }
    return 0;
}

// The absolute form of a path, relative to the working directory the way
// Windows reads one ("X", "\X", "C:X").
static std::wstring absolute_of(const std::wstring &w)
{
    if (root_length(w) > 0)
        return w;
    if (is_drive_prefix(w)) {
        // "C:X": the working directory of drive C.
        wchar_t drive[4] = {w[0], L':', L'.', 0};
        wchar_t buf[MAX_PATH * 2];
        DWORD n = GetFullPathNameW(drive, MAX_PATH * 2, buf, nullptr);
        std::wstring base =
            n > 0 && n < MAX_PATH * 2 ? std::wstring(buf, n) : std::wstring(drive, 2) + L"\\";
        return base + L"\\" + w.substr(2);
    }
    std::wstring cwd = current_directory();
    if (!w.empty() && is_separator(w[0]))
        return cwd.substr(0, root_length(cwd + L"\\")) + w.substr(1);
    return cwd + L"\\" + w;
}

// The path as the file functions take it: absolute, "." and ".." taken
// out, in the "\\?\" form, so that no name is ever read as a device (COM1,
// CONOUT$), no length limit applies, and trailing dots and spaces are
// dropped from each name as Windows drops them.
static std::wstring native_path(const std::string &path)
{
    std::wstring w = wide_of(path.empty() ? std::string(".") : path);
    if (w.compare(0, 4, L"\\\\?\\") == 0)
        return w;
    w = absolute_of(w);
    size_t root = root_length(w);
    std::wstring out = w.substr(0, root);
    for (wchar_t &c : out)
        if (c == L'/')
            c = L'\\';
    if (!out.empty() && out.back() != L'\\')
        out += L'\\';
    std::vector<std::wstring> parts;
    std::wstring part;
    for (size_t i = root; i <= w.size(); i++) {
        if (i < w.size() && !is_separator(w[i])) {
            part += w[i];
            continue;
        }
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != L".") {
            while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
                part.pop_back();
            if (!part.empty())
                parts.push_back(part);
        }
        part.clear();
    }
    for (size_t i = 0; i < parts.size(); i++)
        out += (i > 0 ? L"\\" : L"") + parts[i];
    if (out.size() >= 2 && out[0] == L'\\' && out[1] == L'\\')
        return L"\\\\?\\UNC\\" + out.substr(2);
    return L"\\\\?\\" + out;
}

// A path from the system without its "\\?\" form.
static std::wstring without_long_prefix(std::wstring w)
{
    if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + w.substr(8);
    if (w.compare(0, 4, L"\\\\?\\") == 0)
        return w.substr(4);
    return w;
}

// The root of the drive of the working directory: "C:\" or
// "\\server\share\".
static std::string working_root()
{
    std::wstring cwd = current_directory() + L"\\";
    size_t root = root_length(cwd);
    if (root == 0)
        return "\\";
    std::wstring r = cwd.substr(0, root);
    if (r.back() != L'\\')
        r += L'\\';
    return utf8_of(r);
}

std::string plat_host_root()
{
    return working_root();
}

std::string plat_default_root()
{
    return working_root();
}

std::string plat_native_drive(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = (char)(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0)
        return "";
    return std::string(1, letter) + ":\\";
}

std::string plat_join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '\\' || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':'))
        return dir + name;
    return dir + "\\" + name;
}

std::string plat_dir_of(const std::string &path)
{
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
    size_t root = root_length(wide_of(path.substr(0, cut + 1)));
    std::string dir = path.substr(0, cut);
    if (cut == 0 || (cut == 2 && path[1] == ':') || (root > 0 && cut + 1 <= root))
        return path.substr(0, cut + 1); // a root keeps its separator
    return dir;
}

// Compares UTF-8 paths as Windows compares names: without regard to case,
// "\" and "/" alike.
static std::wstring path_key(const std::string &path)
{
    std::wstring w = wide_of(path);
    for (wchar_t &c : w)
        if (c == L'/')
            c = L'\\';
    if (!w.empty())
        CharUpperBuffW(&w[0], (DWORD)w.size());
    return w;
}

bool plat_path_inside(const std::string &path, const std::string &dir)
{
    std::wstring p = path_key(path), d = path_key(dir);
    if (p == d)
        return true;
    if (d.empty() || p.size() <= d.size() || p.compare(0, d.size(), d) != 0)
        return false;
    return d.back() == L'\\' || p[d.size()] == L'\\';
}

// Opens an entry only to look at it: no reading or writing, shared with
// every other use, directories too.
static HANDLE open_to_look(const std::wstring &native, bool follow)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

// The final path of an open entry, links and junctions resolved.
static std::string final_path_of(HANDLE h)
{
    std::wstring buf(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; attempt++) {
        DWORD n = GetFinalPathNameByHandleW(h, &buf[0], (DWORD)buf.size(), VOLUME_NAME_DOS);
        if (n == 0)
            return "";
        if (n < buf.size()) {
            buf.resize(n);
            return utf8_of(without_long_prefix(buf));
        }
        buf.assign(n + 1, L'\0');
    }
    return "";
}

std::string plat_real_path(const std::string &path)
{
    HANDLE h = open_to_look(native_path(path), true);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::string real = final_path_of(h);
    CloseHandle(h);
    return real;
}

bool plat_names_fold_case()
{
    return true;
}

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
void plat_start()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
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

bool plat_process_alive(int pid)
{
    if (pid <= 0)
        return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, (DWORD)pid);
    if (h == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED; // someone else's, running
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

void plat_exit(int code)
{
    restore_console();
    ExitProcess((UINT)code);
}

// The console's events, as the signal numbers of the exit status: Ctrl-C
// as SIGINT (2), Ctrl-Break as SIGBREAK (21), a closed console window as
// SIGHUP (1), a logoff or shutdown as SIGTERM (15).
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
        sig = 1;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        sig = 15;
        break;
    default:
        return FALSE;
    }
    InterlockedExchange(&stop_signal, sig);
    // The process ends when this returns from a close, a logoff or a
    // shutdown: it waits here while the run goes through its exit sequence,
    // which ends the process.
    if (sig == 1 || sig == 15)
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
    while (count > 0) {
        DWORD chunk = (DWORD)std::min<size_t>(count, 1 << 20), done = 0;
        if (!WriteFile(h, bytes, chunk, &done, nullptr) || done == 0)
            return false;
        bytes += done;
        count -= done;
    }
    return true;
}

static void flush_console_streams()
{
    for (ConsoleStream *stream : {&stdout_stream, &stderr_stream}) {
        HANDLE h = std_handle(stream->which);
        if (!stream->carry.empty() && is_console(h) && !write_console(h, *stream, "", 0, true)) {
            // The console is gone.
        }
    }
}

bool plat_write_stdout(const char *bytes, size_t count)
{
    return write_stream(stdout_stream, bytes, count);
}

// A console that fails is ignored.
void plat_write_stderr(const char *bytes, size_t count)
{
    if (!write_stream(stderr_stream, bytes, count)) {
        // Nowhere left to tell.
    }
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

// Colour and cursor sequences only where the console carries them.
bool plat_terminal_escapes()
{
    settle_console();
    return console_escapes;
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

// ---------------------------------------------------------------------------
// Names and directories.

static long long stamp_of(const LARGE_INTEGER &t)
{
    return t.QuadPart * 100; // 100 ns units
}

// What an open handle tells about its file.
static Status fill_stat(HANDLE h, PlatStat &st)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return last_error();
    st = PlatStat();
    st.exists = true;
    st.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    st.is_regular = !st.is_dir && !st.is_link && GetFileType(h) == FILE_TYPE_DISK;
    st.read_only = !st.is_dir && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st.size = st.is_dir
                  ? 0
                  : (long long)(((unsigned long long)info.nFileSizeHigh << 32) | info.nFileSizeLow);
    st.volume = info.dwVolumeSerialNumber;
    st.file = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        st.change_stamp =
            stamp_of(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime : basic.LastWriteTime);
    else
        st.change_stamp = ((long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                           info.ftLastWriteTime.dwLowDateTime) *
                          100;
    st.mode = info.dwFileAttributes;
    return success();
}

// What the directory entry tells, for an entry that cannot be opened even
// to look at it (a system file in use): no identity.
static Status stat_by_attributes(const std::wstring &native, PlatStat &st)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data))
        return last_error();
    st = PlatStat();
    st.exists = true;
    st.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    st.is_regular =
        !st.is_dir && !st.is_link && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    st.read_only = !st.is_dir && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st.size = ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    st.change_stamp = ((long long)data.ftLastWriteTime.dwHighDateTime << 32 |
                       data.ftLastWriteTime.dwLowDateTime) *
                      100;
    st.mode = data.dwFileAttributes;
    return success();
}

static Status stat_path(const std::string &path, bool follow, PlatStat &st)
{
    st = PlatStat();
    std::wstring native = native_path(path);
    HANDLE h = open_to_look(native, follow);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
            return stat_by_attributes(native, st);
        return error_of(err);
    }
    Status s = fill_stat(h, st);
    CloseHandle(h);
    return s;
}

Status plat_stat(const std::string &path, PlatStat &st)
{
    return stat_path(path, true, st);
}

Status plat_lstat(const std::string &path, PlatStat &st)
{
    return stat_path(path, false, st);
}

bool plat_list_dir(const std::string &path, std::vector<std::string> &names)
{
    std::wstring pattern = native_path(path);
    if (pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    names.clear();
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty root directory
    do {
        const wchar_t *n = found.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))
            continue;
        names.push_back(utf8_of(n, wcslen(n)));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

// Deletes through a handle of the entry itself (a link, never what it
// points to). Where the file system allows, the name goes at once even
// while the host still has the file open, as on POSIX; elsewhere it goes
// when the host closes the file.
static Status delete_entry(const std::wstring &native)
{
    for (int attempt = 0;; attempt++) {
        HANDLE h = CreateFileW(native.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (worth_retrying(err, attempt))
                continue;
            return error_of(err);
        }
        FILE_DISPOSITION_INFO_EX ex = {FILE_DISPOSITION_FLAG_DELETE |
                                       FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
        bool done = SetFileInformationByHandle(h, DISPOSITION_INFO_EX, &ex, sizeof ex);
        if (!done) {
            FILE_DISPOSITION_INFO plain = {TRUE};
            done = SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain);
        }
        DWORD err = done ? ERROR_SUCCESS : GetLastError();
        CloseHandle(h);
        return error_of(err);
    }
}

Status plat_unlink(const std::string &path)
{
    PlatStat st;
    Status s = plat_lstat(path, st);
    if (s.failed())
        return s;
    if (st.is_dir)
        return failure(ERR_NOT_REGULAR);
    return delete_entry(native_path(path));
}

// The NT form of a "\\?\" path, which the rename by handle takes.
static std::wstring nt_path(const std::wstring &native)
{
    return L"\\??\\" + native.substr(4);
}

// Renames through a handle of the source, replacing the destination the
// POSIX way where the file system allows (the old file's name is free at
// once, even while the host has it open).
static bool rename_replacing(const std::wstring &from, const std::wstring &to, DWORD &err)
{
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        return false;
    }
    std::wstring target = nt_path(to);
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    FILE_RENAME_INFO *info = (FILE_RENAME_INFO *)buf.data();
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = (DWORD)(target.size() * sizeof(wchar_t));
    memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
    bool done = SetFileInformationByHandle(h, RENAME_INFO_EX, info, (DWORD)buf.size());
    err = done ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    return done;
}

Status plat_rename(const std::string &from, const std::string &to)
{
    std::wstring f = native_path(from), t = native_path(to);
    for (int attempt = 0;; attempt++) {
        DWORD err;
        if (rename_replacing(f, t, err))
            return success();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return error_of(err);
        if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING))
            return success();
        err = GetLastError();
        // A destination the host holds open refuses to be replaced for a
        // moment: access denied as often as a sharing violation.
        if (err == ERROR_ACCESS_DENIED)
            err = ERROR_SHARING_VIOLATION;
        if (worth_retrying(err, attempt))
            continue;
        return error_of(err);
    }
}

// ---------------------------------------------------------------------------
// Open files.

// Only a regular disk file is kept open; a written one must not be a link
// (a reparse point of any kind) or read-only.
static Status check_opened(HANDLE h, bool writing, PlatStat &st)
{
    Status s = fill_stat(h, st);
    if (s.failed())
        return s;
    if (!st.is_regular)
        return failure(ERR_NOT_REGULAR);
    if (writing && st.read_only)
        return failure(ERR_READ_ONLY);
    return success();
}

static HANDLE create_file(const std::wstring &native, DWORD access, DWORD disposition, DWORD flags,
                          DWORD &err)
{
    for (int attempt = 0;; attempt++) {
        HANDLE h = CreateFileW(native.c_str(), access, SHARE_ALL, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        err = GetLastError();
        if (h != INVALID_HANDLE_VALUE || !worth_retrying(err, attempt))
            return h;
    }
}

// A directory does not open (no backup semantics), and a name is never a
// device in the "\\?\" form; what opens is still checked to be a disk file.
Status plat_open_read(const std::string &path, PlatHandle &handle, PlatStat &st)
{
    handle = NO_HANDLE;
    DWORD err;
    HANDLE h = create_file(native_path(path), GENERIC_READ, OPEN_EXISTING, 0, err);
    if (h == INVALID_HANDLE_VALUE)
        return error_of(err);
    Status s = check_opened(h, false, st);
    if (s.failed()) {
        CloseHandle(h);
        return s;
    }
    handle = (PlatHandle)h;
    return success();
}

// Why an entry did not open for writing: Windows denies access to a
// read-only file and to a directory alike.
static Status write_refused(const std::wstring &native, DWORD err)
{
    DWORD attributes =
        err == ERROR_ACCESS_DENIED ? GetFileAttributesW(native.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure(ERR_NOT_REGULAR);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return failure(ERR_READ_ONLY);
    return error_of(err);
}

// Opens the entry itself, never what a link or junction points to, and
// refuses it when it is one; a read-only file does not open for writing.
// Created files inherit the directory's permissions; their owner is the
// account that runs the program.
Status plat_open_write(const std::string &path, PlatCreate create, PlatHandle &handle, PlatStat &st,
                       bool &created)
{
    handle = NO_HANDLE;
    created = false;
    DWORD disposition = create == PLAT_EXISTING     ? OPEN_EXISTING
                        : create == PLAT_CREATE_NEW ? CREATE_NEW
                                                    : OPEN_ALWAYS;
    DWORD err;
    std::wstring native = native_path(path);
    HANDLE h = create_file(native, GENERIC_READ | GENERIC_WRITE, disposition,
                           FILE_FLAG_OPEN_REPARSE_POINT, err);
    if (h == INVALID_HANDLE_VALUE)
        return write_refused(native, err);
    created =
        disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && err != ERROR_ALREADY_EXISTS);
    Status s = check_opened(h, true, st);
    if (s.failed()) {
        CloseHandle(h);
        created = false;
        return s;
    }
    handle = (PlatHandle)h;
    return success();
}

// Opens a directory for nothing but adding files to it: whether this
// process may create a file there.
Status plat_may_create_in(const std::string &dir)
{
    HANDLE h = CreateFileW(native_path(dir).c_str(), FILE_ADD_FILE, SHARE_ALL, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_error();
    CloseHandle(h);
    return success();
}

// A regular file: opened to see whether it would open for writing, and
// closed again unwritten.
Status plat_may_write(const std::string &path)
{
    DWORD err;
    std::wstring native = native_path(path);
    HANDLE h = create_file(native, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, err);
    if (h == INVALID_HANDLE_VALUE)
        return write_refused(native, err);
    CloseHandle(h);
    return success();
}

Status plat_fstat(PlatHandle handle, PlatStat &st)
{
    st = PlatStat();
    return fill_stat((HANDLE)handle, st);
}

static OVERLAPPED at_offset(long long offset)
{
    OVERLAPPED o = {};
    o.Offset = (DWORD)((unsigned long long)offset & 0xFFFFFFFFu);
    o.OffsetHigh = (DWORD)((unsigned long long)offset >> 32);
    return o;
}

static const size_t IO_CHUNK = 1u << 30;

// A regular file reads short only at its end, so a short read ends it.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    got = 0;
    char *p = (char *)bytes;
    while (got < count) {
        DWORD want = (DWORD)std::min(count - got, IO_CHUNK), n = 0;
        OVERLAPPED o = at_offset(offset + (long long)got);
        if (!ReadFile((HANDLE)handle, p + got, want, &n, &o)) {
            DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            return error_of(err);
        }
        got += n;
        if (n < want)
            break;
    }
    return success();
}

// The handles that have appended: they write only at the end from then on,
// as a POSIX descriptor in append mode does.
static std::vector<PlatHandle> appending;

static bool is_appending(PlatHandle handle)
{
    return std::find(appending.begin(), appending.end(), handle) != appending.end();
}

Status plat_write_at(PlatHandle handle, long long offset, const void *bytes, size_t count)
{
    if (is_appending(handle))
        return plat_append(handle, bytes, count);
    const char *p = (const char *)bytes;
    size_t done = 0;
    while (done < count) {
        DWORD want = (DWORD)std::min(count - done, IO_CHUNK), n = 0;
        OVERLAPPED o = at_offset(offset + (long long)done);
        if (!WriteFile((HANDLE)handle, p + done, want, &n, &o))
            return last_error();
        if (n == 0)
            return failure(ERR_DISK_FULL);
        done += n;
    }
    return success();
}

// The offset 0xFFFFFFFF:0xFFFFFFFF writes at the end of the file as it is
// at that moment, as a handle opened for appending alone would.
Status plat_append(PlatHandle handle, const void *bytes, size_t count)
{
    if (!is_appending(handle))
        appending.push_back(handle);
    const char *p = (const char *)bytes;
    while (count > 0) {
        DWORD want = (DWORD)std::min(count, IO_CHUNK), n = 0;
        OVERLAPPED o = {};
        o.Offset = 0xFFFFFFFFu;
        o.OffsetHigh = 0xFFFFFFFFu;
        if (!WriteFile((HANDLE)handle, p, want, &n, &o))
            return last_error();
        if (n == 0)
            return failure(ERR_DISK_FULL);
        p += n;
        count -= n;
    }
    return success();
}

Status plat_truncate(PlatHandle handle, long long length)
{
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle((HANDLE)handle, FileEndOfFileInfo, &info, sizeof info))
        return last_error();
    return success();
}

// Windows has no files without a name: a new screen is written under a
// temporary name and renamed.
Status plat_open_unnamed(const std::string &, PlatHandle &handle)
{
    handle = NO_HANDLE;
    return failure(ERR_UNSUPPORTED);
}

Status plat_name_unnamed(PlatHandle, const std::string &)
{
    return failure(ERR_UNSUPPORTED);
}

// Windows has no copy between two open files: the caller's buffer does it.
Status plat_copy_chunk(PlatHandle, PlatHandle, long long, size_t, size_t &copied, bool &in_kernel)
{
    copied = 0;
    in_kernel = false;
    return success();
}

// Windows files carry no owner bits to copy: the permissions come from the
// directory (the new file inherits them as the old one did), and of the
// attributes those a sysop sets on a screen carry over.
void plat_match_owner(PlatHandle handle, const PlatStat &like)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic = {};
    DWORD attributes = like.mode & kept;
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle((HANDLE)handle, FileBasicInfo, &basic, sizeof basic)) {
        // A file system without these attributes keeps its own.
    }
}

void plat_close(PlatHandle handle)
{
    if (handle == NO_HANDLE)
        return;
    appending.erase(std::remove(appending.begin(), appending.end(), handle), appending.end());
    CloseHandle((HANDLE)handle);
}

void plat_advise_sequential(PlatHandle) {}

// ---------------------------------------------------------------------------
// Locks.

// A named mutex per directory, known by the directory's volume and file
// index, in the Global namespace so that runs in other sessions (the Task
// Scheduler's) meet it too. The host is not involved: no file is locked.
// A mutex is its owner's again at a second wait, so the locks this process
// holds are remembered, and a second lock of the same directory waits as
// a lock held by another process would.
struct HeldLock {
    HANDLE mutex;
    std::wstring name;
};
static std::vector<HeldLock> held_locks;

static bool held_here(const std::wstring &name)
{
    for (const HeldLock &l : held_locks)
        if (l.name == name)
            return true;
    return false;
}

static HANDLE directory_mutex(const std::string &dir, std::wstring &name, Status &s)
{
    HANDLE d = open_to_look(native_path(dir.empty() ? "." : dir), true);
    if (d == INVALID_HANDLE_VALUE) {
        s = last_error();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(d, &info);
    CloseHandle(d);
    if (!known) {
        s = last_error();
        return nullptr;
    }
    wchar_t id[64];
    swprintf(id, 64, L"kestro-doors-%08lx-%08lx%08lx", (unsigned long)info.dwVolumeSerialNumber,
             (unsigned long)info.nFileIndexHigh, (unsigned long)info.nFileIndexLow);
    s = success();
    for (const wchar_t *space : {L"Global\\", L"Local\\"}) {
        name = std::wstring(space) + id;
        HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
        if (m != nullptr)
            return m;
    }
    return nullptr; // no mutex to be had: go on alone
}

Status plat_lock_directory(const std::string &dir, int wait_ms, PlatHandle &lock)
{
    lock = NO_HANDLE;
    std::wstring name;
    Status s;
    HANDLE m = directory_mutex(dir, name, s);
    if (s.failed())
        return s;
    if (m == nullptr)
        return success();
    long long deadline = plat_monotonic_ns() + (long long)wait_ms * 1000000LL;
    for (;;) {
        if (!held_here(name)) {
            DWORD r = WaitForSingleObject(m, 10);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
                break; // an abandoned lock: its run ended without releasing it
            if (r == WAIT_FAILED) {
                CloseHandle(m);
                return success();
            }
        } else {
            Sleep(10);
        }
        if (plat_stop_signal() != 0 || plat_monotonic_ns() >= deadline) {
            CloseHandle(m);
            return failure(plat_stop_signal() != 0 ? ERR_STOPPED : ERR_LOCKED);
        }
    }
    held_locks.push_back({m, name});
    lock = (PlatHandle)m;
    return success();
}

void plat_unlock_directory(PlatHandle lock)
{
    if (lock == NO_HANDLE)
        return;
    for (size_t i = 0; i < held_locks.size(); i++) {
        if (held_locks[i].mutex == (HANDLE)lock) {
            ReleaseMutex(held_locks[i].mutex);
            CloseHandle(held_locks[i].mutex);
            held_locks.erase(held_locks.begin() + (long)i);
            return;
        }
    }
}
