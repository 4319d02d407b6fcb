// Locks between runs of the suite.

#include "directory_lock.h"

#include "dos_names.h"
#include "dry_run.h"
#include "platform.h"

static const int LOCK_WAIT_MS = 30000;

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
    return plat_lock_directory(dir, LOCK_WAIT_MS, held_->handle);
}

void DirectoryLock::release()
{
    plat_unlock_directory(held_->handle);
    held_->handle = NO_HANDLE;
}
