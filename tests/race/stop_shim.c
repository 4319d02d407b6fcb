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
 *   DOOR_STOP_AT=any:25           stop before the 25th call of any function
 *                                 wrapped here
 *   DOOR_FAIL_AT=pwrite64:1:1:ENOSPC,ftruncate:1:1:ENOSPC:torn
 *                                 rules apart by commas each count their
 *                                 own calls (four at the most); with torn,
 *                                 the call changes the file first and then
 *                                 fails, as on a full btrfs: a write or
 *                                 pwrite64 writes the first half of its
 *                                 bytes, an ftruncate to a shorter length
 *                                 zeroes the rest of the page the new end
 *                                 falls in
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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

struct rule {
    char call[32];
    long nth, times;
    int error;
    int torn;
    long seen;
};

static struct rule stop_rule, fail_rules[4];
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
        if (*end == ':') {
            char name[32] = "";
            const char *after = strchr(end + 1, ':');
            size_t len = after ? (size_t)(after - end - 1) : strlen(end + 1);
            if (len < sizeof name)
                memcpy(name, end + 1, len);
            name[len < sizeof name ? len : 0] = 0;
            r->error = error_named(name);
            r->torn = after != NULL && strcmp(after + 1, "torn") == 0;
        }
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
    const char *fail = getenv("DOOR_FAIL_AT");
    for (int i = 0; fail != NULL && i < 4; i++) {
        char text[128];
        const char *comma = strchr(fail, ',');
        size_t len = comma ? (size_t)(comma - fail) : strlen(fail);
        if (len >= sizeof text)
            break;
        memcpy(text, fail, len);
        text[len] = 0;
        parse_rule(text, &fail_rules[i], 1);
        fail = comma ? comma + 1 : NULL;
    }
}

/* Before a call: stops the program at its turn; the rule that makes the
 * call fail (errno set), or NULL. */
static struct rule *before(const char *call)
{
    set_up();
    if (stop_rule.call[0] &&
        (strcmp(stop_rule.call, call) == 0 || strcmp(stop_rule.call, "any") == 0) &&
        ++stop_rule.seen == stop_rule.nth)
        raise(SIGSTOP);
    for (int i = 0; i < 4; i++) {
        struct rule *r = &fail_rules[i];
        if (r->call[0] && strcmp(r->call, call) == 0) {
            long n = ++r->seen;
            if (n >= r->nth && n < r->nth + r->times) {
                errno = r->error;
                return r;
            }
        }
    }
    return NULL;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* A torn failure: the first half of the bytes is written before the call
 * fails. */
static ssize_t torn_write(const struct rule *r, int fd, const void *buf, size_t n, off_t offset,
                          int positioned)
{
    int error = errno;
    if (r->torn && n > 1) {
        if (positioned)
            REAL(pwrite64)(fd, buf, n / 2, offset);
        else
            REAL(write)(fd, buf, n / 2);
    }
    errno = error;
    return -1;
}

/* A torn cut: the rest of the page the new end falls in is zeroed, where
 * the file goes on past it, before the call fails. */
static int torn_cut(const struct rule *r, int fd, off_t length)
{
    int error = errno;
    struct stat sb;
    if (r->torn && fstat(fd, &sb) == 0 && sb.st_size > length) {
        static const char zeros[4096];
        off_t end = (length / 4096 + 1) * 4096;
        if (end > sb.st_size)
            end = sb.st_size;
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_APPEND);
        REAL(pwrite64)(fd, zeros, (size_t)(end - length), length);
        fcntl(fd, F_SETFL, flags);
    }
    errno = error;
    return -1;
}

ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64") != NULL)
        return -1;
    return REAL(pread64)(fd, buf, n, offset);
}

ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64") != NULL)
        return -1;
    return REAL(pread)(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset)
{
    struct rule *r = before("pwrite64");
    if (r)
        return torn_write(r, fd, buf, n, offset, 1);
    return REAL(pwrite64)(fd, buf, n, offset);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    struct rule *r = before("pwrite64");
    if (r)
        return torn_write(r, fd, buf, n, offset, 1);
    return REAL(pwrite)(fd, buf, n, offset);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    /* The console's own writes do not count. */
    struct rule *r = fd > 2 ? before("write") : NULL;
    if (r)
        return torn_write(r, fd, buf, n, 0, 0);
    return REAL(write)(fd, buf, n);
}

ssize_t copy_file_range(int in, off_t *in_off, int out, off_t *out_off, size_t n, unsigned flags)
{
    if (before("copy_file_range") != NULL)
        return -1;
    return REAL(copy_file_range)(in, in_off, out, out_off, n, flags);
}

int ftruncate64(int fd, off_t length)
{
    struct rule *r = before("ftruncate");
    if (r)
        return torn_cut(r, fd, length);
    return REAL(ftruncate64)(fd, length);
}

int ftruncate(int fd, off_t length)
{
    struct rule *r = before("ftruncate");
    if (r)
        return torn_cut(r, fd, length);
    return REAL(ftruncate)(fd, length);
}

static int open_with(const char *call, int (*real)(const char *, int, ...), const char *path,
                     int flags, va_list ap)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = (mode_t)va_arg(ap, int);
    if (before(call) != NULL)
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
    if (before("flock") != NULL)
        return -1;
    return REAL(flock)(fd, operation);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    if (before("linkat") != NULL)
        return -1;
    return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int rename(const char *from, const char *to)
{
    if (before("rename") != NULL)
        return -1;
    return REAL(rename)(from, to);
}

int unlink(const char *path)
{
    if (before("unlink") != NULL)
        return -1;
    return REAL(unlink)(path);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    if (before("fchown") != NULL)
        return -1;
    return REAL(fchown)(fd, owner, group);
}
