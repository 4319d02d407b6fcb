/* Preloaded into a program under test, so that a race can be played out
 * on purpose: at the Nth call of one C library function the program stops
 * itself (SIGSTOP) before the call is made, or that call and the ones
 * after it fail with an error number, or read fewer bytes than asked.
 *
 *   DOOR_STOP_AT=pread64:10         stop before the 10th pread64
 *   DOOR_STOP_AT=openat@1.BBS:2     stop before the 2nd openat of a path
 *                                   whose last component is 1.BBS
 *   DOOR_FAIL_AT=pread64:2:2:EIO    the 2nd and 3rd pread64 fail with EIO
 *   DOOR_FAIL_AT=pread64:3:1000000:ENOTCONN
 *                                   every pread64 from the 3rd on fails, as
 *                                   on a FUSE mount whose daemon died
 *   DOOR_SHORT_AT=pread64:1:1000:7  the 1st to the 1000th pread64 read at
 *                                   most 7 bytes (1 when no count is given)
 *   DOOR_STOP_AT=nanosleep:1        stop before the first pause of a wait
 *   DOOR_STOP_AT=lock@DISPLAY/kestro-doors.lock:2
 *                                   stop before the 2nd try for a lock
 *                                   (a flock, or an fcntl that takes a
 *                                   lock) on a descriptor that holds the
 *                                   lock file of DISPLAY; a name with a
 *                                   slash matches the end of the path
 *   DOOR_STOP_AT=any:25             stop before the 25th call of any
 *                                   function wrapped here
 *   DOOR_FAIL_AT=pwrite64:1:1:ENOSPC,ftruncate:1:1:ENOSPC:torn
 *                                   rules apart by commas each count their
 *                                   own calls (four at the most); with
 *                                   torn, the call changes the file first
 *                                   and then fails, as on a full btrfs: a
 *                                   write or pwrite64 writes the first half
 *                                   of its bytes, an ftruncate to a shorter
 *                                   length zeroes the rest of the page the
 *                                   new end falls in
 *
 *   DOOR_STOP_AT=syncfs:1           stop before the first flush of a file
 *                                   system (fsync: of a file or directory)
 *   DOOR_PAUSE_AT=pread64:1:1000:30 the 1st to the 1000th pread64 wait
 *                                   30 ms before they are made, so that at
 *                                   least that long passes on every clock
 *
 * Only the calls the door layer makes are wrapped; open and openat count
 * as one call, "openat"; a name given to linkat is the link it makes. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

struct rule {
    char call[32];
    char name[64]; /* "" for any path */
    long nth, times;
    int error;
    int torn;
    long bytes;
    long seen;
};

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

#define FAIL_RULES 4

static struct rule stop_rule, fail_rules[FAIL_RULES], short_rule, pause_rule;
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

enum rule_kind { STOP_RULE, FAIL_RULE, SHORT_RULE, PAUSE_RULE };

/* "call[@name]:nth[:times[:ERRNO[:torn] or bytes]]" */
static void parse_rule(const char *text, struct rule *r, enum rule_kind kind)
{
    memset(r, 0, sizeof *r);
    if (text == NULL)
        return;
    const char *colon = strchr(text, ':');
    const char *at = strchr(text, '@');
    if (at != NULL && (colon == NULL || at > colon))
        at = NULL;
    const char *call_end = at != NULL ? at : colon;
    if (colon == NULL || (size_t)(call_end - text) >= sizeof r->call ||
        (at != NULL && (size_t)(colon - at - 1) >= sizeof r->name))
        return;
    memcpy(r->call, text, (size_t)(call_end - text));
    if (at != NULL)
        memcpy(r->name, at + 1, (size_t)(colon - at - 1));
    char *end;
    r->nth = strtol(colon + 1, &end, 10);
    r->times = 1;
    if (kind != STOP_RULE && *end == ':') {
        r->times = strtol(end + 1, &end, 10);
        if (*end == ':' && kind == FAIL_RULE) {
            char name[32] = "";
            const char *after = strchr(end + 1, ':');
            size_t len = after ? (size_t)(after - end - 1) : strlen(end + 1);
            if (len < sizeof name)
                memcpy(name, end + 1, len);
            name[len < sizeof name ? len : 0] = 0;
            r->error = error_named(name);
            r->torn = after != NULL && strcmp(after + 1, "torn") == 0;
        }
        if (*end == ':' && (kind == SHORT_RULE || kind == PAUSE_RULE))
            r->bytes = strtol(end + 1, &end, 10); /* a pause's milliseconds */
    }
    if (r->error == 0)
        r->error = EIO;
    if (r->bytes <= 0)
        r->bytes = 1;
}

static void set_up(void)
{
    if (ready)
        return;
    ready = 1;
    parse_rule(getenv("DOOR_STOP_AT"), &stop_rule, STOP_RULE);
    const char *fail = getenv("DOOR_FAIL_AT");
    for (int i = 0; fail != NULL && i < FAIL_RULES; i++) {
        char text[128];
        const char *comma = strchr(fail, ',');
        size_t len = comma ? (size_t)(comma - fail) : strlen(fail);
        if (len >= sizeof text)
            break;
        memcpy(text, fail, len);
        text[len] = 0;
        parse_rule(text, &fail_rules[i], FAIL_RULE);
        fail = comma ? comma + 1 : NULL;
    }
    parse_rule(getenv("DOOR_SHORT_AT"), &short_rule, SHORT_RULE);
    parse_rule(getenv("DOOR_PAUSE_AT"), &pause_rule, PAUSE_RULE);
}

/* Whether the call (on the path, NULL for none) is one the rule counts;
 * "any" counts every call. */
