/* capture.so: takes down what a program writes to its stdout, write by
 * write, for wishly_floor -p to write again in the same pieces and at the
 * same points of its scan.
 *
 *   BENCH_CAPTURE=FILE LD_PRELOAD=.../capture.so wishly
 *
 * Every write to file descriptor 1 is passed on and noted in FILE as a
 * record: a 64-bit position, a 32-bit length and the bytes written. The
 * position is how far into a file the program had read by then: the end
 * of the furthest pread so far (wishly's scan of the user file reads ahead
 * of every screen it reads). Built by the benchmarks with
 * `cc -O2 -shared -fPIC ... -ldl`.
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long long furthest_read;
static int capture_fd = -1;

static ssize_t real_write(int fd, const void *bytes, size_t n)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (next == NULL)
        next = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    return next(fd, bytes, n);
}

static void note(const void *bytes, size_t n)
{
    if (capture_fd < 0) {
        const char *path = getenv("BENCH_CAPTURE");
        if (path == NULL)
            return;
        capture_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (capture_fd < 0)
            return;
    }
    unsigned char head[12];
    uint64_t position = (uint64_t)furthest_read;
    uint32_t length = (uint32_t)n;
    memcpy(head, &position, 8);
    memcpy(head + 8, &length, 4);
    if (real_write(capture_fd, head, sizeof head) < 0 || real_write(capture_fd, bytes, n) < 0) {
        /* A capture that cannot be written is short; the floor then writes less. */
    }
}

ssize_t write(int fd, const void *bytes, size_t n)
{
    ssize_t done = real_write(fd, bytes, n);
    if (fd == 1 && done > 0)
        note(bytes, (size_t)done);
    return done;
}

typedef ssize_t (*pread_call)(int, void *, size_t, off_t);

/* Passes a pread on to the C library's (named name, found once into
 * *next) and notes how far it read. */
static ssize_t noted_pread(pread_call *next, const char *name, int fd, void *bytes, size_t n,
                           off_t offset)
{
    if (*next == NULL)
        *next = (pread_call)dlsym(RTLD_NEXT, name);
    ssize_t got = (*next)(fd, bytes, n, offset);
    if (got > 0 && (long long)offset + got > furthest_read)
        furthest_read = (long long)offset + got;
    return got;
}

ssize_t pread(int fd, void *bytes, size_t n, off_t offset)
{
    static pread_call next;
    return noted_pread(&next, "pread", fd, bytes, n, offset);
}

ssize_t pread64(int fd, void *bytes, size_t n, off_t offset)
{
    static pread_call next;
    return noted_pread(&next, "pread64", fd, bytes, n, offset);
}
