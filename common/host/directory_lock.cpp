// Locks between runs of the suite: the lock file of a directory, its
// bytes, and the wait for a lock.

#include "directory_lock.h"

#include "dos_names.h"
#include "dry_run.h"
#include "host_files.h"
#include "platform.h"

#include <cstdlib>
#include <string>

static const int LOCK_WAIT_MS = 30000;
static const int LOCK_RETRY_MS = 10;

struct DirectoryLock::Held {
    PlatHandle handle = NO_HANDLE;
    long long byte = LOCK_BYTE_SCREENS;
    bool kept = false; // the directory's kept lock file, let go but not closed
};

DirectoryLock::DirectoryLock() : held_(new Held) {}

DirectoryLock::~DirectoryLock()
{
    release();
}

static Status open_directory_lock(PlatDir dir, PlatHandle &lock, bool &kept);
static Status wait_for_lock(PlatHandle lock, long long byte, int wait_ms);
static int lock_wait_ms();

Status DirectoryLock::take(const std::string &name_in_directory)
{
    release();
    if (dry_run().active())
        return success();
    // Only its directory is wanted: one HostFile serves every take, so
    // that its texts keep their room from one card to the next.
    static HostFile file;
    file.dir = PlatDir();
    DosDevice device;
    Status s = dos_names().written_path(name_in_directory, file, device);
    if (device != DEVICE_NONE)
        s = dos_names().find_directory(canonical_dos_name(name_in_directory), file.path, file.dir);
    if (s.ok())
        s = open_directory_lock(file.dir, held_->handle, held_->kept);
    held_->byte = LOCK_BYTE_SCREENS;
    if (s.ok())
        s = wait_for_lock(held_->handle, held_->byte, lock_wait_ms());
    if (s.failed())
        release();
    return s;
}

Status DirectoryLock::take_run(const std::string &configuration_file, LockByte byte)
{
    release();
    if (dry_run().active())
        return success();
    std::string host_dir;
    PlatDir dir;
    Status s = dos_names().find_directory(canonical_dos_name(configuration_file), host_dir, dir);
    if (s.ok())
        s = plat_open_lock(dir, LOCK_FILE_NAME, held_->handle);
    held_->byte = byte;
    if (s.ok())
        s = wait_for_lock(held_->handle, byte, lock_wait_ms());
    if (s.failed())
        release();
    return s;
}

// The lock file kept with the held directory where the platform keeps one,
// so that a card after card opens nothing more; else one of its own.
static Status open_directory_lock(PlatDir dir, PlatHandle &lock, bool &kept)
{
    static const std::string name = LOCK_FILE_NAME; // made once, not for each card
    Status s = plat_kept_lock(dir, name, lock);
    kept = s.ok();
    if (s.error == ERR_UNSUPPORTED)
        s = plat_open_lock(dir, name, lock);
    return s;
}

// The wait for another run's lock: 30 seconds. DOOR_TEST_LOCK_WAIT_MS
// shortens it, for the tests of a wait that runs out; it is a setting for
// tests only.
static int lock_wait_ms()
{
    static const int wait_ms = [] {
        std::string ms;
        return plat_getenv("DOOR_TEST_LOCK_WAIT_MS", ms) && !ms.empty() ? atoi(ms.c_str())
                                                                        : LOCK_WAIT_MS;
    }();
    return wait_ms;
}

Status DirectoryLock::take_host_directory(const std::string &host_dir, int wait_ms)
{
    release();
    PlatDir dir;
    Status s = plat_open_dir(host_dir, dir);
    if (s.ok())
        s = plat_open_lock(dir, LOCK_FILE_NAME, held_->handle);
    plat_close_dir(dir);
    held_->byte = LOCK_BYTE_SCREENS;
    if (s.ok())
        s = wait_for_lock(held_->handle, held_->byte, wait_ms);
    if (s.failed())
        release();
    return s;
}

// Tries the lock every 10 ms until it is free (ERR_LOCKED when the wait
// is over, ERR_STOPPED as soon as a signal asks the run to stop).
static Status wait_for_lock(PlatHandle lock, long long byte, int wait_ms)
{
    long long deadline = plat_monotonic_ns() + (long long)wait_ms * 1000000LL;
    while (!plat_try_lock(lock, byte)) {
        if (plat_stop_signal() != 0 || plat_monotonic_ns() >= deadline)
            return failure(plat_stop_signal() != 0 ? ERR_STOPPED : ERR_LOCKED);
        plat_sleep_ms(LOCK_RETRY_MS);
    }
    return success();
}

// A lock that was taken is let go first, then its file closed (or, kept,
// left open with its directory).
void DirectoryLock::release()
{
    if (held_->handle != NO_HANDLE)
        plat_unlock(held_->handle, held_->byte);
    if (held_->kept)
        plat_let_go_kept(held_->handle);
    else
        plat_close(held_->handle);
    held_->handle = NO_HANDLE;
    held_->kept = false;
}

bool lock_keeps_screens(Status locked)
{
    return locked.failed() && !is_missing(locked);
}
