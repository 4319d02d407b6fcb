// The POSIX platform: watches on directories' names. On Linux, inotify,
// where the file system is one whose every change this kernel makes
// itself; elsewhere nothing is watched.

#include "platform_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>
#include <vector>

// File systems of this machine's own disks and memory: every change to
// them passes through this kernel, so inotify sees other writers' too. A
// network or cluster file system, FUSE and any other is in doubt.
static bool changes_all_seen_here(long type)
{
    static const unsigned long local[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0x01021994, // tmpfs
        0x858458F6, // ramfs
        0xF2F52010, // f2fs
        0x3153464A, // jfs
        0x52654973, // reiserfs
        0x4D44,     // msdos, vfat
        0x2011BAB0, // exfat
        0x7366746E, // ntfs3
        0x5346544E, // ntfs
        0x2FC12FC1, // zfs
        0xCA451A4E, // bcachefs
        0x794C7630, // overlay
        0x482B,     // hfsplus
        0x3434,     // nilfs2
        0x15013346, // udf
        0xF15F,     // ecryptfs
    };
    for (unsigned long t : local)
        if ((unsigned long)type == t)
            return true;
    return false;
}

// Measured on ext4 and tmpfs (50,000 entries): an ask costs what reading 3
// to 4 entries does on ext4, 7 to 10 on tmpfs and ramfs, which keep no
// note of a missing name.
int plat_entries_an_ask_costs(PlatDir dir)
{
#ifdef __linux__
    struct statfs fs;
    int fd = fd_of(dir);
    if ((fd == AT_FDCWD ? statfs(".", &fs) : fstatfs(fd, &fs)) == 0 &&
        ((unsigned long)fs.f_type == 0x01021994 || (unsigned long)fs.f_type == 0x858458F6))
        return 7;
#else
    (void)dir;
#endif
    return 3;
}

#ifdef __linux__
Status plat_open_watcher(PlatHandle &watcher)
{
    watcher = NO_HANDLE;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return failure(ERR_UNSUPPORTED);
    watcher = fd;
    return success();
}

// The watch is set on the directory held, through the process's own
// descriptor table.
bool plat_watch_dir(PlatHandle watcher, PlatDir dir, int &watch)
{
    watch = -1;
    if (watcher == NO_HANDLE)
        return false;
    struct statfs fs;
    int fd = fd_of(dir);
    if ((fd == AT_FDCWD ? statfs(".", &fs) : fstatfs(fd, &fs)) != 0 ||
        !changes_all_seen_here((long)fs.f_type))
        return false;
    char self[64];
    self_fd_path(fd, self);
    watch = inotify_add_watch((int)watcher, fd == AT_FDCWD ? "." : self,
                              IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR);
    return watch >= 0;
}

// One read takes what is pending; only a read that fills the buffer is
// followed by another.
void plat_name_changes(PlatHandle watcher, std::vector<PlatNameEvent> &events)
{
    events.clear();
    if (watcher == NO_HANDLE)
        return;
    alignas(struct inotify_event) char buf[1 << 16];
    for (;;) {
        ssize_t n = read((int)watcher, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
            const struct inotify_event *e = (const struct inotify_event *)(buf + at);
            at += (ssize_t)sizeof(struct inotify_event) + (ssize_t)e->len;
            if (e->mask & IN_Q_OVERFLOW)
                events.push_back({-1, WATCH_LOST, ""});
            else if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                events.push_back({e->wd, WATCH_LOST, ""});
            else if (e->len > 0)
                events.push_back({e->wd,
                                  e->mask & (IN_CREATE | IN_MOVED_TO) ? NAME_ADDED : NAME_REMOVED,
                                  e->name});
        }
        if ((size_t)n + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf)
            return;
    }
}
#else
Status plat_open_watcher(PlatHandle &watcher)
{
    watcher = NO_HANDLE;
    return failure(ERR_UNSUPPORTED);
}

bool plat_watch_dir(PlatHandle, PlatDir, int &watch)
{
    (void)changes_all_seen_here;
    watch = -1;
    return false;
}

void plat_name_changes(PlatHandle, std::vector<PlatNameEvent> &events)
{
    events.clear();
}
#endif

void plat_close_watcher(PlatHandle watcher)
{
    if (watcher >= 0)
        close((int)watcher);
}
