/* What the floor programs of bench/ share: single-file C programs that each
 * include this header once. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Ends the run on an error of what. */
static inline void fail(const char *what)
{
    perror(what);
    exit(1);
}

/* The first count lines (each ended by CR LF) of the n bytes read into
 * buf, as lines[] pointing into it; 0 when it has fewer. */
static inline int split_lines(char *buf, ssize_t n, char *lines[], int count)
{
    buf[n] = 0;
    char *p = buf;
    for (int i = 0; i < count; i++) {
        char *end = strstr(p, "\r\n");
        if (end == NULL)
            return 0;
        *end = 0;
        lines[i] = p;
        p = end + 2;
    }
    return 1;
}

/* The first count lines of a small text file, each ended by CR LF, into
 * lines[] (pointing into buf); 0 when the file cannot be read or has fewer
 * lines. One open, one read and one close. */
static inline int read_lines(const char *path, char *buf, size_t size, char *lines[], int count)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n < 0)
        return 0;
    return split_lines(buf, n, lines, count);
}

/* ------------------------------------------------------------------------
 * What the rule-keeping floors (-r) share: the README's rules for the files
 * shared with the host, each kept in the fewest system calls.
 */

#include <ctype.h>
#include <errno.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>

/* A directory by a path in which no component is a symbolic link, held
 * open for the calls made in it: one openat2 (a component at a time where
 * the kernel, or valgrind, has none). */
static inline int rule_open_dir(const char *path)
{
    struct open_how how = {.flags = O_PATH | O_DIRECTORY | O_CLOEXEC,
                           .resolve = RESOLVE_NO_SYMLINKS};
    int fd = (int)syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) {
        char part[4096];
        const char *p = path;
        fd = open(*p == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && *p) {
            while (*p == '/')
                p++;
            size_t n = strcspn(p, "/");
            if (n == 0)
                break;
            if (n >= sizeof part)
                fail(path);
            memcpy(part, p, n);
            part[n] = 0;
            p += n;
            int next = openat(fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(fd);
            fd = next;
        }
    }
    if (fd < 0)
        fail(path);
    return fd;
}

/* The lock between runs that write one directory: byte 0 of its lock file
 * kestro-doors.lock (made where missing, never through a link), locked
 * for writing by an open-file-description lock, taken once for the run. */
static inline int rule_lock_dir(int dir)
{
    int fd = openat(dir, "kestro-doors.lock",
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    struct flock byte = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 1};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        fcntl(fd, F_OFD_SETLKW, &byte) != 0)
        fail("kestro-doors.lock");
    return fd;
}

/* A file opened only when it is a regular file, no link followed, nothing
 * that could block, and for writing one of a single link: one open and
 * one fstat. -1 with errno ENOENT when
 * missing; any other refusal ends the run. */
static inline int rule_open_regular(int dir, const char *name, int flags, struct stat *st)
{
    int fd = openat(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        fail(name);
    }
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) ||
        ((flags & O_ACCMODE) != O_RDONLY && st->st_nlink != 1))
        fail(name);
    return fd;
}

/* The first count lines (CR LF) of a small regular file, as read_lines,
 * opened by rule_open_regular: one open, one fstat, one read, one close. */
static inline int rule_read_lines(int dir, const char *name, char *buf, size_t size, char *lines[],
                                  int count)
{
    struct stat st;
    int fd = rule_open_regular(dir, name, O_RDONLY, &st);
    if (fd < 0 || (size_t)st.st_size >= size)
        return 0;
    ssize_t n = read(fd, buf, (size_t)st.st_size);
    close(fd);
    if (n != st.st_size)
        return 0;
    return split_lines(buf, n, lines, count);
}

/* A new file of the directory without a name, which takes its name only
 * once whole (rule_name_unnamed). */
static inline int rule_open_unnamed(int dir)
{
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("O_TMPFILE");
    return fd;
}

/* The name of a file made by rule_open_unnamed: linkat from the
 * descriptor itself, through /proc only where the kernel refuses that. */
static inline void rule_name_unnamed(int fd, int dir, const char *name)
{
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return;
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (errno != ENOENT && errno != EPERM)
        fail(name);
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0)
        fail(name);
}

/* Names regardless of case. A name missing as written is looked for in its
 * other spellings: asked for one by one (a stat each) while the run has
 * asked fewer than RULE_ASKS times, after that in a listing of the
 * directory made once and kept exact by an inotify watch set before it,
 * whose events are taken in before each use. The listing keeps only the
 * names with small letters, in capitals, in an open-addressed table. */
enum { RULE_ASKS = 2048, RULE_SLOTS = 1 << 18 };
static long rule_asks;
static int rule_watcher = -1;
static char **rule_names; /* RULE_SLOTS slots, NULL where free */

static inline unsigned rule_hash(const char *s)
{
    unsigned h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)toupper((unsigned char)*s)) * 16777619u;
    return h;
}

/* Adds (or, with remove, takes out) a listed name with small letters. */
static inline void rule_note_name(const char *name, int remove)
{
    int small = 0;
    for (const char *p = name; *p; p++)
        small |= *p >= 'a' && *p <= 'z';
    if (!small)
        return;
    for (unsigned i = rule_hash(name) & (RULE_SLOTS - 1);; i = (i + 1) & (RULE_SLOTS - 1)) {
        if (rule_names[i] == NULL) {
            if (!remove)
                rule_names[i] = strdup(name);
            return;
        }
        if (strcmp(rule_names[i], name) == 0) {
            if (remove) {
                free(rule_names[i]);
                rule_names[i] = (char *)"";
            }
            return;
        }
    }
}

