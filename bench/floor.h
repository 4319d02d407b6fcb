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
