#pragma once

// A DOS name's file on the host, as every room of the file layer looks it
// up: spelt as written or found regardless of case, whether a
// failure means that it is missing, an open file read whole, whether two
// names reach one file or two files hold the same bytes, and the names in
// a directory. What belongs here: lookups and reads that the
// rooms above (dry_run, end_writes, files, replacement) share; nothing that
// changes a file.

#include "dos_names.h"
#include "errors.h"
#include "platform.h"

#include <cstddef>
#include <string>
#include <vector>

// How much of a file is read at once: the window of line reading, the
// search for an end-of-file mark, a buffered copy.
const size_t READ_BLOCK = 1 << 16;

// A DOS name made canonical, and the device it stands for.
DosDevice device_named(const std::string &name, DosName &dn);

// The file of a name on disk, found by any spelling, and what the host
// knows of that name (st.exists is false when it names nothing yet);
// devices fail.
Status disk_file(const std::string &name, HostFile &file, PlatStat &st);
Status disk_file(const std::string &name, HostFile &file);

// The directory of a DOS file name, found once for the files beside it
// that one step opens one after another (a screen's flavours, a pick's
// sources): each of them, named by its last component, is what the
// lookup of its whole name gives, without a lookup each.
struct FoundDirectory {
    Status found; // the directory's lookup: a failure is every file's
    DosName name; // the name it was found by, its last part the file's
    std::string host_dir;
    PlatDir dir;
};

// Finds the directory of a DOS file name as disk_file and open_to_read
// find it.
void find_file_directory(const std::string &name, FoundDirectory &d);
// disk_file of the file of the last component `name` in a found directory.
Status disk_file(FoundDirectory &d, const std::string &name, HostFile &file, PlatStat &st);

// Whether a failure says that the file or a directory on its way is not
// there.
bool is_missing(Status s);

// The bytes of an open file: the size it had when last looked at, and
// what it grew by meanwhile.
Status read_whole(PlatHandle h, long long size, std::string &bytes);

// The 64-bit FNV-1a hash of an open file's bytes from `from` up to `to`
// (ERR_CHANGED where the file ends before `to`).
Status hash_range(PlatHandle h, long long from, long long to, unsigned long long &sum);

// Whether two names reach the same existing entry (a link is the same only
// as itself).
bool same_file(const std::string &a, const std::string &b);

// Opens a file for reading by its name as written, else found regardless
// of case; a link is followed by the platform's rule for reading, and a
// device fails.
Status open_to_read(const std::string &name, PlatHandle &handle, PlatStat &st);
// The same for the last component `name` in a found directory.
Status open_to_read(FoundDirectory &d, const std::string &name, PlatHandle &handle, PlatStat &st);

// Whether an existing entry may take a screen's bytes: a regular file
// that is no link, nor a hard link the owner rule refuses (else
// ERR_NOT_REGULAR), and not read-only (else ERR_READ_ONLY).
Status writable_regular(const PlatStat &st);

// Whether two open files hold the same bytes: their sizes (as st says)
// first, then block by block.
Status same_bytes(PlatHandle a, const PlatStat &sa, PlatHandle b, const PlatStat &sb, bool &same);

// A directory named by a DOS name, found as a file's directory is found
// (regardless of case, links by the platform's rule) and held open, with
// its host path.
Status find_dos_directory(const std::string &dos_dir, std::string &host_dir, PlatDir &dir);
// The names in a directory held open.
Status list_directory(PlatDir dir, std::vector<std::string> &names);
