// The POSIX platform: files, directories, locks, the console, the clock and
// the process, for Linux and its kin.

#include "platform.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// Turns errno into a DOS error number.
static Status error_of(int err)
{
    switch (err) {
    case 0:
        return success();
    case ENOENT:
        return failure(ERR_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
        return failure(ERR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
        return failure(ERR_ACCESS_DENIED);
    case EROFS:
        return failure(ERR_READ_ONLY);
    // A directory, a link at a name opened without following it, a FIFO
    // without a reader or a device without its hardware.
    case EISDIR:
    case ELOOP:
    case ENXIO:
        return failure(ERR_NOT_REGULAR);
    case ETXTBSY:
        return failure(ERR_SHARING);
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return failure(ERR_DISK_FULL);
    case EMFILE:
    case ENFILE:
        return failure(ERR_TOO_MANY_FILES);
    case EEXIST:
        return failure(ERR_ALREADY_EXISTS);
    default:
        return failure(ERR_DEVICE_IO);
    }
}

static Status last_error()
{
    return error_of(errno);
}

// A path the system calls take: "" is the working directory.
static const char *path_or_here(const std::string &path)
{
    return path.empty() ? "." : path.c_str();
}

// Writes every byte to a descriptor, at offset, or where it stands (and,
// in append mode, at its end) when offset is -1.
static Status write_all(int fd, const void *bytes, size_t count, long long offset)
{
    const char *p = (const char *)bytes;
    while (count > 0) {
        ssize_t n = offset < 0 ? write(fd, p, count) : pwrite(fd, p, count, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? last_error() : failure(ERR_DISK_FULL);
        p += n;
        count -= (size_t)n;
        if (offset >= 0)
            offset += n;
    }
    return success();
}

// ---------------------------------------------------------------------------
// Process and environment.

// A pipe closed by its reader or a file grown past the size limit fails
// the one write instead of ending the run.
void plat_start()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    setlocale(LC_CTYPE, "");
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

bool plat_stdout_is_terminal()
{
    return isatty(1) == 1;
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

bool plat_terminal_escapes()
{
    return true;
}

std::string plat_codeset()
{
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
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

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

// ---------------------------------------------------------------------------
// Host paths.

std::string plat_host_root()
{
    return "/";
}

std::string plat_default_root()
{
    return "/";
}

std::string plat_native_drive(char)
{
    return "";
}

std::string plat_join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string plat_dir_of(const std::string &path)
{
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return "";
    if (cut == 0)
        return "/";
    return path.substr(0, cut);
}

bool plat_path_inside(const std::string &path, const std::string &dir)
{
    if (dir == "/" || path == dir)
        return true;
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

std::string plat_real_path(const std::string &path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr)
        return "";
    return buf;
}

bool plat_names_fold_case()
{
    return false;
}

// ---------------------------------------------------------------------------
// Names and directories.

static void fill_stat(const struct stat &sb, PlatStat &st)
{
    st.exists = true;
    st.is_dir = S_ISDIR(sb.st_mode);
    st.is_regular = S_ISREG(sb.st_mode);
    st.is_link = S_ISLNK(sb.st_mode);
    st.read_only = (sb.st_mode & 0222) == 0;
    st.size = (long long)sb.st_size;
    st.volume = (unsigned long long)sb.st_dev;
    st.file = (unsigned long long)sb.st_ino;
    st.change_stamp = (long long)sb.st_ctim.tv_sec * 1000000000LL + sb.st_ctim.tv_nsec;
    st.owner = (unsigned)sb.st_uid;
    st.group = (unsigned)sb.st_gid;
    st.mode = (unsigned)(sb.st_mode & 07777);
}

Status plat_stat(const std::string &path, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (stat(path.c_str(), &sb) != 0)
        return last_error();
    fill_stat(sb, st);
    return success();
}

Status plat_lstat(const std::string &path, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (lstat(path.c_str(), &sb) != 0)
        return last_error();
    fill_stat(sb, st);
    return success();
}

Status plat_stat_dir(const std::string &dir, PlatStat &st)
{
    return plat_stat(path_or_here(dir), st);
}

bool plat_list_dir(const std::string &path, std::vector<std::string> &names)
{
    DIR *d = opendir(path_or_here(path));
    if (d == nullptr)
        return false;
    names.clear();
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    return true;
}

Status plat_unlink(const std::string &path)
{
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0)
        return last_error();
    if (S_ISDIR(sb.st_mode))
        return failure(ERR_NOT_REGULAR);
    if (unlink(path.c_str()) != 0)
        return last_error();
    return success();
}

Status plat_rename(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    return success();
}

// ---------------------------------------------------------------------------
// Open files.

static Status check_opened(int fd, bool writing, PlatStat &st)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0)
        return last_error();
    if (!S_ISREG(sb.st_mode))
        return failure(ERR_NOT_REGULAR);
    if (writing && (sb.st_mode & 0222) == 0)
        return failure(ERR_READ_ONLY);
    fill_stat(sb, st);
    return success();
}

// Opens without blocking on a FIFO, then insists on a regular file, so that
// no device, pipe or directory can stall or flood a run. O_NONBLOCK has no
// effect on a regular file, so it stays set.
Status plat_open_read(const std::string &path, PlatHandle &handle, PlatStat &st)
{
    handle = NO_HANDLE;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return last_error();
    Status s = check_opened(fd, false, st);
    if (s.failed()) {
        close(fd);
        return s;
    }
    handle = fd;
    return success();
}

static const int WRITE_FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// A file this run creates belongs to whoever owns its directory, where the
// process may give it away: only a run as root (beside the host's account)
// can. The owner of the last directory asked about is kept.
static void take_directory_owner(int fd, const std::string &path)
{
    static const bool root = geteuid() == 0;
    static std::string last_dir;
    static struct stat last;
    if (!root)
        return;
    std::string dir = path_or_here(plat_dir_of(path));
    if (dir != last_dir) {
        if (stat(dir.c_str(), &last) != 0)
            return;
        last_dir = dir;
    }
    if (last.st_uid == 0 && last.st_gid == 0)
        return;
    ignore_result(fchown(fd, last.st_uid, last.st_gid),
                  "a file system without owners keeps its own");
}

static Status create_new(const std::string &path, PlatHandle &handle, PlatStat &st)
{
    int fd = open(path.c_str(), WRITE_FLAGS | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return last_error();
    take_directory_owner(fd, path);
    Status s = check_opened(fd, true, st);
    if (s.failed()) {
        close(fd);
        return s;
    }
    handle = fd;
    return success();
}

// Opens an existing entry for writing only when it is a regular file, not
// a link: the entry is first held without being opened (O_PATH), checked,
// and then that very file is opened through the process's own descriptor
// table, so that no swap of the name between check and open can redirect
// the write and no device is ever opened.
static Status open_existing_for_write(const std::string &path, PlatHandle &handle, PlatStat &st)
{
#ifdef O_PATH
    int held = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return last_error();
    struct stat sb = {};
    if (fstat(held, &sb) != 0 || !S_ISREG(sb.st_mode) || (sb.st_mode & 0222) == 0) {
        close(held);
        return failure(S_ISREG(sb.st_mode) ? ERR_READ_ONLY : ERR_NOT_REGULAR);
    }
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", held);
    int fd = open(self, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT)
        fd = open(path.c_str(), WRITE_FLAGS);
    close(held);
#else
    int fd = open(path.c_str(), WRITE_FLAGS);
    struct stat sb;
    if (fd >= 0 && (lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode))) {
        close(fd);
        return failure(ERR_NOT_REGULAR);
    }
#endif
    if (fd < 0)
        return last_error();
    Status s = check_opened(fd, true, st);
#ifdef O_PATH
    if (s.ok() &&
        ((unsigned long long)sb.st_dev != st.volume || (unsigned long long)sb.st_ino != st.file))
        s = failure(ERR_ACCESS_DENIED);
#endif
    if (s.failed()) {
        close(fd);
        return s;
    }
    handle = fd;
    return success();
}

Status plat_open_write(const std::string &path, PlatCreate create, PlatHandle &handle, PlatStat &st,
                       bool &created)
{
    handle = NO_HANDLE;
    created = false;
    if (create == PLAT_CREATE_NEW) {
        created = true;
        return create_new(path, handle, st);
    }
    for (int attempt = 0; attempt < 3; attempt++) {
        Status s = open_existing_for_write(path, handle, st);
        if (s.error != ERR_NOT_FOUND || create == PLAT_EXISTING)
            return s;
        s = create_new(path, handle, st);
        if (s.error != ERR_ALREADY_EXISTS) {
            created = s.ok();
            return s;
        }
        // Another writer created it meanwhile: open theirs.
    }
    return failure(ERR_ACCESS_DENIED);
}

Status plat_may_write(const std::string &path)
{
    return access(path.c_str(), R_OK | W_OK) == 0 ? success() : last_error();
}

Status plat_may_create_in(const std::string &dir)
{
    return access(path_or_here(dir), W_OK | X_OK) == 0 ? success() : last_error();
}

Status plat_fstat(PlatHandle handle, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (fstat((int)handle, &sb) != 0)
        return last_error();
    fill_stat(sb, st);
    return success();
}

// A regular file reads short only at its end, so a short read ends it.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    got = 0;
    char *p = (char *)bytes;
    while (got < count) {
        size_t want = count - got;
        ssize_t n = pread((int)handle, p + got, want, (off_t)(offset + (long long)got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        got += (size_t)n;
        if ((size_t)n < want)
            break;
    }
    return success();
}

Status plat_write_at(PlatHandle handle, long long offset, const void *bytes, size_t count)
{
    return write_all((int)handle, bytes, count, offset);
}

// O_APPEND is set on the handle at its first append and stays: a handle
// that appends only ever appends (and cuts, which O_APPEND leaves alone).
Status plat_append(PlatHandle handle, const void *bytes, size_t count)
{
    int fd = (int)handle;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_APPEND) == 0 && fcntl(fd, F_SETFL, flags | O_APPEND) != 0))
        return last_error();
    return write_all(fd, bytes, count, -1);
}

