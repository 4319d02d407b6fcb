#pragma once

// Guarded file access. Files are known by a file number from 1 up and
// opened in one of seven modes with fixed semantics; names are DOS names
// (dos_names.h). Every operation returns its outcome; none throws.
//
// Safe on a live host tree: a file is written only when it is a regular
// file and not a link; appends and joins keep what other writers added;
// a file created here gets the owner of its directory where the process
// may; a replaced file keeps its owner and mode.

#include "errors.h"
#include "platform.h"

#include <cstdint>
#include <string>
#include <vector>

enum OpenMode {
    MODE_READ_SHARED,        // read only, shared; a missing file fails
    MODE_READ,               // read only; a missing file fails
    MODE_RANDOM_READ_SHARED, // fixed records, read only, shared; created empty
    MODE_APPEND_SHARED,      // appends at the end mark, shared; created empty
    MODE_WRITE,              // write only, cut to length 0; created
    MODE_BINARY_READ,        // byte positions from 1, read only; created empty
    MODE_BINARY_WRITE,       // byte positions from 1, write only; created
};

// The lowest file number not in use, 0 when all are.
int free_file_number();

Status open_file(const std::string &name, OpenMode mode, int file_number, int record_length = 0);
// Closing an append writes what it gathered, in one piece: the outcome
// of that write. Closing a number that is not open does nothing.
Status close_file(int file_number);
void close_all_files();

// Line and field reading; a failed read leaves the target as it was. CR,
// CR LF and LF alone end a line, and a field (outside double quotes).
Status read_line(int file_number, std::string &target);
Status read_field(int file_number, std::string &target);
// A whole number from -32768 to 32767, written as an optional sign and
// digits; anything else is a failure.
Status read_field(int file_number, int16_t &target);

// Reads fixed record k (from 1); record points at the record buffer of
// the file: record_length bytes, zero-filled after a short read, valid
// until the next read. A read error is tried once more before it fails;
// the records that could not be read then run up to failed_records_end,
// the end of their block (the file may end before it).
Status read_record(int file_number, long long record_number, const unsigned char *&record);
long long failed_records_end(int file_number);

bool at_end(int file_number);
// For a record file: the length as last seen by a read from the disk.
long long file_length(int file_number);

// In MODE_APPEND_SHARED a text is gathered and written at the close, in
// front of a SAUCE record when the file ends with one; an end-of-file mark
// in the last 128 bytes of the content, as they stand then, is written
// over.
Status write_text(int file_number, const std::string &text);
Status write_line(int file_number, const std::string &text);

// Binary access by 1-based byte position.
Status read_bytes(int file_number, long long position, std::string &buffer);
Status write_bytes(int file_number, long long position, const std::string &buffer);

// Probe: whether the file opens in that mode (it is closed again at once).
Status probe_file(const std::string &name, OpenMode mode);

// Deletes exactly the named file (no wildcards); a missing or read-only
// file is a failure.
Status delete_file(const std::string &name);

// Whether two names reach the same existing file.
bool same_file(const std::string &a, const std::string &b);

// ---------------------------------------------------------------------------
// What the command interpreter and the screen writers build on.

// Joins the text of `second` to the text of `first` in place, as the DOS
// copy "COPY first + second first" does in text mode, keeping a SAUCE
// record of `first` at its end. If it cannot be completed, `first` is
// put back as it was.
Status join_files(const std::string &first, const std::string &second);

// Puts a copy of `source` in place of `destination` in one step: the bytes
// go to a temporary file beside the destination, which replaces it only
// when the copy is whole; the replaced file's owner, group and mode carry
// over. A destination that is the source itself stays as it is; one that
// is read-only, a link or not a regular file is not replaced.
Status replace_by_copy(const std::string &source, const std::string &destination);

// A source held open for replace_by_copy: opening it is the probe of
// whether it can be read (through a link if it is one; never a device).
class CopySource
{
public:
    CopySource() = default;
    CopySource(const CopySource &) = delete;
    CopySource &operator=(const CopySource &) = delete;
    ~CopySource();

    Status open(const std::string &name);

private:
    friend Status replace_by_copy(const CopySource &source, const std::string &destination);
    std::string name_;
    PlatHandle handle_ = NO_HANDLE;
    PlatStat st_;
};

// The same from a source held open; one that did not open fails.
Status replace_by_copy(const CopySource &source, const std::string &destination);

// Removes the temporary files of this suite's pattern (~<process>_<n>.$$$)
// that processes no longer running left in a directory.
void sweep_stale_temporaries(const std::string &directory);

// An advisory lock on a directory, held while a program writes screens
// there, so that runs of the suite writing the same screens take turns.
class DirectoryLock
{
public:
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;
    ~DirectoryLock() { release(); }

    // Takes the lock on the directory that holds the named file, waiting
    // for another run that holds it.
    Status take(const std::string &name_in_directory);
    void release();

private:
    PlatHandle handle_ = NO_HANDLE;
};

// ---------------------------------------------------------------------------
// Dry runs: nothing is created, written, cut, renamed or deleted, and each
// change that would have been made is noted instead.

void set_dry_run(bool dry);

struct DryRunChange {
    std::string name;   // the DOS name as the program wrote it
    std::string action; // "1459 bytes appended", "replaced by ", "removed", ...
    std::string source; // after "replaced by " and "created from ": the source's DOS name
};
std::vector<DryRunChange> dry_run_changes();
