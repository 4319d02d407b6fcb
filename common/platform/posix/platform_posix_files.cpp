// The POSIX platform: files, the directories held open and the walk that
// finds them, and the locks between runs, through descriptors and the *at
// calls.

#include "platform_posix.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/syscall.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------
// Errors and writes.

// Turns errno into a DOS error number.
static Status error_of(int err)
{
    switch (err) {
    case 0:
        return success();
    case ENOENT:
        return failure(ERR_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
        return failure(ERR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
        return failure(ERR_ACCESS_DENIED);
    case EROFS:
        return failure(ERR_READ_ONLY);
    // A directory, a link at a name opened without following it, a FIFO
    // without a reader or a device without its hardware.
    case EISDIR:
    case ELOOP:
    case ENXIO:
        return failure(ERR_NOT_REGULAR);
    case ETXTBSY:
        return failure(ERR_SHARING);
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return failure(ERR_DISK_FULL);
    case EMFILE:
    case ENFILE:
        return failure(ERR_TOO_MANY_FILES);
    case EEXIST:
        return failure(ERR_ALREADY_EXISTS);
    default:
        return failure(ERR_DEVICE_IO);
    }
}

Status last_error()
{
    return error_of(errno);
}

// Writes every byte to a descriptor, at offset, or where it stands (and,
// in append mode, at its end) when offset is -1.
Status write_all(int fd, const void *bytes, size_t count, long long offset)
{
    const char *p = (const char *)bytes;
    while (count > 0) {
        ssize_t n = offset < 0 ? write(fd, p, count) : pwrite(fd, p, count, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? last_error() : failure(ERR_DISK_FULL);
        p += n;
        count -= (size_t)n;
        if (offset >= 0)
            offset += n;
    }
    return success();
}

// ---------------------------------------------------------------------------
// Directories held open, and the walk that finds them.

static void fill_stat(const struct stat &sb, PlatStat &st)
{
    st.exists = true;
    st.is_dir = S_ISDIR(sb.st_mode);
    st.is_regular = S_ISREG(sb.st_mode);
    st.is_link = S_ISLNK(sb.st_mode);
    st.read_only = (sb.st_mode & 0222) == 0;
    st.size = (long long)sb.st_size;
    st.volume = (unsigned long long)sb.st_dev;
    st.file = (unsigned long long)sb.st_ino;
    st.change_stamp = nanoseconds_of(sb.st_ctim);
    st.owner = (unsigned)sb.st_uid;
    st.group = (unsigned)sb.st_gid;
    st.mode = (unsigned)(sb.st_mode & 07777);
}

// The descriptor the *at calls take for a directory held open.
int fd_of(PlatDir dir)
{
    return dir.handle == PLAT_HERE.handle ? AT_FDCWD : (int)dir.handle;
}

void self_fd_path(int fd, char *path)
{
    static const char prefix[] = "/proc/self/fd/";
    memcpy(path, prefix, sizeof prefix - 1);
    *std::to_chars(path + sizeof prefix - 1, path + 31, fd).ptr = 0;
}

#ifndef O_PATH
#define O_PATH 0 // without it an entry is held open for reading, a link looked at by its name
#endif

// An entry held without being opened (where the system can), a link as
// itself.
static const int HOLD_FLAGS = O_PATH | O_NOFOLLOW | O_CLOEXEC | (O_PATH == 0 ? O_NONBLOCK : 0);
static const int DIR_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
static const int MAX_LINKS = 40;

// One walk: the links it has followed so far, and whether it has passed a
// link only because anyone may read its target.
struct Walk {
    int links = 0;
    bool reading_only = false;
};

// A descriptor of a walk: one it opened (closed when it goes) or the one
// it starts from.
struct WalkFd {
    int fd = AT_FDCWD;
    bool own = false;

    WalkFd() = default;
    WalkFd(const WalkFd &) = delete;
    WalkFd &operator=(const WalkFd &) = delete;
    ~WalkFd() { reset(AT_FDCWD, false); }
    void reset(int to, bool owned)
    {
        if (own)
            close(fd);
        fd = to;
        own = owned;
    }
    int release()
    {
        own = false;
        return fd;
    }
};

// What the file calls know of the directories held open: the owner of
// each, once asked (a file created there is given to him).
struct HeldDir {
    bool owner_known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int readable = -1; // the directory opened for reading, for its flushes
};
static std::vector<HeldDir> held_dirs;

// The owner of a directory held open (the working directory at AT_FDCWD),
// asked once for each directory held.
static bool directory_owner(int fd, uid_t &uid, gid_t &gid)
{
    HeldDir here;
    HeldDir &known = fd >= 0 && (size_t)fd < held_dirs.size() ? held_dirs[(size_t)fd] : here;
    if (!known.owner_known) {
        struct stat sb;
        if ((fd == AT_FDCWD ? stat(".", &sb) : fstat(fd, &sb)) != 0)
            return false;
        known.owner_known = true;
        known.uid = sb.st_uid;
        known.gid = sb.st_gid;
    }
    uid = known.uid;
    gid = known.gid;
    return true;
}

static bool open_to_anyone(const struct stat &sb);

// The owner rule for a regular file of more than one name, found in the
// directory `dir`: a hard link is judged as a symbolic link is, the owner
// of that directory standing for the link's owner (whoever may add names
// there could have made it, and the file's owner need not have been
// asked). It is the tree's own where the directory is this process's
// account's or the file is the directory owner's; else, for reading only,
// where anyone may read it. A file of one name is the directory's own.
static bool hard_link_passes(int dir, const struct stat &file, bool writing)
{
    if (!S_ISREG(file.st_mode) || file.st_nlink <= 1)
        return true;
    static const uid_t self = geteuid();
    uid_t owner;
    gid_t group;
    if (!directory_owner(dir, owner, group))
        return false;
    if (owner == self || owner == file.st_uid)
        return true;
    return !writing && open_to_anyone(file);
}

static Status walk_path(int at, const std::string &path, Walk &walk, WalkFd &dir);
static Status walk_step(int at, const std::string &name, Walk &walk, WalkFd &dir);
static PlatDir dir_held(int fd, bool reading_only);

Status plat_open_dir(const std::string &path, PlatDir &dir)
{
    dir = PLAT_HERE;
    if (path.empty())
        return success();
    Walk walk;
    WalkFd found;
    Status s = walk_path(AT_FDCWD, path, walk, found);
    if (s.failed())
        return s;
    int fd = found.fd == AT_FDCWD ? open(".", DIR_FLAGS) : found.release();
    if (fd < 0)
        return last_error();
    dir = dir_held(fd, walk.reading_only);
    return success();
}

Status plat_open_dir_at(PlatDir parent, const std::string &name, PlatDir &dir)
{
    Walk walk;
    walk.reading_only = parent.reading_only;
    WalkFd found;
    Status s = walk_step(fd_of(parent), name, walk, found);
    if (s.failed())
        return s;
    dir = dir_held(found.release(), walk.reading_only);
    return success();
}

static void close_kept_lock(int dir);

void plat_close_dir(PlatDir dir)
{
    if (dir.handle < 0)
        return;
    if ((size_t)dir.handle < held_dirs.size()) {
        if (held_dirs[(size_t)dir.handle].readable >= 0)
            close(held_dirs[(size_t)dir.handle].readable);
        held_dirs[(size_t)dir.handle] = HeldDir();
    }
    close_kept_lock((int)dir.handle);
    close((int)dir.handle);
}

static PlatDir dir_held(int fd, bool reading_only)
{
    if ((size_t)fd >= held_dirs.size())
        held_dirs.resize((size_t)fd + 1);
    held_dirs[(size_t)fd] = HeldDir();
    PlatDir dir;
    dir.handle = fd;
    dir.reading_only = reading_only;
    return dir;
}

static std::vector<std::string> components_of(const std::string &path);

static int open_way_without_links(int at, const std::string &path);

// Walks a path from `at` (from the root when it is absolute) to the
// directory it names, one component at a time; where the kernel can walk
// it in one call refusing every link, and none is met, in that one call.
static Status walk_path(int at, const std::string &path, Walk &walk, WalkFd &dir)
{
    dir.reset(at, false);
    std::vector<std::string> parts = components_of(path);
    if (parts.empty() && (path.empty() || path[0] != '/'))
        return success();
    int fd = walk.reading_only ? -1 : open_way_without_links(at, path);
    if (fd >= 0) {
        dir.reset(fd, true);
        return success();
    }
    if (fd == -2)
        return last_error();
    if (!path.empty() && path[0] == '/') {
        int root = open("/", DIR_FLAGS);
        if (root < 0)
            return last_error();
        dir.reset(root, true);
    }
    for (const std::string &part : parts) {
        WalkFd next;
        Status s = walk_step(dir.fd, part, walk, next);
        if (s.failed())
            return s;
        dir.reset(next.release(), true);
    }
    return success();
}

// The directory at the end of a path, opened by the kernel's own walk with
// every link refused (openat2); -1 where a link is on the way or the
// kernel has no such walk, -2 (errno set) where the way itself fails.
static int open_way_without_links(int at, const std::string &path)
{
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    static bool kernel_has_it = true;
    if (kernel_has_it) {
        struct open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return (int)fd;
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENAMETOOLONG)
            return -2;
        kernel_has_it = errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG;
    }
#else
    (void)at, (void)path;
#endif
    return -1;
}

// The components of a path, without empty ones and ".".
static std::vector<std::string> components_of(const std::string &path)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') {
            part += path[i];
            continue;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

static Status follow_links(int at, const std::string &name, Walk &walk, WalkFd &held,
                           struct stat &sb);

// The directory `name` in `at`, a link followed by the rule; below a
// directory that only anyone's read rights let the walk reach, only a
// directory anyone may read and search.
static Status walk_step(int at, const std::string &name, Walk &walk, WalkFd &dir)
{
    int fd = openat(at, name.c_str(), DIR_FLAGS);
    struct stat sb;
    if (fd >= 0) {
        dir.reset(fd, true);
        if (!walk.reading_only)
            return success();
        if (fstat(fd, &sb) != 0)
            return last_error();
        return open_to_anyone(sb) ? success() : failure(ERR_ACCESS_DENIED);
    }
    if (errno != ENOTDIR && errno != ELOOP)
        return last_error();
    bool below_borrowed = walk.reading_only;
    Status s = follow_links(at, name, walk, dir, sb);
    if (s.ok() && !S_ISDIR(sb.st_mode))
        s = failure(ERR_PATH_NOT_FOUND);
    if (s.ok() && below_borrowed && !open_to_anyone(sb))
        s = failure(ERR_ACCESS_DENIED);
    return s;
}

static Status read_link(int link, int at, const std::string &name, std::string &target);
static bool link_passes(uid_t owner, const struct stat &target, Walk &walk);

// Follows the link `name` in `at` (and the links its target leads to) to
// the entry it reaches, held in `held` without being opened; every link of
// the chain is judged by that entry. A name that is no link is held as it
// is.
static Status follow_links(int at, const std::string &name, Walk &walk, WalkFd &held,
                           struct stat &sb)
{
    std::deque<WalkFd> ways; // the directories the chain leads through, closed at the end
    int dir = at;
    std::string last = name;
    std::vector<uid_t> owners;
    for (;;) {
        int fd = openat(dir, last.c_str(), HOLD_FLAGS);
        held.reset(fd, fd >= 0);
        if (fd >= 0 ? fstat(fd, &sb) != 0
                    : O_PATH != 0 || errno != ELOOP ||
                          fstatat(dir, last.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
            return last_error();
        if (!S_ISLNK(sb.st_mode))
            break;
        if (++walk.links > MAX_LINKS)
            return failure(ERR_NOT_REGULAR); // a loop, or nearly one
        owners.push_back(sb.st_uid);
        std::string target;
        Status s = read_link(fd, dir, last, target);
        if (s.failed())
            return s;
        std::vector<std::string> parts = components_of(target);
        last = parts.empty() ? "." : parts.back();
        std::string way = !target.empty() && target[0] == '/' ? "/" : "";
        for (size_t i = 0; i + 1 < parts.size(); i++)
            way += parts[i] + "/";
        WalkFd &reached = ways.emplace_back();
        s = walk_path(dir, way, walk, reached);
        if (s.failed())
            return s;
        dir = reached.fd;
    }
    for (uid_t owner : owners)
        if (!link_passes(owner, sb, walk))
            return failure(ERR_NOT_REGULAR);
    // A file of more than one name is judged in the directory it was found in too.
    if (!hard_link_passes(dir, sb, false))
        return failure(ERR_NOT_REGULAR);
    return success();
}

// The target of a link, held open as `link` where the system can hold a
// link, else by its name in `at`.
static Status read_link(int link, int at, const std::string &name, std::string &target)
{
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = O_PATH != 0 ? readlinkat(link, "", buf.data(), buf.size())
                                : readlinkat(at, name.c_str(), buf.data(), buf.size());
        if (n < 0)
            return last_error();
        if ((size_t)n < buf.size()) {
            target.assign(buf.data(), (size_t)n);
            return success();
        }
        buf.resize(buf.size() * 2);
    }
}

// Whether a link's owner could have reached its target himself, for the
// run's purpose: root's links and this process's own are followed, and
// so is one whose owner owns the target. Else anyone's right to read the
// target lets it pass, for reading only.
static bool link_passes(uid_t owner, const struct stat &target, Walk &walk)
{
    static const uid_t self = geteuid();
    if (owner == 0 || owner == self || owner == target.st_uid)
        return true;
    if (!open_to_anyone(target))
        return false;
    walk.reading_only = true;
    return true;
}

// Whether anyone may read a file, or read and search a directory.
static bool open_to_anyone(const struct stat &sb)
{
    mode_t need = S_ISDIR(sb.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
    return (sb.st_mode & need) == need;
}

// ---------------------------------------------------------------------------
// Names in a directory held open.

Status plat_stat_at(PlatDir dir, const std::string &name, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (fstatat(fd_of(dir), name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
    fill_stat(sb, st);
    st.foreign_link = !hard_link_passes(fd_of(dir), sb, true);
    return success();
}

// A directory held open that was removed from the tree is no longer found.
Status plat_stat_dir(PlatDir dir, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    int fd = fd_of(dir);
    if ((fd == AT_FDCWD ? stat(".", &sb) : fstat(fd, &sb)) != 0)
        return last_error();
    if (sb.st_nlink == 0)
        return failure(ERR_PATH_NOT_FOUND);
    fill_stat(sb, st);
    return success();
}

// Whether a listed name is "." or "..".
static bool dot_entry(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The directory is read through a descriptor of its own ("." of the one
// held), so that the listing is of the directory held.
#if defined(__linux__) && defined(SYS_getdents64)
// The entries read straight from the directory, 32 KiB at a time, as
// readdir reads them, without the fstat and fcntl calls of fdopendir.
bool plat_list_dir(PlatDir dir, void (*take)(const char *name, void *context), void *context)
{
    int fd = openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Entry {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) static char buf[1 << 15];
    bool listed = true;
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            listed = n == 0;
            break;
        }
        for (long at = 0; at < n;) {
            const Entry *e = reinterpret_cast<const Entry *>(buf + at);
            at += e->reclen;
            if (!dot_entry(e->name))
                take(e->name, context);
        }
    }
    close(fd);
    return listed;
}
#else
bool plat_list_dir(PlatDir dir, void (*take)(const char *name, void *context), void *context)
{
    int fd = openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return false;
    }
    while (struct dirent *e = readdir(d))
        if (!dot_entry(e->d_name))
            take(e->d_name, context);
    closedir(d);
    return true;
}
#endif

// Stamps are the nanoseconds of the status change time.
bool plat_stamp_settled(long long change_stamp)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now) - change_stamp > 2000000000LL;
}

// Nothing is removed or written where only anyone's read rights let the
// walk reach: the link that led there is refused for writing.
static Status may_change(PlatDir dir)
{
    return dir.reading_only ? failure(ERR_NOT_REGULAR) : success();
}

// unlinkat without AT_REMOVEDIR never removes a directory.
Status plat_unlink_at(PlatDir dir, const std::string &name)
{
    Status s = may_change(dir);
    if (s.ok() && unlinkat(fd_of(dir), name.c_str(), 0) != 0)
        s = last_error();
    return s;
}

Status plat_rename_at(PlatDir dir, const std::string &from, const std::string &to)
{
    Status s = may_change(dir);
    if (s.ok() && renameat(fd_of(dir), from.c_str(), fd_of(dir), to.c_str()) != 0)
        s = last_error();
    return s;
}

// ---------------------------------------------------------------------------
// Open files.

static Status check_opened(int fd, bool writing, PlatStat &st, struct stat *seen = nullptr)
{
    struct stat here;
    struct stat &sb = seen != nullptr ? *seen : here;
    if (fstat(fd, &sb) != 0)
        return last_error();
    if (!S_ISREG(sb.st_mode))
        return failure(ERR_NOT_REGULAR);
    if (writing && (sb.st_mode & 0222) == 0)
        return failure(ERR_READ_ONLY);
    fill_stat(sb, st);
    return success();
}

// The process's own descriptor table, /proc/self/fd, held for the run
// once it is first needed (-1 where it cannot be opened), so that a reopen
// of a held entry walks no path through /proc; -2 until then. A child that
// fork made has a table of its own, which it opens again.
static int own_descriptor_table = -2;

static void forget_descriptor_table()
{
    if (own_descriptor_table >= 0)
        close(own_descriptor_table);
    own_descriptor_table = -2;
}

// Opens a descriptor of this process anew, as open() of /proc/self/fd/N
// does: the very file it holds.
static int open_own_descriptor(int fd, int flags)
{
    if (own_descriptor_table == -2) {
        static const bool forgotten_in_child =
            pthread_atfork(nullptr, nullptr, forget_descriptor_table) == 0;
        own_descriptor_table =
            forgotten_in_child ? open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    }
    char number[16];
    *std::to_chars(number, number + sizeof number - 1, fd).ptr = 0;
    if (own_descriptor_table >= 0)
        return openat(own_descriptor_table, number, flags);
    char self[64];
    self_fd_path(fd, self);
    return open(self, flags);
}

// Opens for reading or writing the entry held open without being opened
// (whose stat sb is), through the process's own descriptor table, so that
// it is that very entry; where that table cannot be reached, by its name,
// when the name still leads to the same file.
static int reopen_held(int held, const struct stat &sb, int flags, int at, const std::string &name,
                       int *status_flags)
{
    int fd = O_PATH != 0 ? open_own_descriptor(held, flags | O_CLOEXEC | O_NOCTTY) : -1;
    if (status_flags != nullptr)
        *status_flags = 0;
    if (fd >= 0 || (O_PATH != 0 && errno != ENOENT))
        return fd;
    if (status_flags != nullptr)
        *status_flags = O_NONBLOCK;
    fd = openat(at, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

static Status open_read_through_link(int at, const std::string &name, bool reading_only, int &fd,
                                     PlatStat &st);

// Opens without blocking on a FIFO and without following a link, then
// insists on a regular file, so that no device, pipe or directory can
// stall or flood a run. O_NONBLOCK has no effect on a regular file, so it
// stays set. A link is judged by the file it reaches before that is opened.
Status plat_open_read_at(PlatDir dir, const std::string &name, PlatHandle &handle, PlatStat &st)
{
    handle = NO_HANDLE;
    int fd =
        openat(fd_of(dir), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    Status s = success();
    if (fd >= 0) {
        struct stat sb;
        s = check_opened(fd, false, st, &sb);
        if (s.ok() && dir.reading_only && !open_to_anyone(sb))
            s = failure(ERR_ACCESS_DENIED);
        if (s.ok() && !hard_link_passes(fd_of(dir), sb, false))
            s = failure(ERR_NOT_REGULAR);
    } else if (errno == ELOOP) {
        s = open_read_through_link(fd_of(dir), name, dir.reading_only, fd, st);
    } else {
        s = last_error();
    }
    if (s.failed()) {
        if (fd >= 0)
            close(fd);
        return s;
    }
    handle = fd;
    return success();
}

// A link at the last component of a file to read: followed to the entry
// it reaches, which is judged, then opened.
static Status open_read_through_link(int at, const std::string &name, bool reading_only, int &fd,
                                     PlatStat &st)
{
    fd = -1;
    Walk walk;
    walk.reading_only = reading_only;
    WalkFd held;
    struct stat sb;
    Status s = follow_links(at, name, walk, held, sb);
    if (s.ok() && !S_ISREG(sb.st_mode))
        s = failure(ERR_NOT_REGULAR);
    if (s.ok() && reading_only && !open_to_anyone(sb))
        s = failure(ERR_ACCESS_DENIED);
    if (s.failed())
        return s;
    fd = reopen_held(held.fd, sb, O_RDONLY, at, name, nullptr);
    if (fd < 0)
        return last_error();
    fill_stat(sb, st);
    return success();
}

static const int WRITE_FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// The status flags (O_APPEND, O_NONBLOCK) of the descriptors opened for
// writing here, as they were opened and as plat_append left them, so that
// an append changes the mode without asking for it first; forgotten when
// closed.
static std::vector<int> written_fd_flags; // the flags + 1, 0 where unknown

static void note_fd_flags(int fd, int flags)
{
    if (fd < 0 || (flags < 0 && (size_t)fd >= written_fd_flags.size()))
        return;
    if ((size_t)fd >= written_fd_flags.size())
        written_fd_flags.resize((size_t)fd + 1);
    written_fd_flags[(size_t)fd] = flags + 1;
}

// The status flags noted for a descriptor, or -1.
static int noted_fd_flags(int fd)
{
    return fd >= 0 && (size_t)fd < written_fd_flags.size() ? written_fd_flags[(size_t)fd] - 1 : -1;
}

// A file this run creates belongs to whoever owns its directory, where the
// process may give it away: only a run as root (beside the host's account)
// can. The owner of a directory held open is asked once.
static void take_directory_owner(int file, PlatDir dir)
{
    static const bool root = geteuid() == 0;
    uid_t uid;
    gid_t gid;
    if (!root || !directory_owner(fd_of(dir), uid, gid) || (uid == 0 && gid == 0))
        return;
    ignore_result(fchown(file, uid, gid), "a file system without owners keeps its own");
}

static Status create_new(PlatDir dir, const std::string &name, PlatHandle &handle, PlatStat &st)
{
    int fd = openat(fd_of(dir), name.c_str(), WRITE_FLAGS | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return last_error();
    take_directory_owner(fd, dir);
    Status s = check_opened(fd, true, st);
    if (s.failed()) {
        close(fd);
        return s;
    }
    note_fd_flags(fd, O_NONBLOCK);
    handle = fd;
    return success();
}

// Opens an existing entry for writing only when it is a regular file, not
// a link: the entry is first held without being opened, checked, and then
// that very file is opened, so that no swap of the name between check and
// open can redirect the write and no device is ever opened. It is opened
// for appending, as most writes to a screen are; a positioned write takes
// the mode away first (plat_write_at).
static Status open_existing_for_write(PlatDir dir, const std::string &name, PlatHandle &handle,
                                      PlatStat &st)
{
    int at = fd_of(dir);
    int held = openat(at, name.c_str(), HOLD_FLAGS);
    if (held < 0)
        return last_error();
    struct stat sb = {};
    if (fstat(held, &sb) != 0 || !S_ISREG(sb.st_mode) || !hard_link_passes(at, sb, true) ||
        (sb.st_mode & 0222) == 0) {
        close(held);
        return failure(S_ISREG(sb.st_mode) && hard_link_passes(at, sb, true) ? ERR_READ_ONLY
                                                                             : ERR_NOT_REGULAR);
    }
    int status_flags;
    int fd = reopen_held(held, sb, O_RDWR | O_APPEND, at, name, &status_flags);
    close(held);
    if (fd < 0)
        return last_error();
    note_fd_flags(fd, status_flags | O_APPEND);
    fill_stat(sb, st);
    handle = fd;
    return success();
}

Status plat_open_write_at(PlatDir dir, const std::string &name, PlatCreate create,
                          PlatHandle &handle, PlatStat &st, bool &created)
{
    handle = NO_HANDLE;
    created = false;
    Status s = may_change(dir);
    if (s.failed())
        return s;
    if (create == PLAT_CREATE_NEW) {
        created = true;
        return create_new(dir, name, handle, st);
    }
    for (int attempt = 0; attempt < 3; attempt++) {
        s = open_existing_for_write(dir, name, handle, st);
        if (s.error != ERR_NOT_FOUND || create == PLAT_EXISTING)
            return s;
        s = create_new(dir, name, handle, st);
        if (s.error != ERR_ALREADY_EXISTS) {
            created = s.ok();
            return s;
        }
        // Another writer created it meanwhile: open theirs.
    }
    return failure(ERR_ACCESS_DENIED);
}

Status plat_may_write_at(PlatDir dir, const std::string &name)
{
    Status s = may_change(dir);
    if (s.ok() && faccessat(fd_of(dir), name.c_str(), R_OK | W_OK, 0) != 0)
        s = last_error();
    return s;
}

Status plat_may_create_in(PlatDir dir)
{
    Status s = may_change(dir);
    if (s.ok() && faccessat(fd_of(dir), ".", W_OK | X_OK, 0) != 0)
        s = last_error();
    return s;
}

Status plat_fstat(PlatHandle handle, PlatStat &st)
{
    struct stat sb;
    st = PlatStat();
    if (fstat((int)handle, &sb) != 0)
        return last_error();
    fill_stat(sb, st);
    return success();
}

// A read may come back short before the end (Linux gives at most 2 GiB
// less 4 KiB at once, a signal or a network file system fewer): only a
// read that gives nothing is the end.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    got = 0;
    char *p = (char *)bytes;
    while (got < count) {
        ssize_t n = pread((int)handle, p + got, count - got, (off_t)(offset + (long long)got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return success();
}

Status plat_read_once(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    got = 0;
    for (;;) {
        ssize_t n = pread((int)handle, bytes, count, (off_t)offset);
        if (n >= 0) {
            got = (size_t)n;
            return success();
        }
        if (errno != EINTR)
            return last_error();
    }
}

// A descriptor opened for appending writes at an offset only once the
// mode is taken away (a positioned write on it would append).
static Status positioned(int fd)
{
    int flags = noted_fd_flags(fd);
    if (flags < 0 || (flags & O_APPEND) == 0)
        return success();
    if (fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)
        return last_error();
    note_fd_flags(fd, flags & ~O_APPEND);
    return success();
}

Status plat_write_at(PlatHandle handle, long long offset, const void *bytes, size_t count)
{
    Status s = positioned((int)handle);
    return s.failed() ? s : write_all((int)handle, bytes, count, offset);
}

// O_APPEND is set on the handle at its first append, unless it was opened
// with it, and stays: a handle that appends only ever appends (and cuts,
// which O_APPEND leaves alone).
Status plat_append(PlatHandle handle, const void *bytes, size_t count)
{
    int fd = (int)handle;
    int flags = noted_fd_flags(fd);
    if (flags < 0)
        flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_APPEND) == 0 && fcntl(fd, F_SETFL, flags | O_APPEND) != 0))
        return last_error();
    note_fd_flags(fd, flags | O_APPEND);
    return write_all(fd, bytes, count, -1);
}

Status plat_truncate(PlatHandle handle, long long length)
{
    if (ftruncate((int)handle, (off_t)length) != 0)
        return last_error();
    return success();
}

// copy_file_range where the kernel has it, for these two files.
Status plat_copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count,
                       size_t &copied, bool &in_kernel)
{
    copied = 0;
    in_kernel = false;
#if defined(__linux__)
    Status s = positioned((int)to);
    if (s.failed())
        return s;
    off_t in = (off_t)offset, out = (off_t)offset;
    for (;;) {
        ssize_t n = copy_file_range((int)from, &in, (int)to, &out, count, 0);
        if (n >= 0) {
            copied = (size_t)n;
            in_kernel = true;
            return success();
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return last_error();
        break;
    }
#else
    (void)from, (void)to, (void)offset, (void)count;
#endif
    return success();
}

Status plat_open_unnamed(PlatDir dir, PlatHandle &handle, bool appending)
{
    handle = NO_HANDLE;
    Status s = may_change(dir);
    if (s.failed())
        return s;
#ifdef O_TMPFILE
    int fd =
        openat(fd_of(dir), ".", O_TMPFILE | O_RDWR | O_CLOEXEC | (appending ? O_APPEND : 0), 0666);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? failure(ERR_UNSUPPORTED)
                                                                         : last_error();
    take_directory_owner(fd, dir);
    note_fd_flags(fd, appending ? O_APPEND : 0);
    handle = fd;
    return success();
#else
    (void)appending;
    return failure(ERR_UNSUPPORTED);
#endif
}

// The name is made from the descriptor itself, which current kernels let
// the process that made the file do; where the kernel wants a privilege
// for that (it answers ENOENT), through the process's own descriptor
// table, which any process may do, and the run goes that way from then on.
Status plat_name_unnamed(PlatHandle handle, PlatDir dir, const std::string &name)
{
    Status s = may_change(dir);
    if (s.failed())
        return s;
#ifdef AT_EMPTY_PATH
    static bool through_table = false;
    if (!through_table) {
        if (linkat((int)handle, "", fd_of(dir), name.c_str(), AT_EMPTY_PATH) == 0)
            return success();
        if (errno != ENOENT && errno != EPERM)
            return last_error();
        through_table = true;
    }
#endif
    char self[64];
    self_fd_path((int)handle, self);
    if (linkat(AT_FDCWD, self, fd_of(dir), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 ? failure(ERR_UNSUPPORTED)
                                                                     : last_error();
    return success();
}

// flock without waiting, tried again when a signal broke in: 0, or the
// errno of the refusal (EWOULDBLOCK for a lock another holds).
static int flock_now(int fd, int operation)
{
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// A file system without locks holds nothing, and its files are never
// taken for stale (plat_take_unheld cannot tell).
void plat_hold_temporary(PlatHandle handle)
{
    flock_now((int)handle, LOCK_EX);
}

// The entry is looked at before it is opened, so that no device is ever
// opened; what opens is held for the moment of the removal. Nothing is
// removed where the directory may not be changed.
Status plat_take_unheld(PlatDir dir, const std::string &name, bool remove)
{
    int at = fd_of(dir);
    struct stat sb, now;
    if (fstatat(at, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
    if (!S_ISREG(sb.st_mode))
        return failure(ERR_NOT_REGULAR);
    Status s = remove ? may_change(dir) : success();
    if (s.failed())
        return s;
    int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return last_error();
    int refused = flock_now(fd, LOCK_EX);
    if (refused != 0)
        s = failure(refused == EWOULDBLOCK ? ERR_SHARING : ERR_UNSUPPORTED);
    else if (fstat(fd, &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino)
        s = failure(ERR_CHANGED);
    // The name must still be the file that was found unheld.
    if (s.ok() && remove &&
        (fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != sb.st_dev ||
         now.st_ino != sb.st_ino))
        s = failure(ERR_CHANGED);
    if (s.ok() && remove && unlinkat(at, name.c_str(), 0) != 0)
        s = last_error();
    close(fd);
    return s;
}

void plat_match_owner(PlatHandle handle, const PlatStat &like)
{
    int fd = (int)handle;
    if (fchown(fd, (uid_t)like.owner, (gid_t)like.group) != 0)
        ignore_result(fchown(fd, (uid_t)-1, (gid_t)like.group),
                      "not ours to give: the file stays the process's own");
    ignore_result(fchmod(fd, (mode_t)(like.mode & 0777)),
                  "a file system without modes keeps its own");
}

void plat_close(PlatHandle handle)
{
    if (handle >= 0) {
        note_fd_flags((int)handle, -1);
        close((int)handle);
    }
}

// ---------------------------------------------------------------------------
// Flushes.

Status plat_flush_file(PlatHandle handle)
{
    return fsync((int)handle) == 0 ? success() : last_error();
}

// A directory is held by a descriptor that only names it (O_PATH), which
// neither fsync nor syncfs take: both get a descriptor of their own, kept
// with a directory held (a rotation flushes DISPLAY once a destination)
// until it is let go; -1 where it cannot be opened.
static int readable_dir(PlatDir dir)
{
    int fd = fd_of(dir);
    if (fd < 0 || (size_t)fd >= held_dirs.size())
        return -1;
    HeldDir &held = held_dirs[(size_t)fd];
    if (held.readable < 0)
        held.readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return held.readable;
}

// The directory flushed through a descriptor for reading: the one kept
// with a directory held, else (the working directory) one of its own.
static Status flush_through(PlatDir dir, int (*flush)(int))
{
    int kept = readable_dir(dir);
    int fd = kept >= 0 ? kept : openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    Status s = flush(fd) == 0 ? success() : last_error();
    if (fd != kept)
        close(fd);
    return s;
}

Status plat_flush_directory(PlatDir dir)
{
    return flush_through(dir, fsync);
}

#ifndef __linux__
// sync flushes every file system, and cannot fail.
static int sync_all(int)
{
    sync();
    return 0;
}
#endif

Status plat_sync_file_system(PlatDir dir)
{
#ifdef __linux__
    return flush_through(dir, syncfs);
#else
    return flush_through(dir, sync_all);
#endif
}

void plat_advise_sequential(PlatHandle handle)
{
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise((int)handle, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    (void)handle;
#endif
}

// syncfs on Linux, sync elsewhere: one call either way.
bool plat_file_system_flush_is_one_call()
{
    return true;
}

// ---------------------------------------------------------------------------
// Locks.

Status plat_open_lock(PlatDir dir, const std::string &name, PlatHandle &lock)
{
    PlatStat st;
    bool created;
    return plat_open_write_at(dir, name, PLAT_CREATE_MISSING, lock, st, created);
}

// fcntl on one byte, tried again when a signal broke in: 0, or the errno
// of the refusal.
static int lock_byte(int fd, short type, long long byte)
{
#ifdef F_OFD_SETLK
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = (off_t)byte;
    range.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &range) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
#else
    (void)fd, (void)type, (void)byte;
    return EINVAL;
#endif
}

// Where the kernel has no open-file-description locks (EINVAL), a flock
// of the whole file stands in for them, which other machines may not see.
bool plat_try_lock(PlatHandle lock, long long byte)
{
    if (lock == NO_HANDLE)
        return true;
    int refused = lock_byte((int)lock, F_WRLCK, byte);
    if (refused == EINVAL)
        refused = flock_now((int)lock, LOCK_EX) == EWOULDBLOCK ? EAGAIN : 0;
    return refused != EAGAIN && refused != EACCES;
}

void plat_unlock(PlatHandle lock, long long byte)
{
    if (lock == NO_HANDLE)
        return;
    if (lock_byte((int)lock, F_UNLCK, byte) == EINVAL)
        while (flock((int)lock, LOCK_UN) != 0 && errno == EINTR) {
        }
}

// The lock files kept for the directories held open, by the directory's
// descriptor, and whether each is out (taken, or being waited for) now.
struct KeptLock {
    int fd = -1;
    bool out = false;
};
static std::vector<KeptLock> kept_locks;

Status plat_kept_lock(PlatDir dir, const std::string &name, PlatHandle &lock)
{
    lock = NO_HANDLE;
    if (dir.handle < 0)
        return failure(ERR_UNSUPPORTED);
    size_t at = (size_t)dir.handle;
    if (at >= kept_locks.size())
        kept_locks.resize(at + 1);
    KeptLock &kept = kept_locks[at];
    if (kept.out)
        return failure(ERR_UNSUPPORTED);
    if (kept.fd < 0) {
        PlatHandle opened;
        Status s = plat_open_lock(dir, name, opened);
        if (s.failed())
            return s;
        kept.fd = (int)opened;
    }
    kept.out = true;
    lock = kept.fd;
    return success();
}

// Kept locks whose directory was let go while they were out: closed when
// they are let go in turn.
static std::vector<int> orphaned_locks;

void plat_let_go_kept(PlatHandle lock)
{
    if (lock < 0)
        return;
    auto orphan = std::find(orphaned_locks.begin(), orphaned_locks.end(), (int)lock);
    if (orphan != orphaned_locks.end()) {
        orphaned_locks.erase(orphan);
        plat_close(lock);
        return;
    }
    for (KeptLock &kept : kept_locks)
        if (kept.fd == (int)lock)
            kept.out = false;
}

// A directory let go closes its kept lock, or, while that is out, leaves
// it to be closed when it is let go.
static void close_kept_lock(int dir)
{
    if (dir < 0 || (size_t)dir >= kept_locks.size() || kept_locks[(size_t)dir].fd < 0)
        return;
    KeptLock &kept = kept_locks[(size_t)dir];
    if (kept.out)
        orphaned_locks.push_back(kept.fd);
    else
        plat_close(kept.fd);
    kept = KeptLock();
}