Status plat_truncate(PlatHandle handle, long long length)
{
    if (ftruncate((int)handle, (off_t)length) != 0)
        return last_error();
    return success();
}

// copy_file_range where the kernel has it, for these two files.
Status plat_copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count,
                       size_t &copied, bool &in_kernel)
{
    copied = 0;
    in_kernel = false;
#if defined(__linux__)
    off_t in = (off_t)offset, out = (off_t)offset;
    for (;;) {
        ssize_t n = copy_file_range((int)from, &in, (int)to, &out, count, 0);
        if (n >= 0) {
            copied = (size_t)n;
            in_kernel = true;
            return success();
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return last_error();
        break;
    }
#else
    (void)from, (void)to, (void)offset, (void)count;
#endif
    return success();
}

Status plat_open_unnamed(const std::string &dir, PlatHandle &handle)
{
    handle = NO_HANDLE;
#ifdef O_TMPFILE
    std::string at = path_or_here(dir);
    int fd = open(at.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? failure(ERR_UNSUPPORTED)
                                                                         : last_error();
    take_directory_owner(fd, plat_join(at, "x"));
    handle = fd;
    return success();
#else
    (void)dir;
    return failure(ERR_UNSUPPORTED);
#endif
}

// The name is made through the process's own descriptor table, which any
// process may do (a link from the descriptor itself needs a privilege).
Status plat_name_unnamed(PlatHandle handle, const std::string &path)
{
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", (int)handle);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 ? failure(ERR_UNSUPPORTED)
                                                                     : last_error();
    return success();
}

void plat_hold_temporary(PlatHandle handle)
{
    while (flock((int)handle, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    // A file system without locks holds nothing, and its files are never
    // taken for stale (plat_take_unheld cannot tell).
}

// The entry is looked at before it is opened, so that no device is ever
// opened; what opens is held for the moment of the removal.
Status plat_take_unheld(const std::string &path, bool remove)
{
    struct stat sb, now;
    if (lstat(path.c_str(), &sb) != 0)
        return last_error();
    if (!S_ISREG(sb.st_mode))
        return failure(ERR_NOT_REGULAR);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return last_error();
    Status s = success();
    int taken;
    while ((taken = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken != 0)
        s = failure(errno == EWOULDBLOCK ? ERR_SHARING : ERR_UNSUPPORTED);
    else if (fstat(fd, &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino)
        s = failure(ERR_CHANGED);
    // The name must still be the file that was found unheld.
    if (s.ok() && remove &&
        (lstat(path.c_str(), &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino))
        s = failure(ERR_CHANGED);
    if (s.ok() && remove && unlink(path.c_str()) != 0)
        s = last_error();
    close(fd);
    return s;
}

void plat_match_owner(PlatHandle handle, const PlatStat &like)
{
    int fd = (int)handle;
    if (fchown(fd, (uid_t)like.owner, (gid_t)like.group) != 0)
        ignore_result(fchown(fd, (uid_t)-1, (gid_t)like.group),
                      "not ours to give: the file stays the process's own");
    ignore_result(fchmod(fd, (mode_t)like.mode), "a file system without modes keeps its own");
}

void plat_close(PlatHandle handle)
{
    if (handle >= 0)
        close((int)handle);
}

void plat_advise_sequential(PlatHandle handle)
{
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise((int)handle, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)handle;
#endif
}

// ---------------------------------------------------------------------------
// Locks.

// flock on the directory itself: the lock goes with the descriptor.
Status plat_open_lock(const std::string &dir, PlatHandle &lock)
{
    lock = NO_HANDLE;
    int fd = open(path_or_here(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    lock = fd;
    return success();
}

bool plat_try_lock(PlatHandle lock)
{
    if (lock == NO_HANDLE)
        return true;
    for (;;) {
        if (flock((int)lock, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return errno != EWOULDBLOCK; // no locks on this file system: go on alone
    }
}

void plat_unlock_directory(PlatHandle lock)
{
    if (lock >= 0)
        close((int)lock); // closing the last descriptor releases the lock
}
