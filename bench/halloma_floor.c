/* halloma_floor: the least a halloma run with the built-in welcome can do,
 * for the benchmarks to measure halloma against.
 *
 *   halloma_floor [-r]
 *
 * Run in halloma's working directory. Reads HALLOMA.CFG (the host
 * directory and the drop file's directory, DOS paths on drive C, which is
 * the directory DOS_DRIVE_C names, as for halloma) and the caller's
 * number from the first line of DROP/KESTRO.SYS, each with one open, one
 * read and one close; appends the welcome to HOST/DISPLAY/<number>.BBS,
 * .ANS and .RIP, each with one open (O_APPEND, created when missing), one
 * write and one close; and writes halloma's console output in one write.
 *
 * The bytes of the three welcomes and of the console come from a run of
 * halloma itself: the benchmark writes them into halloma_floor_data.h
 * (floor_welcome[3], floor_welcome_length[3], floor_console,
 * floor_console_length) and builds this program with `cc -O2 -I DIR`, once
 * linked as halloma is (the C library shared) and once with -static.
 *
 * With -r, the rule-keeping floor: the same work keeping every rule the
 * README sets for the files shared with the host, each in the fewest
 * calls. HALLOMA.CFG and KESTRO.SYS are read as regular files that are no
 * links (open, fstat, read, close), the drop file's directory and DISPLAY
 * each opened by a path with no link in it (openat2), DISPLAY locked, the
 * templates HALLOMA.BBS, .ANS and .RIP probed in the working directory and
 * its listing; each screen written as floor.h's rule_write_screen writes
 * it (appended to after the checks of its end, or made whole).
 */

#define _GNU_SOURCE
#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor.h"
#include "halloma_floor_data.h"

static const char *const flavours[3] = {".BBS", ".ANS", ".RIP"};

/* A DOS path X:\DIR\... as a host path: drive X is the directory
 * DOS_DRIVE_X names. */
static void host_path(const char *dos, char *host, size_t size)
{
    const char *root = "";
    if (dos[0] != 0 && dos[1] == ':') {
        char name[] = "DOS_DRIVE_?";
        name[10] = (char)toupper((unsigned char)dos[0]);
        root = getenv(name) ? getenv(name) : "";
        dos += 2;
    }
    snprintf(host, size, "%s%s", root, dos);
    for (char *p = host; *p; p++)
        if (*p == '\\')
            *p = '/';
}

/* The run keeping the rules. */
static int rule_run(void)
{
    char config[4096], drop[4096], dir[4096], path[8200], *values[2], *number[1];
    if (!rule_read_lines(AT_FDCWD, "HALLOMA.CFG", config, sizeof config, values, 2))
        fail("HALLOMA.CFG");
    host_path(values[1], dir, sizeof dir);
    if (!rule_read_lines(rule_open_dir(dir), "KESTRO.SYS", drop, sizeof drop, number, 1))
        fail("KESTRO.SYS");
    rule_probe_templates("HALLOMA");
    host_path(values[0], dir, sizeof dir);
    snprintf(path, sizeof path, "%s/DISPLAY", dir);
    int display = rule_open_dir(path);
    rule_lock_dir(display);
    for (int i = 0; i < 3; i++) {
        char name[64];
        snprintf(name, sizeof name, "%s%s", number[0], flavours[i]);
        rule_write_screen(display, path, name, floor_welcome[i], floor_welcome_length[i]);
    }
    /* The welcome put on the disk once, as halloma does at its end. */
    int flushed = openat(display, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flushed < 0 || syncfs(flushed) != 0)
        fail(path);
    if (write(1, floor_console, floor_console_length) < 0) {
        /* A console that fails is ignored, as halloma ignores it. */
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "-r") == 0)
        return rule_run();
    char config[4096], drop[4096], dir[4096], path[8200], *values[2], *number[1];
    if (!read_lines("HALLOMA.CFG", config, sizeof config, values, 2))
        fail("HALLOMA.CFG");
    host_path(values[1], dir, sizeof dir);
    snprintf(path, sizeof path, "%s/KESTRO.SYS", dir);
    if (!read_lines(path, drop, sizeof drop, number, 1))
        fail(path);
    host_path(values[0], dir, sizeof dir);
    for (int i = 0; i < 3; i++) {
        snprintf(path, sizeof path, "%s/DISPLAY/%s%s", dir, number[0], flavours[i]);
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            fail(path);
        if (write(fd, floor_welcome[i], floor_welcome_length[i]) !=
            (ssize_t)floor_welcome_length[i])
            fail(path);
        close(fd);
    }
    snprintf(path, sizeof path, "%s/DISPLAY", dir);
    int display = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (display < 0 || syncfs(display) != 0)
        fail(path);
    if (write(1, floor_console, floor_console_length) < 0) {
        /* A console that fails is ignored, as halloma ignores it. */
    }
    return 0;
}
