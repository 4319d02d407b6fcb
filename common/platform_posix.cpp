// The POSIX platform: files, directories, the console, the clock and the
// process, for Linux and its kin.

#include "platform.h"

#include "door.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <random>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// Turns errno into the door's error number.
static int error_of(int err)
{
    switch (err) {
    case ENOENT:
        return ERR_NOT_FOUND;
    case ENOTDIR:
        return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ELOOP:
    case ENXIO:
        return ERR_ACCESS_DENIED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERR_TOO_MANY_FILES;
    case EEXIST:
        return ERR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERR_PATH_NOT_FOUND;
    default:
        return ERR_DEVICE_IO;
    }
}

// Signals that would end the run instead of failing one write: a pipe
// closed by the reader, a file grown past the size limit.
void plat_start()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    setlocale(LC_CTYPE, "");
}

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

std::string plat_real_path(const std::string &path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr)
        return "";
    return buf;
}

int plat_pid()
{
    return (int)getpid();
}

void plat_exit(int code)
{
    _exit(code);
}

// Writes all bytes to standard output; a failing console is ignored.
void plat_write_stdout(const char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(1, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= (size_t)n;
    }
}

bool plat_stdout_is_terminal()
{
    return isatty(1) == 1;
}

std::string plat_codeset()
{
    const char *cs = nl_langinfo(CODESET);
    return cs ? cs : "";
}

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
    return tm_now.tm_hour * 3600.0 + tm_now.tm_min * 60.0 + tm_now.tm_sec +
           tv.tv_usec / 1e6;
}

void plat_entropy(void *bytes, size_t count)
{
    std::random_device source;
    unsigned char *p = (unsigned char *)bytes;
    for (size_t i = 0; i < count; i++)
        p[i] = (unsigned char)source();
}

static void fill_stat(const struct stat &sb, PlatStat &st)
{
    st.exists = true;
    st.is_dir = S_ISDIR(sb.st_mode);
    st.is_regular = S_ISREG(sb.st_mode);
    st.read_only = (sb.st_mode & 0222) == 0;
    st.size = (long long)sb.st_size;
    st.dev = (unsigned long long)sb.st_dev;
    st.ino = (unsigned long long)sb.st_ino;
}

bool plat_stat(const std::string &path, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (stat(path.c_str(), &sb) != 0)
        return false;
    fill_stat(sb, st);
    return true;
}

bool plat_entry_exists(const std::string &path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0;
}

bool plat_list_dir(const std::string &path, std::vector<std::string> &names)
{
    DIR *d = opendir(path.empty() ? "." : path.c_str());
    if (d == nullptr)
        return false;
    names.clear();
    while (struct dirent *e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    return true;
}

int plat_unlink(const std::string &path)
{
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0)
        return error_of(errno);
    if (S_ISDIR(sb.st_mode))
        return ERR_ACCESS_DENIED;
    if (unlink(path.c_str()) != 0)
        return error_of(errno);
    return 0;
}

int plat_rename(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return error_of(errno);
    return 0;
}

// Opens without blocking on a FIFO, then insists on a regular file, so
// that no device, pipe or directory can stall or flood a run. A file
// without any write permission bit is read-only to every program, root
// included, as a read-only file is on DOS. O_NONBLOCK has no effect on a
// regular file, so it stays set.
int plat_open(const std::string &path, PlatAccess access, bool create,
              bool exclusive, int &handle, PlatStat &st)
{
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    flags |= access == PLAT_READ ? O_RDONLY
             : access == PLAT_WRITE ? O_WRONLY : O_RDWR;
    if (create)
        flags |= O_CREAT;
    if (exclusive)
        flags |= O_EXCL;
    handle = -1;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return error_of(errno);
    struct stat sb;
    int err = 0;
    if (fstat(fd, &sb) != 0)
        err = error_of(errno);
    else if (!S_ISREG(sb.st_mode) || (access != PLAT_READ && (sb.st_mode & 0222) == 0))
        err = ERR_ACCESS_DENIED;
    if (err != 0) {
        close(fd);
        return err;
    }
    fill_stat(sb, st);
    handle = fd;
    return 0;
}

int plat_fstat(int handle, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (fstat(handle, &sb) != 0)
        return error_of(errno);
    fill_stat(sb, st);
    return 0;
}

// Reads up to count bytes at offset; got tells how many came.
int plat_read_at(int handle, long long offset, void *bytes, size_t count,
                 size_t &got)
{
    got = 0;
    char *p = (char *)bytes;
    while (got < count) {
        ssize_t n = pread(handle, p + got, count - got, (off_t)(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_of(errno);
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return 0;
}

// Writes all count bytes at offset, or fails.
int plat_write_at(int handle, long long offset, const void *bytes,
                  size_t count)
{
    const char *p = (const char *)bytes;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(handle, p + done, count - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_of(errno);
        if (n == 0)
            return ERR_DISK_FULL;
        done += (size_t)n;
    }
    return 0;
}

int plat_truncate(int handle, long long length)
{
    if (ftruncate(handle, (off_t)length) != 0)
        return error_of(errno);
    return 0;
}

void plat_close(int handle)
{
    if (handle >= 0)
        close(handle);
}

void plat_advise_sequential(int handle)
{
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)handle;
#endif
}
