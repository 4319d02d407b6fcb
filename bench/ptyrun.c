/* ptyrun: runs one command and prints what it cost.
 *
 *   ptyrun COMMAND [ARG...]           the command's stdin, stdout and stderr
 *                                     are a fresh pseudo-terminal of 80x25
 *   ptyrun -o FILE COMMAND [ARG...]   its stdout goes to FILE (say /dev/null,
 *                                     or /dev/tty for the terminal ptyrun
 *                                     itself runs on), stdin and stderr are
 *                                     left as they are
 *   ptyrun -n COUNT -o FILE COMMAND [ARG...]
 *                                     the same COUNT times over, one run
 *                                     after the other
 *
 * On a pseudo-terminal the master side is read as fast as it can be, the
 * bytes thrown away, until the command has ended and the terminal is drained
 * (every slave side closed). Then one line goes to stdout:
 *
 *   ELAPSED_NS BYTES PEAK_KIB
 *
 * the wall-clock nanoseconds from just before the fork to the command's end
 * and the last byte read, the bytes read from the master (0 with -o), and
 * the command's peak resident size in KiB as the kernel reports it at wait.
 * With -n the nanoseconds are those of all COUNT runs, from the first fork
 * to the last wait, and the peak is the largest of theirs.
 * The exit status is 0 when the command ran, whatever its own status; 1 when
 * it could not be run. Built by the benchmarks with `cc -O2 ... -lutil`.
 */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* Nanoseconds on the monotonic clock. */
static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Runs argv in the child that has just been forked; never returns. */
static void exec_command(char **argv)
{
    execvp(argv[0], argv);
    fprintf(stderr, "ptyrun: %s: %s\n", argv[0], strerror(errno));
    _exit(127);
}

/* Reads the master side until no slave side is open any more; returns the
 * bytes read. */
static long long drain_master(int master)
{
    static char buffer[1 << 16];
    long long total = 0;
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        /* EIO once the last slave side is closed; 0 on some systems. */
        return total;
    }
}

/* Waits for the child; returns its peak resident size in KiB, -1 on error. */
static long wait_child(pid_t pid)
{
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return usage.ru_maxrss;
}

/* The command on a fresh pseudo-terminal. */
static int run_on_pty(char **argv)
{
    struct winsize size = {25, 80, 0, 0};
    int master;
    long long t0 = now_ns();
    pid_t pid = forkpty(&master, NULL, NULL, &size);
    if (pid < 0) {
        perror("ptyrun: forkpty");
        return 1;
    }
    if (pid == 0)
        exec_command(argv);
    long long bytes = drain_master(master);
    long peak = wait_child(pid);
    long long t1 = now_ns();
    close(master);
    printf("%lld %lld %ld\n", t1 - t0, bytes, peak);
    return 0;
}

/* The command with its stdout on the file out, count times over. */
static int run_to_file(const char *out, long count, char **argv)
{
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        fprintf(stderr, "ptyrun: %s: %s\n", out, strerror(errno));
        return 1;
    }
    fflush(stdout);
    long peak = 0;
    long long t0 = now_ns();
    for (long i = 0; i < count; i++) {
        pid_t pid = fork();
        if (pid < 0) {
            perror("ptyrun: fork");
            return 1;
        }
        if (pid == 0) {
            dup2(fd, 1);
            close(fd);
            exec_command(argv);
        }
        long p = wait_child(pid);
        if (p > peak)
            peak = p;
    }
    long long t1 = now_ns();
    close(fd);
    printf("%lld 0 %ld\n", t1 - t0, peak);
    return 0;
}

int main(int argc, char **argv)
{
    long count = 1;
    if (argc >= 3 && strcmp(argv[1], "-n") == 0) {
        count = strtol(argv[2], NULL, 10);
        if (count < 1)
            count = 1;
        argc -= 2;
        argv += 2;
        if (argc < 2 || strcmp(argv[1], "-o") != 0)
            argc = 0;
    }
    if (argc >= 4 && strcmp(argv[1], "-o") == 0)
        return run_to_file(argv[2], count, argv + 3);
    if (argc >= 2 && argv[1][0] != '-')
        return run_on_pty(argv + 1);
    fputs("usage: ptyrun [-n COUNT] [-o FILE] COMMAND [ARG...]\n", stderr);
    return 2;
}