static int counts(const struct rule *r, const char *call, const char *path)
{
    if (!r->call[0] || (strcmp(r->call, call) != 0 && strcmp(r->call, "any") != 0))
        return 0;
    if (!r->name[0])
        return 1;
    if (path == NULL)
        return 0;
    if (strchr(r->name, '/') != NULL) {
        size_t n = strlen(path), m = strlen(r->name);
        return n > m && path[n - m - 1] == '/' && strcmp(path + n - m, r->name) == 0;
    }
    const char *slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, r->name) == 0;
}

/* Whether this call is within the rule's turns, counting it. */
static int in_turn(struct rule *r)
{
    long n = ++r->seen;
    return n >= r->nth && n < r->nth + r->times;
}

/* Before a call: stops the program at its turn; the rule that makes the
 * call fail (errno set), or NULL. */
static struct rule *before_on(const char *call, const char *path)
{
    set_up();
    if (counts(&stop_rule, call, path) && ++stop_rule.seen == stop_rule.nth)
        raise(SIGSTOP);
    if (counts(&pause_rule, call, path) && in_turn(&pause_rule)) {
        struct timespec pause = {pause_rule.bytes / 1000, (pause_rule.bytes % 1000) * 1000000L};
        int saved = errno;
        while (REAL(nanosleep)(&pause, &pause) != 0 && errno == EINTR)
            ;
        errno = saved;
    }
    for (int i = 0; i < FAIL_RULES; i++) {
        struct rule *r = &fail_rules[i];
        if (counts(r, call, path) && in_turn(r)) {
            errno = r->error;
            return r;
        }
    }
    return NULL;
}

static struct rule *before(const char *call)
{
    return before_on(call, NULL);
}

/* How many bytes a read may take: n, or fewer in the short rule's turns. */
static size_t readable(const char *call, size_t n)
{
    set_up();
    if (counts(&short_rule, call, NULL) && in_turn(&short_rule) && n > (size_t)short_rule.bytes)
        return (size_t)short_rule.bytes;
    return n;
}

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
        int flags = REAL(fcntl)(fd, F_GETFL);
        REAL(fcntl)(fd, F_SETFL, flags & ~O_APPEND);
        REAL(pwrite64)(fd, zeros, (size_t)(end - length), length);
        REAL(fcntl)(fd, F_SETFL, flags);
    }
    errno = error;
    return -1;
}

ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64"))
        return -1;
    return REAL(pread64)(fd, buf, readable("pread64", n), offset);
}

ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    if (before("pread64"))
        return -1;
    return REAL(pread)(fd, buf, readable("pread64", n), offset);
}

ssize_t read(int fd, void *buf, size_t n)
{
    /* The console's own reads do not count. */
    if (fd > 2 && before("read"))
        return -1;
    return REAL(read)(fd, buf, fd > 2 ? readable("read", n) : n);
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
    if (before("copy_file_range"))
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

static int open_with(int (*real)(const char *, int, ...), const char *path, int flags, va_list ap)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = (mode_t)va_arg(ap, int);
    if (before_on("openat", path))
        return -1;
    return real(path, flags, mode);
}

static int openat_with(int (*real)(int, const char *, int, ...), int dir, const char *path,
                       int flags, va_list ap)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = (mode_t)va_arg(ap, int);
    if (before_on("openat", path))
        return -1;
    return real(dir, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_with(REAL(open), path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_with(REAL(open64), path, flags, ap);
    va_end(ap);
    return fd;
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = openat_with(REAL(openat), dir, path, flags, ap);
    va_end(ap);
    return fd;
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = openat_with(REAL(openat64), dir, path, flags, ap);
    va_end(ap);
    return fd;
}

/* The path a descriptor holds, into path (at least 4096 bytes); NULL when
 * it cannot be told. */
static const char *path_of_fd(int fd, char *path)
{
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(self, path, 4095);
    path[n > 0 ? n : 0] = 0;
    return n > 0 ? path : NULL;
}

/* A lock's name is that of the file or directory its descriptor holds.
 * Only the calls that take a lock count, as "lock": a flock, or an fcntl
 * that sets a lock of a byte range; one that lets a lock go is passed on
 * uncounted, so "lock:N" is the Nth try for a lock whether the run closes
 * its locks or keeps them open and lets them go. */
int flock(int fd, int operation)
{
    if (operation & LOCK_UN)
        return REAL(flock)(fd, operation);
    char path[4096];
    if (before_on("lock", path_of_fd(fd, path)))
        return -1;
    return REAL(flock)(fd, operation);
}

static int takes_a_lock(int cmd, void *arg)
{
    int setting = cmd == F_SETLK || cmd == F_SETLKW;
#ifdef F_OFD_SETLK
    setting = setting || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
#endif
    return setting && arg != NULL && ((struct flock *)arg)->l_type != F_UNLCK;
}

static int fcntl_with(int (*real)(int, int, ...), int fd, int cmd, void *arg)
{
    char path[4096];
    if (takes_a_lock(cmd, arg) && before_on("lock", path_of_fd(fd, path)))
        return -1;
    return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_with(REAL(fcntl), fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_with(REAL(fcntl64), fd, cmd, arg);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    if (before_on("linkat", to))
        return -1;
    return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    if (before("rename"))
        return -1;
    return REAL(renameat)(from_dir, from, to_dir, to);
}

int unlinkat(int dir, const char *path, int flags)
{
    if (before_on("unlink", path))
        return -1;
    return REAL(unlinkat)(dir, path, flags);
}

int inotify_init1(int flags)
{
    if (before("inotify_init1"))
        return -1;
    return REAL(inotify_init1)(flags);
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

int fsync(int fd)
{
    if (before("fsync"))
        return -1;
    return REAL(fsync)(fd);
}

int syncfs(int fd)
{
    if (before("syncfs"))
        return -1;
    return REAL(syncfs)(fd);
}
