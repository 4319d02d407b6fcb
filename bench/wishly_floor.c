/* wishly_floor: the least a wishly run with the built-in card can do, for
 * the benchmarks to measure wishly against.
 *
 *   wishly_floor [-r] USERS CARD DISPLAY [-c CONSOLE | -p PACED]
 *
 * Reads the user file USERS as wishly does, in blocks of 256 whole records
 * by pread from offset 0 until a read comes back empty, and compares the
 * five bytes of the birth date's month and day (offset 355) of each record
 * with today's "MM/DD". For every user born today it appends the card to
 * DISPLAY/<record number>.BBS, .ANS and .RIP, each with one open (O_APPEND,
 * created when missing), one write and one close; the bytes of the three
 * flavours are those of the files CARD.BBS, CARD.ANS and CARD.RIP (a card
 * that wishly wrote into new screens), read once at the start.
 *
 * Console: with -c, the file CONSOLE (wishly's output taken to a file) goes
 * to stdout at the end in writes of 64 KiB, as wishly writes when stdout is
 * no terminal. With -p, PACED is a capture made by bench/capture.so: every
 * write wishly made to stdout, of the same size and in the same order, each
 * written once the scan has read as far into USERS as wishly had when it
 * made it. Without either, nothing is written to stdout.
 *
 * With -r, the rule-keeping floor: the same work keeping every rule the
 * README sets for the files shared with the host, each in the fewest
 * calls, run in wishly's working directory, whose WISHLY.CFG it reads as a
 * regular file. DISPLAY is opened once by a path with no link in it (openat2)
 * and locked once for the run; the user file is opened as a regular file
 * that is no link (open and fstat); the templates WISHLY.BBS, .ANS and
 * .RIP are probed once for the run, in the working directory and in its
 * listing. A screen is opened for appending with no link followed and
 * without blocking, checked by one fstat to be a regular file of one link
 * that may be written, its last bytes read where an end-of-file mark or a
 * SAUCE record may sit (the benchmarks' screens have neither), and the card
 * appended in one write. A screen missing as written is looked for in its
 * other spellings (floor.h: asks, then a watched listing) and made as a
 * file without a name, linked in once whole.
 *
 * Built by the benchmarks with `cc -O2`.
 */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "floor.h"

enum { RECORD = 1024, BLOCK = 256 * RECORD, BIRTH = 355, OUT_BLOCK = 1 << 16 };

static const char *const flavours[3] = {".BBS", ".ANS", ".RIP"};
static char *card[3];
static size_t card_length[3];

/* A capture: the bytes of a file mapped whole. */
static const unsigned char *capture;
static size_t capture_length, capture_at;

/* The whole of a small file in memory. */
static char *read_small_file(const char *path, size_t *length)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        fail(path);
    char *bytes = malloc((size_t)st.st_size + 1);
    ssize_t n = bytes ? read(fd, bytes, (size_t)st.st_size) : -1;
    if (n != st.st_size)
        fail(path);
    close(fd);
    *length = (size_t)n;
    return bytes;
}

