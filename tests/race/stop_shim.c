/* Preloaded into a program under test, so that a race can be played out
 * on purpose: at the Nth call of one C library function the program stops
 * itself (SIGSTOP) before the call is made, or that call and the ones
 * after it fail with an error number.
 *
 *   DOOR_STOP_AT=pread64:10       stop before the 10th pread64
 *   DOOR_FAIL_AT=pread64:2:2:EIO  the 2nd and 3rd pread64 fail with EIO
 *   DOOR_FAIL_AT=pread64:3:1000000:ENOTCONN
 *                                 every pread64 from the 3rd on fails, as on
 *                                 a FUSE mount whose daemon died
 *   DOOR_STOP_AT=nanosleep:1      stop before the first pause of a wait
 *
 * Only the calls the door layer makes are wrapped. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

struct rule {
    char call[32];
    long nth, times;
    int error;
    long seen;
};

static struct rule stop_rule, fail_rule;
static int ready;

static int error_named(const char *name)
{
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC},    {"EACCES", EACCES}, {"EINTR", EINTR},
                 {"EAGAIN", EAGAIN}, {"ENOENT", ENOENT},    {"EXDEV", EXDEV},   {"ENOSYS", ENOSYS},
                 {"EPERM", EPERM},   {"ENOTCONN", ENOTCONN}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
        if (strcmp(known[i].name, name) == 0)
            return known[i].value;
    return EIO;
}

/* "call:nth[:times[:ERRNO]]" */
static void parse_rule(const char *text, struct rule *r, int with_error)
{
    memset(r, 0, sizeof *r);
    if (text == NULL)
        return;
    const char *colon = strchr(text, ':');
    if (colon == NULL || (size_t)(colon - text) >= sizeof r->call)
        return;
    memcpy(r->call, text, (size_t)(colon - text));
    char *end;
    r->nth = strtol(colon + 1, &end, 10);
    r->times = 1;
    if (with_error && *end == ':') {
        r->times = strtol(end + 1, &end, 10);
        if (*end == ':')
            r->error = error_named(end + 1);
    }
    if (r->error == 0)
        r->error = EIO;
}

static void set_up(void)
{
    if (ready)
        return;
    ready = 1;
    parse_rule(getenv("DOOR_STOP_AT"), &stop_rule, 0);
    parse_rule(getenv("DOOR_FAIL_AT"), &fail_rule, 1);
}

/* Before a call: stops the program at its turn; true when the call is to
 * fail (errno set). */
static int before(const char *call)
{
    set_up();
    if (stop_rule.call[0] && strcmp(stop_rule.call, call) == 0 && ++stop_rule.seen == stop_rule.nth)
        raise(SIGSTOP);
    if (fail_rule.call[0] && strcmp(fail_rule.call, call) == 0) {
        long n = ++fail_rule.seen;
        if (n >= fail_rule.nth && n < fail_rule.nth + fail_rule.times) {
            errno = fail_rule.error;
            return 1;
        }
    }
    return 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64"))
        return -1;
    return REAL(pread64)(fd, buf, n, offset);
}

ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64"))
        return -1;
    return REAL(pread)(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset)
{
    if (before("pwrite64"))
        return -1;
    return REAL(pwrite64)(fd, buf, n, offset);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    if (before("pwrite64"))
        return -1;
    return REAL(pwrite)(fd, buf, n, offset);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    /* The console's own writes do not count. */
    if (fd > 2 && before("write"))
        return -1;
    return REAL(write)(fd, buf, n);
}

ssize_t copy_file_range(int in, off_t *in_off, int out, off_t *out_off, size_t n, unsigned flags)
{
    if (before("copy_file_range"))
        return -1;
    return REAL(copy_file_range)(in, in_off, out, out_off, n, flags);
}

int ftruncate64(int fd, off_t length)
{
    if (before("ftruncate"))
        return -1;
    return REAL(ftruncate64)(fd, length);
}

int ftruncate(int fd, off_t length)
{
    if (before("ftruncate"))
        return -1;
    return REAL(ftruncate)(fd, length);
}

static int open_with(const char *call, int (*real)(const char *, int, ...), const char *path,
                     int flags, va_list ap)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = (mode_t)va_arg(ap, int);
    if (before(call))
        return -1;
    return real(path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_with("open", REAL(open), path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_with("open", REAL(open64), path, flags, ap);
    va_end(ap);
    return fd;
}

int flock(int fd, int operation)
{
    if (before("flock"))
        return -1;
    return REAL(flock)(fd, operation);
}

int rename(const char *from, const char *to)
{
    if (before("rename"))
        return -1;
    return REAL(rename)(from, to);
}

int unlink(const char *path)
{
    if (before("unlink"))
        return -1;
    return REAL(unlink)(path);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    if (before("fchown"))
        return -1;
    return REAL(fchown)(fd, owner, group);
}

int nanosleep(const struct timespec *duration, struct timespec *left)
{
    if (before("nanosleep"))
        return -1;
    return REAL(nanosleep)(duration, left);
}
