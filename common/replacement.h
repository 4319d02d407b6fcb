#pragma once

// Replacing a screen by a copy of another: the bytes go to a temporary
// file beside the destination, which takes its place only when the copy
// is whole; the suite's stale temporary files are swept away. What
// belongs here: copies, temporary files and their names, and the sweep;
// a later kind of replacement goes here too.

#include "errors.h"
#include "host_files.h"

#include <memory>
#include <string>

class PreparedCopy;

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
    struct Ready; // the temporary file and what it goes in place of
    std::unique_ptr<Ready> ready_;
};

// Puts `bytes` in place of a small file (a program's record of its runs)
// in one step, as a prepared copy is put in place: a temporary file beside it, held
// by this run, takes them and is renamed over it once they are all
// written. A file that is read-only, a link or not a regular file is not
// replaced.
Status replace_small_file(const std::string &destination, const std::string &bytes);

// Removes the temporary files of this suite's pattern (~<process>_<n>.$$$)
// in a directory that no run holds any more: their runs have ended, in
// whatever process namespace or on whatever machine they ran. It runs
// while the directory's lock is held, once a run for each directory.
void sweep_stale_temporaries(const std::string &directory);