/* Maps a capture file; an empty one maps to nothing. */
static void map_capture(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        fail(path);
    capture_length = (size_t)st.st_size;
    if (capture_length > 0) {
        capture = mmap(NULL, capture_length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (capture == MAP_FAILED)
            fail(path);
    }
    close(fd);
}

static void write_out(const void *bytes, size_t n)
{
    if (write(1, bytes, n) < 0) {
        /* A console that fails is ignored, as wishly ignores it. */
    }
}

/* A plain capture: all of it, 64 KiB a write. */
static void write_plain_capture(void)
{
    for (size_t at = 0; at < capture_length; at += OUT_BLOCK)
        write_out(capture + at, capture_length - at < OUT_BLOCK ? capture_length - at : OUT_BLOCK);
}

/* A paced capture: each write whose position in USERS the scan has
 * reached (all of them with read_end -1). A record is a 64-bit position,
 * a 32-bit length and the bytes. */
static void write_paced_capture(long long read_end)
{
    while (capture_at + 12 <= capture_length) {
        uint64_t position;
        uint32_t length;
        memcpy(&position, capture + capture_at, 8);
        memcpy(&length, capture + capture_at + 8, 4);
        if (read_end >= 0 && (long long)position > read_end)
            return;
        write_out(capture + capture_at + 12, length);
        capture_at += 12 + (size_t)length;
    }
}

/* Rule-keeping: DISPLAY held open. */
static int rules, display_dir = -1;

/* The card of one user into its three screens. */
static void append_card(const char *display, long long record_no)
{
    if (rules) {
        char name[64];
        for (int i = 0; i < 3; i++) {
            snprintf(name, sizeof name, "%lld%s", record_no, flavours[i]);
            rule_write_screen(display_dir, display, name, card[i], card_length[i]);
        }
        return;
    }
    char path[4096];
    for (int i = 0; i < 3; i++) {
        snprintf(path, sizeof path, "%s/%lld%s", display, record_no, flavours[i]);
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            fail(path);
        if (write(fd, card[i], card_length[i]) != (ssize_t)card_length[i])
            fail(path);
        close(fd);
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        rules = 1;
        argv++;
        argc--;
    }
    if (argc != 4 && !(argc == 6 && (strcmp(argv[4], "-c") == 0 || strcmp(argv[4], "-p") == 0))) {
        fputs("usage: wishly_floor [-r] USERS CARD DISPLAY [-c CONSOLE | -p PACED]\n", stderr);
        return 2;
    }
    int paced = argc == 6 && argv[4][1] == 'p';
    for (int i = 0; i < 3; i++) {
        char path[4096];
        snprintf(path, sizeof path, "%s%s", argv[2], flavours[i]);
        card[i] = read_small_file(path, &card_length[i]);
    }
    if (argc == 6)
        map_capture(argv[5]);

    time_t now = time(NULL);
    struct tm today;
    localtime_r(&now, &today);
    char date[16];
    snprintf(date, sizeof date, "%02d/%02d", today.tm_mon + 1, today.tm_mday);

    int users;
    if (rules) {
        struct stat st;
        char config[4096], *lines[2], users_dir[4096];
        if (!rule_read_lines(AT_FDCWD, "WISHLY.CFG", config, sizeof config, lines, 2))
            fail("WISHLY.CFG");
        snprintf(users_dir, sizeof users_dir, "%s", argv[1]);
        char *slash = strrchr(users_dir, '/');
        if (slash == NULL)
            fail(argv[1]);
        *slash = 0;
        users = rule_open_regular(rule_open_dir(users_dir), slash + 1, O_RDONLY, &st);
        display_dir = rule_open_dir(argv[3]);
        rule_lock_dir(display_dir);
        rule_probe_templates("WISHLY");
    } else {
        users = open(argv[1], O_RDONLY | O_CLOEXEC);
    }
    if (users < 0)
        fail(argv[1]);
    unsigned char *block = aligned_alloc(4096, BLOCK);
    long long record_no = 0;
    for (off_t offset = 0;; offset += BLOCK) {
        ssize_t got = pread(users, block, BLOCK, offset);
        if (got < 0)
            fail(argv[1]);
        if (paced)
            write_paced_capture((long long)offset + got);
        if (got == 0)
            break;
        for (ssize_t at = 0; at + RECORD <= got; at += RECORD) {
            record_no++;
            if (memcmp(block + at + BIRTH, date, 5) == 0)
                append_card(argv[3], record_no);
        }
    }
    /* What the run wrote put on the disk once, as wishly does at its end. */
    int flushed = rules ? openat(display_dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flushed < 0 || syncfs(flushed) != 0)
        fail(argv[3]);
    if (paced)
        write_paced_capture(-1);
    else
        write_plain_capture();
    return 0;
}
