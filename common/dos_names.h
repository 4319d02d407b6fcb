#pragma once

// DOS names on the host, in three separate small steps: a name is made
// canonical (its drive, whether it starts at a root, its components),
// checked against the device names, and then mapped onto the host's
// directory tree.

#include "errors.h"

#include <string>
#include <unordered_map>
#include <vector>

enum DosRoot {
    ROOT_NONE,          // relative to the working directory
    ROOT_CURRENT_DRIVE, // "\X": the root of the current drive
    ROOT_HOST,          // "/X": the host's own root
    ROOT_DRIVE,         // "C:\X" or "C:X": the directory of drive C
};

struct DosName {
    DosRoot root = ROOT_NONE;
    char drive = 0;                 // 'A' to 'Z' with ROOT_DRIVE
    std::vector<std::string> parts; // components, none empty
};

enum DosDevice {
    DEVICE_NONE,
    DEVICE_NUL,      // the null device
    DEVICE_CON,      // the console
    DEVICE_RESERVED, // AUX, PRN, COM1-9, LPT1-9: never opened as files
};

// Step one: "\" and "/" both separate, doubled separators fall away.
DosName canonical_dos_name(const std::string &name);

// Step two: device names count in any directory and with any extension.
DosDevice dos_device_of(const DosName &name);

// Step three, with what it needs to remember: the drive map (DOS_DRIVE_X
// variables, read once), the root of the current drive, and the listings
// of the directories in which a name had to be looked for regardless of
// case. A directory is listed at most once until it changes: its change
// stamp is compared before a listing is used again, and the program's own
// creates and removes are written into the listing as they happen. A
// listing holds only the names with small letters.
class DosNames
{
public:
    DosNames();

    // The host path of a name spelt exactly as written, whether or not it
    // exists; a drive without a directory fails as unmapped.
    Status exact_path(const DosName &name, std::string &host_path) const;

    // The host path of a name, each component found regardless of case
    // when its exact spelling does not exist (the exact spelling wins;
    // among other spellings the first in byte order); a last component
    // that does not exist keeps its spelling. A missing directory on the
    // way is a missing path. exact_missing: the caller has just found the
    // name as written missing.
    Status find_path(const DosName &name, std::string &host_path, bool exact_missing = false);

    // The host path of the directory that holds a name's last component,
    // found as find_path finds it. Directories found are kept by the
    // spelling they were asked for, since the programs open many files in
    // the same few directories.
    Status find_directory(const DosName &name, std::string &host_dir);

    // Forgets the directories found: one of them went away or changed its
    // spelling, as an open in it that failed shows.
    void forget_directories();

    // The program created, or removed, the entry at host_path.
    void note_created(const std::string &host_path);
    void note_removed(const std::string &host_path);
    // The program renamed an entry (a temporary file without letters) over
    // another, which existed before or not.
    void note_renamed(const std::string &from, const std::string &to, bool replaced);

private:
    // The spellings of one name in capitals: the first in byte order, and
    // how many there are.
    struct Spellings {
        std::string first;
        int count = 0;
    };
    struct Listing {
        long long stamp = 0;
        unsigned long long file = 0;
        std::unordered_map<std::string, Spellings> by_capitals;
    };

    Status base_of(const DosName &name, std::string &base) const;
    std::string find_component(const std::string &dir, const std::string &part,
                               bool exact_missing = false);
    Listing *current_listing(const std::string &dir);

    std::string drive_dirs_[26];
    std::string current_root_;
    std::unordered_map<std::string, Listing> listings_;
    std::unordered_map<std::string, std::string> directories_; // asked for -> host path
};

// The one DosNames of the running program, made at its first use (after
// the program has settled its working directory).
DosNames &dos_names();

// The host path at which an open looks for a name: each directory and the
// name found regardless of case where they exist, else spelt as written;
// "" when the name's drive is not mapped. For messages about a file that
// was not found.
std::string host_path_looked_for(const std::string &name);
