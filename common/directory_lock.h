#pragma once

// Locks between runs of the suite, held while a program writes screens in
// a directory, or for a whole run that keeps a record of what it wrote,
// so that runs writing the same screens take turns, on one machine or on
// several that share the tree. A lock is a byte-range lock on one byte of
// the directory's lock file, LOCK_FILE_NAME, which no screen can be named
// (kestro-doors(5)). What belongs here: the lock file, its bytes, how long
// a run waits for a lock and what ends the wait; how a platform takes one
// without waiting is its own (platform.h).

#include "errors.h"

#include <memory>
#include <string>

// The lock file of a directory: a name that is no DOS name (longer than
// eight and three letters, in small letters), so that the host never sees
// it as a screen and no configuration can name it.
const char LOCK_FILE_NAME[] = "kestro-doors.lock";

// The bytes of a lock file, one a lock.
enum LockByte {
    LOCK_BYTE_SCREENS = 0,     // the screens of the lock file's directory
    LOCK_BYTE_WISHLY_RUN = 1,  // a run of wishly --catch-up whose WISHLY.CFG is there
    LOCK_BYTE_HALLOMA_RUN = 2, // a run of halloma --once whose HALLOMA.CFG is there
};

class DirectoryLock
{
public:
    DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;
    ~DirectoryLock();

    // Takes the lock of the screens of the directory that holds the named
    // file (a DOS name), waiting up to 30 seconds for another run that
    // holds it; a dry run takes none.
    Status take(const std::string &name_in_directory);
    // Takes the lock of a whole run that keeps a record of what it wrote
    // (wishly --catch-up, halloma --once) in the directory of the
    // program's configuration file (a DOS name), on its own byte of the
    // lock file there, which neither an editor that saves the
    // configuration nor the record's replacement touches; waits up to 30
    // seconds for another such run; a dry run takes none.
    Status take_run(const std::string &configuration_file, LockByte byte);
    // Takes the lock of the screens of a host directory, waiting up to
    // wait_ms: tried every 10 ms until it is free (ERR_LOCKED when the
    // wait is over, ERR_STOPPED as soon as a signal asks the run to stop).
    Status take_host_directory(const std::string &dir, int wait_ms);
    void release();

private:
    struct Held; // the platform's lock
    std::unique_ptr<Held> held_;
};

// Whether a lock that was not taken keeps the screens of its directory
// from being written: a wait that ran out or was stopped, and a lock file
// that cannot be opened (a link, a directory, one the account may not
// write or make); not a directory that is missing, whose writes fail by
// themselves.
bool lock_keeps_screens(Status locked);
