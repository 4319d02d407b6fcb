/* rotavia_floor: the least a rotavia run of the benchmark can do, for the
 * benchmarks to measure rotavia against.
 *
 *   rotavia_floor [-f | -r] [-s] [-c CONSOLE]
 *
 * Run in rotavia's working directory. Reads ROTAVIA.MAS (the host directory
 * and the count of destinations, as host paths) and then, for k from 1 up,
 * k.CFG (the screen's name, its source directory and the count of source
 * screens), each with one open, one read and one close. The benchmark's
 * sources hold one screen each, so the pick is always 1: for each flavour
 * .BBS, .ANS and .RIP the source SOURCE/1.<flavour> is opened (through its
 * link), its size taken by fstat, and its bytes put in place of
 * HOST/DISPLAY/<name>.<flavour> with one copy_file_range:
 *
 *   -f   a first run, the screens missing: into a file without a name
 *        (O_TMPFILE), which then takes the screen's name by linkat from
 *        the descriptor (AT_EMPTY_PATH; through /proc where refused)
 *   else the screens there: into a new temporary file beside the screen
 *        (O_CREAT | O_EXCL), renamed over it
 *
 * as rotavia writes new and existing screens, each destination's three
 * flavours copied before any of them is put in place. With -s, the copies
 * of each destination are flushed before they go in place (one syncfs of
 * DISPLAY's file system) and DISPLAY at the end (fsync), as rotavia
 * flushes a rotation. With -c, the file CONSOLE
 * (rotavia's output taken to a file) goes to stdout at the end in writes of
 * 64 KiB, as rotavia writes when stdout is no terminal.
 *
 * With -r, the rule-keeping floor: the same work keeping every rule the
 * README sets for the files shared with the host, each in the fewest
 * calls. Each k.CFG and each source screen is opened as a regular file
 * that is no link (open and fstat); DISPLAY and each source directory are
 * opened by a path with no link in it (openat2), DISPLAY locked once for
 * the run. For each screen the destination's owner and mode are asked
 * (fstatat, no link followed): a destination missing as written and in
 * its other spellings (floor.h: a watched listing) is made as a file
 * without a name and linked in; one that exists is replaced by a
 * temporary file made beside it under the lock (so that no other run's
 * sweep can take it) with its owner and mode, renamed over it. A source
 * whose size or change stamp moved during its copy is not put in place.
 *
 * Built by the benchmarks with `cc -O2`.
 */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor.h"

enum { OUT_BLOCK = 1 << 16, LINES = 3 };

static const char *const flavours[3] = {".BBS", ".ANS", ".RIP"};

/* A flavour copied and not yet in place: the temporary file (or the file
 * without a name) and what takes which name. */
struct Ready {
    int tmp, src, exists;
    char temp[8400], to[8400];
};

/* -s: the flushes of a rotation, as rotavia makes them: a destination's
 * copies flushed before any of them goes in place (one syncfs of DISPLAY's
 * file system for a set of more than one), and DISPLAY itself at the end
 * of the run; flush_dir is DISPLAY opened for reading. */
static int flushes, flush_dir = -1;

static void flush_set(void)
{
    if (flushes && syncfs(flush_dir) != 0)
        fail("syncfs");
}

