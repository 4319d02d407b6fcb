#pragma once

// Locks between runs of the suite: an advisory lock on a directory, held
// while a program writes screens there, so that runs writing the same
// screens take turns. What belongs here: the lock, how long a run waits
// for it and what ends the wait; how a platform takes one without waiting
// is its own (platform.h).

#include "errors.h"

#include <memory>
#include <string>

class DirectoryLock
{
public:
    DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;
    ~DirectoryLock();

    // Takes the lock on the directory that holds the named file (a DOS
    // name), waiting up to 30 seconds for another run that holds it; a dry
    // run takes none.
    Status take(const std::string &name_in_directory);
    // Takes the lock of a whole run that keeps a record of what it wrote
    // (wishly --catch-up, halloma --once) on the program's configuration
    // file (a DOS name), which no run replaces, waiting up to 30 seconds
    // for another such run; a dry run takes none.
    Status take_run(const std::string &configuration_file);
    // Takes the lock on a host directory, waiting up to wait_ms: tried
    // every 10 ms until it is free (ERR_LOCKED when the wait is over,
    // ERR_STOPPED as soon as a signal asks the run to stop).
    Status take_host_directory(const std::string &dir, int wait_ms);
    void release();

private:
    struct Held; // the platform's lock
    std::unique_ptr<Held> held_;
};
