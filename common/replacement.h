#pragma once

// Replacing a screen by a copy of another: the bytes go to a temporary
// file beside the destination, which takes its place only when the copy
// is whole; the suite's stale temporary files are swept away. What
// belongs here: copies, temporary files and their names, and the sweep;
// a later kind of replacement goes here too.

#include "errors.h"

#include <memory>
#include <string>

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
    CopySource();
    CopySource(const CopySource &) = delete;
    CopySource &operator=(const CopySource &) = delete;
    ~CopySource();

    Status open(const std::string &name);

private:
    friend Status replace_by_copy(const CopySource &source, const std::string &destination);
    struct Held; // the open file and what the host knew of it then
    std::string name_;
    std::unique_ptr<Held> held_;
};

// The same from a source held open; one that did not open fails.
Status replace_by_copy(const CopySource &source, const std::string &destination);

// Puts `bytes` in place of a small file (a program's record of its runs)
// in one step, as replace_by_copy does: a temporary file beside it takes
// them and is renamed over it once they are all written. A file that is
// read-only, a link or not a regular file is not replaced.
Status replace_small_file(const std::string &destination, const std::string &bytes);

// Removes the temporary files of this suite's pattern (~<process>_<n>.$$$)
// that processes no longer running left in a directory.
void sweep_stale_temporaries(const std::string &directory);
