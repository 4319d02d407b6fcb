#pragma once

// Failures as values. Every operation of the door layer that can fail
// returns a Status carrying the DOS error number it ended with; nothing in
// the layer throws. What a program does with a failure is its own choice,
// made from the Status where it matters; several operations that one test
// follows record theirs in an error flag (ErrorFlag below); what a sysop
// reads of a failure is its reason (error_reason below).

#include <string>

enum DosError {
    ERR_NONE = 0,
    ERR_BAD_CALL = 10,         // an argument out of range (record 0, ...)
    ERR_BAD_FILE_NUMBER = 11,  // no file open under that number, or not in that mode
    ERR_NOT_FOUND = 12,        // the file does not exist
    ERR_PATH_NOT_FOUND = 13,   // a directory of the path does not exist
    ERR_ALREADY_OPEN = 14,     // opened for writing while already open
    ERR_ACCESS_DENIED = 15,    // no permission
    ERR_PAST_END = 16,         // input past end of file
    ERR_DISK_FULL = 17,        // no room for a write
    ERR_DEVICE_IO = 18,        // any other read or write error
    ERR_TOO_MANY_FILES = 20,   // no free file number
    ERR_ALREADY_EXISTS = 21,   // a file that must be new exists
    ERR_LOCKED = 22,           // another run kept the screens' lock too long
    ERR_CHANGED = 23,          // a file changed under the operation (a source shrank)
    ERR_STOPPED = 24,          // a signal asked the run to stop
    ERR_UNSUPPORTED = 25,      // the host cannot do this; another way is taken
    ERR_READ_ONLY = 26,        // a read-only file, or a read-only file system
    ERR_NOT_REGULAR = 27,      // a link not followed, or not a regular file
    ERR_SHARING = 28,          // held open by another program, unshared
    ERR_DRIVE_NOT_MAPPED = 29, // a DOS drive letter without a directory
};

// The reason of a failure in a sysop's words, in the Title Case of the
// console's messages ("Disk Full"); an unmapped drive names its letter and
// the variable that maps it.
inline std::string error_reason(DosError error, char drive = 0)
{
    switch (error) {
    case ERR_NONE:
        return "No Error";
    case ERR_BAD_CALL:
        return "Not A Valid Request";
    case ERR_BAD_FILE_NUMBER:
        return "Not Open";
    case ERR_NOT_FOUND:
        return "Not Found";
    case ERR_PATH_NOT_FOUND:
        return "The Directory Does Not Exist";
    case ERR_ALREADY_OPEN:
        return "Already Open In This Run";
    case ERR_ACCESS_DENIED:
        return "Access Denied";
    case ERR_PAST_END:
        return "Ends Too Soon";
    case ERR_DISK_FULL:
        return "Disk Full";
    case ERR_DEVICE_IO:
        return "Read Or Write Error";
    case ERR_TOO_MANY_FILES:
        return "Too Many Open Files";
    case ERR_ALREADY_EXISTS:
        return "Already Exists";
    case ERR_LOCKED:
        return "Another Run Held The Lock For 30 Seconds";
    case ERR_CHANGED:
        return "Changed While It Was Copied";
    case ERR_STOPPED:
        return "Stopped By A Signal";
    case ERR_UNSUPPORTED:
        return "Not Supported Here";
    case ERR_READ_ONLY:
        return "Read-Only";
    case ERR_NOT_REGULAR:
        return "A Link Or Not A Regular File";
    case ERR_SHARING:
        return "Held Open By Another Program";
    case ERR_DRIVE_NOT_MAPPED:
        if (drive == 0)
            return "Its Drive Is Not Mapped";
        return std::string("Drive ") + drive + ": Is Not Mapped (Set DOS_DRIVE_" + drive + ")";
    }
    return "Error " + std::to_string((int)error);
}

// The outcome of one operation; the caller must look at it. A write that
// failed after it had changed a file, and that could not put the file back
// as it was, says so too.
struct [[nodiscard]] Status {
    DosError error = ERR_NONE;
    bool not_put_back = false;

    bool ok() const { return error == ERR_NONE; }
    bool failed() const { return error != ERR_NONE; }
};

inline Status success()
{
    return Status{};
}

inline Status failure(DosError error)
{
    return Status{error};
}

// The reason of a failed outcome: its error's, and "; Not Put Back" after
// it when the file it changed stays changed ("Disk Full; Not Put Back").
inline std::string status_reason(Status status, char drive = 0)
{
    std::string reason = error_reason(status.error, drive);
    return status.not_put_back ? reason + "; Not Put Back" : reason;
}

// Drops an outcome on purpose: the one way the suite lets a result (a
// Status, or a system call's) go unlooked-at, with the reason beside it:
//   ignore_result(close_file(n), "a probe writes nothing");
template <typename Result>
inline void ignore_result(const Result &, const char * /* why */)
{
}

// The error flag of a few operations that one test follows (the lines of
// a configuration file, read before the test): sticky, so the test sees a
// failure of any of them; success never clears it. It lives as long as
// those operations and no longer: what one step failed at never decides
// another's way.
class ErrorFlag
{
public:
    // Records the outcome of an operation.
    void record(Status status)
    {
        if (status.failed())
            set_ = true;
    }

    bool is_set() const { return set_; }

private:
    bool set_ = false;
};
