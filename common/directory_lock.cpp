// Locks between runs of the suite: the wait for a directory's lock.

#include "directory_lock.h"

#include "dos_names.h"
#include "dry_run.h"
#include "platform.h"

#include <cstdlib>
#include <string>

static const int LOCK_WAIT_MS = 30000;
static const int LOCK_RETRY_MS = 10;

struct DirectoryLock::Held {
    PlatHandle handle = NO_HANDLE;
    bool kept = false; // the directory's kept lock, let go but not closed
};

DirectoryLock::DirectoryLock() : held_(new Held) {}

DirectoryLock::~DirectoryLock()
{
    release();
}

static Status open_directory_lock(PlatDir dir, PlatHandle &lock, bool &kept);
static Status wait_for_lock(PlatHandle lock, int wait_ms);
static int lock_wait_ms();

Status DirectoryLock::take(const std::string &name_in_directory)
{
    release();
    if (dry_run().active())
        return success();
    std::string host_dir;
    PlatDir dir;
    Status s = dos_names().find_directory(canonical_dos_name(name_in_directory), host_dir, dir);
    if (s.ok())
        s = open_directory_lock(dir, held_->handle, held_->kept);
    if (s.ok())
        s = wait_for_lock(held_->handle, lock_wait_ms());
    if (s.failed())
        release();
    return s;
}

Status DirectoryLock::take_run(const std::string &configuration_file)
{
    release();
    if (dry_run().active())
        return success();
    HostFile file;
    Status s = dos_names().find_file(canonical_dos_name(configuration_file), file);
    if (s.ok())
        s = plat_open_file_lock(file.dir, file.name, held_->handle);
    if (s.ok())
        s = wait_for_lock(held_->handle, lock_wait_ms());
    if (s.failed())
        release();
    return s;
}

// The lock kept with the held directory where the platform keeps one, so
// that a card after card opens nothing more; else one of its own.
static Status open_directory_lock(PlatDir dir, PlatHandle &lock, bool &kept)
{
    Status s = plat_kept_lock(dir, lock);
    kept = s.ok();
    if (s.error == ERR_UNSUPPORTED)
        s = plat_open_lock(dir, lock);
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
        s = plat_open_lock(dir, held_->handle);
    plat_close_dir(dir);
    if (s.ok())
        s = wait_for_lock(held_->handle, wait_ms);
    if (s.failed())
        release();
    return s;
}

// Tries the lock every 10 ms until it is free (ERR_LOCKED when the wait
// is over, ERR_STOPPED as soon as a signal asks the run to stop).
static Status wait_for_lock(PlatHandle lock, int wait_ms)
{
    long long deadline = plat_monotonic_ns() + (long long)wait_ms * 1000000LL;
    while (!plat_try_lock(lock)) {
        if (plat_stop_signal() != 0 || plat_monotonic_ns() >= deadline)
            return failure(plat_stop_signal() != 0 ? ERR_STOPPED : ERR_LOCKED);
        plat_sleep_ms(LOCK_RETRY_MS);
    }
    return success();
}

void DirectoryLock::release()
{
    if (held_->kept)
        plat_unlock_kept(held_->handle);
    else
        plat_unlock_directory(held_->handle);
    held_->handle = NO_HANDLE;
    held_->kept = false;
}