static inline int rule_listed(const char *name)
{
    for (unsigned i = rule_hash(name) & (RULE_SLOTS - 1); rule_names[i] != NULL;
         i = (i + 1) & (RULE_SLOTS - 1))
        if (strcasecmp(rule_names[i], name) == 0)
            return 1;
    return 0;
}

/* The watch (unless watch is 0), then the listing, of the directory dir
 * at path. */
static inline void rule_list_dir(int dir, const char *path, int watch)
{
    if (watch)
        rule_watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch && (rule_watcher < 0 || inotify_add_watch(rule_watcher, path,
                                                        IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                            IN_MOVED_TO | IN_ONLYDIR) < 0))
        fail("inotify");
    if (rule_names == NULL)
        rule_names = calloc(RULE_SLOTS, sizeof *rule_names);
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    static char entries[1 << 15];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (n < 0)
            fail("getdents64");
        if (n == 0)
            break;
        for (long at = 0; at < n;) {
            struct {
                unsigned long long ino;
                long long off;
                unsigned short reclen;
                unsigned char type;
                char name[];
            } *e = (void *)(entries + at);
            rule_note_name(e->name, 0);
            at += e->reclen;
        }
    }
    close(fd);
}

/* The changes the watch told since it was last asked: one read, another
 * only where the first came close to filling the buffer. */
static inline void rule_take_changes(void)
{
    static char events[1 << 14] __attribute__((aligned(8)));
    for (;;) {
        ssize_t n = read(rule_watcher, events, sizeof events);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            struct inotify_event *e = (struct inotify_event *)(events + at);
            if (e->len > 0)
                rule_note_name(e->name, (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0);
            at += (ssize_t)sizeof *e + e->len;
        }
        if ((size_t)n < sizeof events - sizeof(struct inotify_event) - 256)
            return;
    }
}

/* Whether a name missing as written exists in another spelling of its
 * letters in the directory dir at path. */
static inline int rule_other_spelling(int dir, const char *path, const char *name)
{
    static long most = -1;
    if (most < 0) /* FLOOR_ASKS: the asks made before the listing, for profile.sh */
        most = getenv("FLOOR_ASKS") ? atol(getenv("FLOOR_ASKS")) : RULE_ASKS;
    if (rule_watcher < 0 && rule_asks < most) {
        size_t n = strlen(name);
        int letters[256], count = 0;
        for (size_t i = 0; i < n && count < 16; i++)
            if (isalpha((unsigned char)name[i]))
                letters[count++] = (int)i;
        if (count <= 3) {
            char spelling[256];
            for (unsigned mask = 0; mask < 1u << count; mask++) {
                memcpy(spelling, name, n + 1);
                for (int k = 0; k < count; k++) {
                    char c = name[letters[k]];
                    spelling[letters[k]] = (char)((mask >> k) & 1 ? tolower((unsigned char)c)
                                                                  : toupper((unsigned char)c));
                }
                if (strcmp(spelling, name) == 0)
                    continue;
                struct stat st;
                rule_asks++;
                if (fstatat(dir, spelling, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    return 1;
            }
            return 0;
        }
    }
    if (rule_watcher < 0)
        rule_list_dir(dir, path, 1);
    else
        rule_take_changes();
    return rule_listed(name);
}

/* The templates STEM.BBS, .ANS and .RIP, probed once for the run: each
 * missing as written and in the listing of the working directory (the
 * benchmarks have none). */
static inline void rule_probe_templates(const char *stem)
{
    static const char *const flavours[3] = {".BBS", ".ANS", ".RIP"};
    for (int i = 0; i < 3; i++) {
        char name[64];
        struct stat st;
        snprintf(name, sizeof name, "%s%s", stem, flavours[i]);
        if (rule_open_regular(AT_FDCWD, name, O_RDONLY, &st) >= 0)
            fail("a template");
        if (i == 0)
            rule_list_dir(AT_FDCWD, ".", 0);
        if (rule_listed(name))
            fail("a template");
    }
}

/* The last bytes of a screen that the checks of its end look at. */
enum { SCREEN_END_WINDOW = 128 + 5 + 64 * 255 + 1 + 128 };

/* The bytes at the end of a screen of directory dir at path, keeping the
 * rules: opened for appending with no link followed and without blocking,
 * checked to be a regular file of one link that may be written, its last
 * bytes read where an end-of-file mark or a SAUCE record may sit (the
 * benchmarks' screens have neither), the bytes appended in one write. One
 * missing as written and in its other spellings is made as a file without
 * a name and linked in once whole. */
static inline void rule_write_screen(int dir, const char *path, const char *name, const void *bytes,
                                     size_t length)
{
    struct stat st;
    int fd = rule_open_regular(dir, name, O_RDWR | O_APPEND, &st);
    if (fd < 0) {
        if (rule_other_spelling(dir, path, name))
            fail("another spelling (not in the benchmarks)");
        fd = rule_open_unnamed(dir);
        if (write(fd, bytes, length) != (ssize_t)length)
            fail(name);
        rule_name_unnamed(fd, dir, name);
        close(fd);
        return;
    }
    if ((st.st_mode & 0222) == 0)
        fail(name);
    static char tail[SCREEN_END_WINDOW];
    size_t window = st.st_size < SCREEN_END_WINDOW ? (size_t)st.st_size : SCREEN_END_WINDOW;
    if (pread(fd, tail, window, st.st_size - (off_t)window) != (ssize_t)window)
        fail(name);
    if (memchr(tail + (window > 128 ? window - 128 : 0), 26, window < 128 ? window : 128) ||
        (window >= 128 && memcmp(tail + window - 128, "SAUCE00", 7) == 0))
        fail("a screen with an end-of-file mark or a SAUCE record (not in the benchmarks)");
    if (write(fd, bytes, length) != (ssize_t)length)
        fail(name);
    close(fd);
}
