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
};

DirectoryLock::DirectoryLock() : held_(new Held) {}

DirectoryLock::~DirectoryLock()
{
    release();
}

Status DirectoryLock::take(const std::string &name_in_directory)
{
    release();
    if (dry_run().active())
        return success();
    std::string dir;
    Status s = dos_names().find_directory(canonical_dos_name(name_in_directory), dir);
    if (s.failed())
        return s;
    // DOOR_TEST_LOCK_WAIT_MS shortens the wait, for the tests of a wait
    // that runs out; it is a setting for tests only.
    static const int wait_ms = [] {
        std::string ms;
        return plat_getenv("DOOR_TEST_LOCK_WAIT_MS", ms) && !ms.empty() ? atoi(ms.c_str())
                                                                        : LOCK_WAIT_MS;
    }();
    return take_host_directory(dir, wait_ms);
}

Status DirectoryLock::take_host_directory(const std::string &dir, int wait_ms)
{
    release();
    Status s = plat_open_lock(dir, held_->handle);
    if (s.failed())
        return s;
    long long deadline = plat_monotonic_ns() + (long long)wait_ms * 1000000LL;
    while (!plat_try_lock(held_->handle)) {
        if (plat_stop_signal() != 0 || plat_monotonic_ns() >= deadline) {
            release();
            return failure(plat_stop_signal() != 0 ? ERR_STOPPED : ERR_LOCKED);
        }
        plat_sleep_ms(LOCK_RETRY_MS);
    }
    return success();
}

bool DirectoryLock::held() const
{
    return held_->handle != NO_HANDLE;
}

void DirectoryLock::release()
{
    plat_unlock_directory(held_->handle);
    held_->handle = NO_HANDLE;
}