/* One flavour of one destination, copied. */
static void copy_screen(const char *from, const char *display, const char *to, int first_run,
                        struct Ready *r)
{
    static unsigned serial;
    static int pid;
    int src = open(from, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (src < 0 || fstat(src, &st) != 0)
        fail(from);
    int tmp;
    if (first_run) {
        tmp = open(display, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } else {
        if (pid == 0)
            pid = (int)getpid();
        snprintf(r->temp, sizeof r->temp, "%s/~%d_%u.$$$", display, pid, ++serial);
        tmp = open(r->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (tmp < 0)
        fail(display);
    if (copy_file_range(src, NULL, tmp, NULL, (size_t)st.st_size, 0) != st.st_size)
        fail(to);
    r->tmp = tmp;
    r->src = src;
    r->exists = !first_run;
    snprintf(r->to, sizeof r->to, "%s", to);
}

/* A copied flavour in place. */
static void put_screen(const struct Ready *r)
{
    if (!r->exists)
        rule_name_unnamed(r->tmp, AT_FDCWD, r->to);
    else if (rename(r->temp, r->to) != 0)
        fail(r->to);
    close(r->tmp);
    close(r->src);
}

/* One flavour of one destination, keeping the rules: from the source
 * screen `from` in the source directory src into `to` of DISPLAY, copied. */
static void rule_copy_screen(int src_dir, const char *from, int display, const char *display_path,
                             const char *to, struct Ready *r)
{
    static unsigned serial;
    static int pid = -1;
    static uid_t uid;
    static gid_t gid;
    struct stat st, dest;
    int src = rule_open_regular(src_dir, from, O_RDONLY, &st);
    if (src < 0)
        fail(from);
    int exists = fstatat(display, to, &dest, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && (errno != ENOENT || rule_other_spelling(display, display_path, to)))
        fail("a destination in another spelling (not in the benchmark)");
    if (exists && (!S_ISREG(dest.st_mode) || dest.st_nlink != 1))
        fail(to);
    int tmp;
    if (!exists) {
        tmp = rule_open_unnamed(display);
    } else {
        if (pid < 0)
            pid = (int)getpid(), uid = getuid(), gid = getgid();
        snprintf(r->temp, sizeof r->temp, "~%d_%u.$$$", pid, ++serial);
        tmp = openat(display, r->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     dest.st_mode & 07777);
        if (tmp < 0)
            fail(r->temp);
        if ((dest.st_uid != uid || dest.st_gid != gid) &&
            fchown(tmp, dest.st_uid, dest.st_gid) != 0)
            fail(r->temp);
    }
    struct stat after;
    if (copy_file_range(src, NULL, tmp, NULL, (size_t)st.st_size, 0) != st.st_size ||
        fstat(src, &after) != 0 || after.st_size != st.st_size ||
        after.st_ctim.tv_sec != st.st_ctim.tv_sec || after.st_ctim.tv_nsec != st.st_ctim.tv_nsec)
        fail(to);
    r->tmp = tmp;
    r->src = src;
    r->exists = exists;
    snprintf(r->to, sizeof r->to, "%s", to);
}

/* A copied flavour in place, keeping the rules. */
static void rule_put_screen(int display, const struct Ready *r)
{
    if (!r->exists)
        rule_name_unnamed(r->tmp, display, r->to);
    else if (renameat(display, r->temp, display, r->to) != 0)
        fail(r->to);
    close(r->tmp);
    close(r->src);
}

/* The run keeping the rules. */
static void rule_run(void)
{
    char master[4096], *values[LINES];
    if (!rule_read_lines(AT_FDCWD, "ROTAVIA.MAS", master, sizeof master, values, 2))
        fail("ROTAVIA.MAS");
    char display_path[4200];
    snprintf(display_path, sizeof display_path, "%s/DISPLAY", values[0]);
    long count = strtol(values[1], NULL, 10);
    int display = rule_open_dir(display_path);
    rule_lock_dir(display);
    if (flushes && (flush_dir = openat(display, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
        fail(display_path);
    for (long k = 1; k <= count; k++) {
        char name[32], buf[4096];
        snprintf(name, sizeof name, "%ld.CFG", k);
        if (!rule_read_lines(AT_FDCWD, name, buf, sizeof buf, values, LINES))
            fail(name);
        int src_dir = rule_open_dir(values[1]);
        static struct Ready set[3];
        for (int i = 0; i < 3; i++) {
            char from[16], to[300];
            snprintf(from, sizeof from, "1%s", flavours[i]);
            snprintf(to, sizeof to, "%s%s", values[0], flavours[i]);
            rule_copy_screen(src_dir, from, display, display_path, to, &set[i]);
        }
        flush_set();
        for (int i = 0; i < 3; i++)
            rule_put_screen(display, &set[i]);
        close(src_dir);
    }
    if (flushes && fsync(flush_dir) != 0)
        fail("fsync");
}

/* The console capture, 64 KiB a write. */
static void write_console(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        fail(path);
    size_t length = (size_t)st.st_size;
    const char *bytes = length ? mmap(NULL, length, PROT_READ, MAP_PRIVATE, fd, 0) : NULL;
    if (bytes == MAP_FAILED)
        fail(path);
    close(fd);
    for (size_t at = 0; at < length; at += OUT_BLOCK)
        if (write(1, bytes + at, length - at < OUT_BLOCK ? length - at : OUT_BLOCK) < 0) {
            /* A console that fails is ignored, as rotavia ignores it. */
        }
}

int main(int argc, char **argv)
{
    int first_run = 0;
    const char *console = NULL;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-f") == 0)
            first_run = 1;
        else if (strcmp(argv[i], "-r") == 0)
            first_run = -1;
        else if (strcmp(argv[i], "-s") == 0)
            flushes = 1;
        else if (strcmp(argv[i], "-c") == 0 && i + 1 < argc)
            console = argv[++i];
        else {
            fputs("usage: rotavia_floor [-f | -r] [-s] [-c CONSOLE]\n", stderr);
            return 2;
        }
    }
    if (first_run < 0) {
        rule_run();
        if (console != NULL)
            write_console(console);
        return 0;
    }
    char master[4096], *values[LINES];
    if (!read_lines("ROTAVIA.MAS", master, sizeof master, values, 2))
        fail("ROTAVIA.MAS");
    char display[4200];
    snprintf(display, sizeof display, "%s/DISPLAY", values[0]);
    long count = strtol(values[1], NULL, 10);
    if (flushes && (flush_dir = open(display, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
        fail(display);
    for (long k = 1; k <= count; k++) {
        char name[32], buf[4096];
        snprintf(name, sizeof name, "%ld.CFG", k);
        if (!read_lines(name, buf, sizeof buf, values, LINES))
            fail(name);
        static struct Ready set[3];
        for (int i = 0; i < 3; i++) {
            char from[8400], to[8400];
            snprintf(from, sizeof from, "%s/1%s", values[1], flavours[i]);
            snprintf(to, sizeof to, "%s/%s%s", display, values[0], flavours[i]);
            copy_screen(from, display, to, first_run, &set[i]);
        }
        flush_set();
        for (int i = 0; i < 3; i++)
            put_screen(&set[i]);
    }
    if (flushes && fsync(flush_dir) != 0)
        fail("fsync");
    if (console != NULL)
        write_console(console);
    return 0;
}
