/* power_cut DIR: what a power cut a few seconds after the last write
 * leaves of the file system mounted at DIR. A file of no run's is written
 * and flushed, as some other program on the machine would, which commits
 * the file system's journal (the names and sizes the runs made so far);
 * then the file system is shut down without flushing its log
 * (EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH on ext4, the same
 * request XFS_IOC_GOINGDOWN with XFS_FSOP_GOING_FLAGS_NOLOGFLUSH on xfs):
 * what no flush put on the disk is lost when it is mounted again. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/types.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define GOING_DOWN _IOR('X', 125, __u32)
#define GOING_FLAGS_NOLOGFLUSH 0x2

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: power_cut DIR\n");
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/.unrelated", argv[1]);
    int fd = open(path, O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "x", 1) != 1 || fsync(fd) != 0) {
        perror("power_cut: the unrelated write");
        return 1;
    }
    close(fd);
    int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
    __u32 flags = GOING_FLAGS_NOLOGFLUSH;
    if (dir < 0 || ioctl(dir, GOING_DOWN, &flags) != 0) {
        perror("power_cut: the shutdown");
        return 1;
    }
    return 0;
}
