// The POSIX platform: the process and its environment, the stop signals,
// the console, and the clock and entropy.

#include "platform_posix.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <limits.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Process and environment.

// Whether the program takes the environment's character set (plat_start);
// one that does not keeps the C locale it started with.
static bool environment_locale = false;

// A pipe closed by its reader or a file grown past the size limit fails
// the one write instead of ending the run. The character set is the
// environment's, found when it is first needed (plat_codeset).
void plat_start()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    environment_locale = true;
}

// The environment's character set locale: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty, else "C".
static const char *locale_name()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *v = getenv(name);
        if (v != nullptr && *v != 0)
            return v;
    }
    return "C";
}

// The command line is bytes already, as the programs read it.
void plat_utf8_arguments(int &, char **&) {}

bool plat_getenv(const char *name, std::string &value)
{
    const char *v = getenv(name);
    if (v == nullptr)
        return false;
    value = v;
    return true;
}

std::string plat_cwd()
{
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr)
        return "";
    return buf;
}

Status plat_chdir(const std::string &path)
{
    if (chdir(path.c_str()) != 0)
        return last_error();
    return success();
}

int plat_pid()
{
    return (int)getpid();
}

void plat_exit(int code)
{
    _exit(code);
}

// The stop signal caught, 0 for none, read by plat_stop_signal(): kept in
// a file static, as a signal handler can reach nothing that a caller hands
// on.
static volatile sig_atomic_t stop_signal = 0;

static void note_stop_signal(int sig)
{
    stop_signal = sig;
}

// Without SA_RESTART, so that a wait for a lock returns at once.
void plat_catch_stop_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int plat_stop_signal()
{
    return stop_signal;
}

// ---------------------------------------------------------------------------
// Console.

bool plat_write_stdout(const char *bytes, size_t count)
{
    return write_all(1, bytes, count, -1).ok();
}

// A console that fails is ignored.
void plat_write_stderr(const char *bytes, size_t count)
{
    ignore_result(write_all(2, bytes, count, -1), "nowhere left to tell");
}

// Asked once: a run's stdout stays what it started with.
bool plat_stdout_is_terminal()
{
    static const bool terminal = isatty(1) == 1;
    return terminal;
}

bool plat_stdin_is_terminal()
{
    return isatty(0) == 1;
}

int plat_terminal_columns()
{
    struct winsize ws = {};
    if (isatty(1) == 1 && ioctl(1, TIOCGWINSZ, &ws) == 0)
        return ws.ws_col;
    return 0;
}

int plat_read_stdin(char &byte)
{
    for (;;) {
        ssize_t n = read(0, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : (int)n;
    }
}

long long plat_read_stdin_bytes(char *bytes, size_t count)
{
    for (;;) {
        ssize_t n = read(0, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : (long long)n;
    }
}

bool plat_terminal_escapes()
{
    return true;
}

bool plat_stdout_is_journal()
{
    const char *stream = getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    char end = 0;
    struct stat st;
    if (stream == nullptr || sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2 ||
        fstat(1, &st) != 0)
        return false;
    return (unsigned long long)st.st_dev == device && (unsigned long long)st.st_ino == inode;
}

// Whether a locale's name says UTF-8 for its character set ("C.UTF-8",
// "en_US.utf8", "de_DE.UTF-8@euro").
static bool names_utf8(const char *locale)
{
    const char *dot = strchr(locale, '.');
    if (dot == nullptr)
        return false;
    std::string set;
    for (const char *p = dot + 1; *p != 0 && *p != '@'; p++)
        if (*p != '-')
            set += (char)(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    return set == "utf8";
}

// The character set of the environment's locale. A locale that names
// UTF-8, and C or POSIX (the locale a program starts with), are told by
// their names; only another is loaded, which costs a run's start more
// than all else it does before its first file.
std::string plat_codeset()
{
    const char *locale = environment_locale ? locale_name() : "C";
    if (names_utf8(locale))
        return "UTF-8";
    if (strcmp(locale, "C") != 0 && strcmp(locale, "POSIX") != 0)
        setlocale(LC_CTYPE, "");
    const char *cs = nl_langinfo(CODESET);
    return cs ? cs : "";
}

// ---------------------------------------------------------------------------
// Clock and entropy.

void plat_today(int &year, int &month, int &day)
{
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    year = tm_now.tm_year + 1900;
    month = tm_now.tm_mon + 1;
    day = tm_now.tm_mday;
}

double plat_seconds_since_midnight()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm tm_now;
    localtime_r(&secs, &tm_now);
    return tm_now.tm_hour * 3600.0 + tm_now.tm_min * 60.0 + tm_now.tm_sec + tv.tv_usec / 1e6;
}

long long plat_monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return nanoseconds_of(ts);
}

#ifdef CLOCK_MONOTONIC_COARSE
long long plat_coarse_monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return nanoseconds_of(ts);
}

long long plat_coarse_step_ns()
{
    struct timespec ts;
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0)
        return 1000000000LL; // no step known: the precise clock decides
    return nanoseconds_of(ts);
}
#else
// Without a coarse clock the precise one serves, with no step.
long long plat_coarse_monotonic_ns()
{
    return plat_monotonic_ns();
}

long long plat_coarse_step_ns()
{
    return 0;
}
#endif

void plat_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void plat_entropy(void *bytes, size_t count)
{
    std::random_device source;
    unsigned char *p = (unsigned char *)bytes;
    for (size_t i = 0; i < count; i++)
        p[i] = (unsigned char)source();
}
