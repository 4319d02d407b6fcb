#pragma once

// Failures as values. Every operation of the door layer that can fail
// returns a Status carrying the DOS error number it ended with; nothing in
// the layer throws. What a program does with failures is its own error flag
// (ErrorFlag below), which it keeps at its edge.

enum DosError {
    ERR_NONE = 0,
    ERR_BAD_CALL = 10,        // an argument out of range (record 0, ...)
    ERR_BAD_FILE_NUMBER = 11, // no file open under that number, or not in that mode
    ERR_NOT_FOUND = 12,       // the file does not exist
    ERR_PATH_NOT_FOUND = 13,  // a directory of the path does not exist
    ERR_ALREADY_OPEN = 14,    // opened for writing while already open
    ERR_ACCESS_DENIED = 15,   // read-only, a link, not a regular file, no permission
    ERR_PAST_END = 16,        // input past end of file
    ERR_DISK_FULL = 17,       // no room for a write
    ERR_DEVICE_IO = 18,       // any other read or write error
    ERR_COMMAND = 19,         // a command line the interpreter does not know
    ERR_TOO_MANY_FILES = 20,  // no free file number
    ERR_ALREADY_EXISTS = 21,  // a file that must be new exists
    ERR_LOCKED = 22,          // another run kept the screens' lock too long
    ERR_CHANGED = 23,         // a file changed under the operation (a source shrank)
    ERR_STOPPED = 24,         // a signal asked the run to stop
    ERR_UNSUPPORTED = 25,     // the host cannot do this; another way is taken
};

// The outcome of one operation; the caller must look at it.
struct [[nodiscard]] Status {
    DosError error = ERR_NONE;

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

// Drops an outcome on purpose: the one way the suite lets a result (a
// Status, or a system call's) go unlooked-at, with the reason beside it:
//   ignore_result(close_file(n), "a probe writes nothing");
template <typename Result>
inline void ignore_result(const Result &, const char * /* why */)
{
}

// What a failure leaves in a program's error flag: 1 whatever the failure
// (wishly, halloma), or the failure's own error number (rotavia).
enum TrapStyle { TRAP_STORES_ONE, TRAP_STORES_NUMBER };

// The program-wide error flag: sticky, since a failure stays recorded until
// the program clears it, so a test after several operations sees a failure
// of any of them. Success never clears it.
class ErrorFlag
{
public:
    explicit ErrorFlag(TrapStyle style) : style_(style) {}

    // Records the outcome of an operation.
    void record(Status status)
    {
        if (status.failed())
            value_ = style_ == TRAP_STORES_NUMBER ? (int)status.error : 1;
    }

    bool is_set() const { return value_ != 0; }
    int value() const { return value_; }
    void clear() { value_ = 0; }
    // A value the program stores itself (rotavia's short master file).
    void store(int value) { value_ = value; }

private:
    TrapStyle style_;
    int value_ = 0;
};
