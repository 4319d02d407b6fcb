#pragma once

// Replacing a screen by a copy of another: the bytes go to a temporary
// file beside the destination (temp_files.h), which takes its place only
// when the copy is whole; the suite's stale temporary files are swept
// away. What belongs here: copies, chunk by chunk between two open files
// too, and the sweep; a later kind of replacement goes here too.

#include "errors.h"
#include "host_files.h"
#include "platform.h"

#include <memory>
#include <string>

class PreparedCopy;

// The most a copy asks of the platform at once (a stop signal is looked
// at between two such asks).
const size_t COPY_CHUNK = 1 << 20;
// Copies up to count bytes at offset, to the same offset: inside the
// kernel where the platform can for these two files, else through a
// buffer; copied is 0 at the source's end.
Status copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count, size_t &copied);
// The first `length` bytes of one open file into another, chunk by chunk
// (ERR_CHANGED when the file ends before).
Status copy_front(PlatHandle from, PlatHandle to, long long length);

// A source held open for a copy: opening it is the probe of whether it
// can be read (through a link if it is one; never a device).
class CopySource
{
public:
    CopySource();
    CopySource(const CopySource &) = delete;
    CopySource &operator=(const CopySource &) = delete;
    ~CopySource();

    Status open(const std::string &name);
    // The same for `name`, the last component of the DOS name `dos_name`,
    // in its directory found already.
    Status open(FoundDirectory &dir, const std::string &name, const std::string &dos_name);
    // Whether the last open opened it.
    bool is_open() const;
    // Whether this source and another, both open, hold the same bytes (one
    // that cannot be read holds none that are the same).
    bool same_bytes_as(const CopySource &other) const;

private:
    friend class PreparedCopy;
    struct Held; // the open file and what the host knew of it then
    std::string name_;
    std::unique_ptr<Held> held_;
};

// Makes the bytes of one destination's prepared copies durable before any
// of them is put in place, so that no screen put in place is ever found
// without its bytes after a power cut: one flush of the file system that
// holds them where they are more than one file (the copies of a set lie in
// one directory) and that is one call of the host's, else each file
// flushed by itself.
Status flush_prepared_copies(PreparedCopy *const copies[], size_t count);

// Notes a directory (a DOS name) whose entries the run changed, by copies
// put in place or screens removed, for flush_changed_directories.
void note_changed_directory(const std::string &directory);
// Flushes each directory noted since the last call, so that what was put
// in place or removed there outlasts a power cut; on a failure,
// `directory` names the first that could not be flushed.
Status flush_changed_directories(std::string &directory);

// A copy made whole beside its destination first and put in place later,
// so that the flavours of one screen set can all be copied before any of
// them takes its place: the bytes go to a temporary file beside the
// destination, which replaces it only when the copy is whole; the
// replaced file's owner, group and mode carry over. A destination that is
// the source itself stays as it is; one that is read-only, a link or not
// a regular file is not replaced. Until then the copy is in a temporary file that
// this run holds (or in a file without a name), which nobody sees as a
// screen; a copy that is not put in place is removed again.
class PreparedCopy
{
public:
    PreparedCopy();
    PreparedCopy(const PreparedCopy &) = delete;
    PreparedCopy &operator=(const PreparedCopy &) = delete;
    ~PreparedCopy();

    // Copies the source (one that did not open fails) for `name`, the last
    // component of the DOS name `destination`, in its directory found
    // already; a stop signal ends the copy (ERR_STOPPED). Nothing that a
    // reader of the screens sees changes.
    Status prepare(const CopySource &source, FoundDirectory &dir, const std::string &name,
                   const std::string &destination);
    // Puts the prepared copy in place of the destination in one step: a
    // rename, or the name given to a file without one.
    Status put_in_place();
    // Removes a prepared copy that is not to be put in place.
    void discard();

private:
    friend Status flush_prepared_copies(PreparedCopy *const copies[], size_t count);
    struct Ready; // the temporary file and what it goes in place of
    std::unique_ptr<Ready> ready_;
};

// A file written anew beside itself and put in its place in one step (a
// program's record of its runs), in bounded memory however long it is: a
// temporary file beside it, held by this run, takes the bytes as they
// come, and once they are all written it is flushed to the disk, renamed
// over the file, and the directory flushed, so that after a power cut the
// name holds the old bytes or the whole new ones. A file that is
// read-only, a link or not a regular file is not replaced. A dry run
// gathers the bytes for its list instead.
class ReplacementFile
{
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;
    ~ReplacementFile(); // an unfinished file is removed

    Status begin(const std::string &destination);
    void write(const std::string &bytes); // a failure is kept for finish
    Status finish();

private:
    Status flush_buffer();

    std::string destination_;
    HostFile to_, temp_;
    PlatStat to_st_, made_;
    PlatHandle tmp_ = NO_HANDLE;
    long long written_ = 0;
    std::string buffer_;
    Status failed_;
    bool begun_ = false;
};

// Removes the temporary files of this suite's pattern (~<process>_<n>.$$$)
// in a directory that no run holds any more: their runs have ended, in
// whatever process namespace or on whatever machine they ran. It runs
// while the directory's lock is held, once a run for each directory.
void sweep_stale_temporaries(const std::string &directory);
// The same in the directory of a file (a record beside its configuration),
// under the same rules, while the run holds the lock of its whole run.
void sweep_stale_temporaries_beside(const std::string &file);
