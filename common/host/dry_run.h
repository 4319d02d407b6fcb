#pragma once

// Dry runs: nothing is created, written, cut, renamed or deleted. Each
// change the run would have made goes onto a view of the files it touched
// instead, which the run's later steps see as they would see the disk,
// and which ends as the list of changes. The rooms that change files
// (end_writes, files, replacement, directory_lock) ask the program's one
// DryRun, dry_run(), before a change and hand it the change there. What
// belongs here: the view of the files and the list it makes; how a change
// is planned stays in the room that makes it.

#include "dos_names.h"
#include "errors.h"
#include "platform.h"

#include <map>
#include <string>
#include <vector>

// One file in the list of a dry run.
struct DryRunChange {
    std::string name;   // the DOS name as the program wrote it
    std::string action; // "1459 bytes appended", "replaced by ", "removed", ...
    std::string source; // after "replaced by " and "created from ": the source's DOS name
};

class DryRun
{
public:
    bool active() const { return active_; }
    void set_active(bool active) { active_ = active; }

    // A file about to be written: failing as opening it for writing
    // (create) would, it joins the view the first time.
    Status open_for_write(const HostFile &file, const std::string &dos_name, PlatCreate create);

    // A file of the view (by its host path) as the run has left it: its
    // size, and its bytes by position. Only what the run wrote is held;
    // the rest is read from the disk when it is asked for (the file found
    // again by its DOS name), so that a view of a large screen holds no
    // more than a run writes into it.
    long long size(const std::string &host) const;
    Status read_at(const std::string &host, long long offset, void *bytes, size_t count,
                   size_t &got) const;
    // The bytes from `cut` on are replaced by `bytes`.
    void put_end(const std::string &host, long long cut, const std::string &bytes);
    // The bytes [offset, offset + length) are cut out, those after them
    // moving back (a card taken out of a screen).
    Status cut_out(const std::string &host, long long offset, long long length);

    // What plat_stat_at says of the file as the run has left it: in a dry
    // run, a file it removed is missing and one it made is there (st then
    // tells nothing).
    Status lstat(const HostFile &file, PlatStat &st) const;

    // The file is removed; it must exist as the run has left it.
    Status remove(const HostFile &file, const std::string &dos_name);
    // The file is replaced by a copy of source (a DOS name); on_disk: the
    // file exists on the disk.
    Status replace(const HostFile &file, const std::string &dos_name, const std::string &source,
                   bool on_disk);

    // The file is written anew with these bytes, as a whole.
    Status rewrite(const HostFile &file, const std::string &dos_name, const std::string &bytes);

    // Every file that would have changed, in the order the run first
    // touched them.
    std::vector<DryRunChange> changes() const;

private:
    // A file as the run has left it: the first disk_kept bytes of the
    // file on the disk, then what the run wrote after them.
    struct DryFile {
        std::string dos_name;
        bool existed = false, exists = false, rewritten = false;
        long long old_size = 0;
        long long disk_kept = 0;
        long long cut_out = 0; // bytes cut out of the middle
        std::string written;
        std::string replaced_by;
    };

    Status view_of(const HostFile &file, const std::string &dos_name, PlatCreate create,
                   DryFile *&df);

    bool active_ = false;
    std::map<std::string, DryFile> files_;
    std::vector<std::string> order_; // host paths, first touched first
};

// The dry run of the running program (inactive unless it was asked for).
DryRun &dry_run();
