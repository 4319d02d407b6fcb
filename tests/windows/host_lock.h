#pragma once

// A host directory's lock taken the way a run of the suite takes it, by the
// platform's calls, for the tests of the platform's lock: tried every 10 ms
// until it is free or wait_ms have passed (ERR_LOCKED).

#include "platform.h"

#include <string>

struct HostDirectoryLock {
    PlatHandle handle = NO_HANDLE;

    HostDirectoryLock() = default;
    HostDirectoryLock(const HostDirectoryLock &) = delete;
    HostDirectoryLock &operator=(const HostDirectoryLock &) = delete;
    ~HostDirectoryLock() { release(); }

    Status take(const std::string &dir, int wait_ms)
    {
        release();
        PlatDir held;
        Status s = plat_open_dir(dir, held);
        if (s.ok())
            s = plat_open_lock(held, handle);
        plat_close_dir(held);
        long long deadline = plat_monotonic_ns() + (long long)wait_ms * 1000000LL;
        while (s.ok() && !plat_try_lock(handle)) {
            if (plat_monotonic_ns() >= deadline)
                s = failure(ERR_LOCKED);
            else
                plat_sleep_ms(10);
        }
        if (s.failed())
            release();
        return s;
    }

    // Whether it holds something of the platform's.
    bool held() const { return handle != NO_HANDLE; }

    void release()
    {
        plat_unlock_directory(handle);
        handle = NO_HANDLE;
    }
};
