#pragma once

// DOS names on the host, in three separate small steps: a name is made
// canonical (its drive, whether it starts at a root, its components),
// checked against the device names, and then mapped onto the host's
// directory tree.

#include "errors.h"
#include "platform.h"

#include <set>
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

// A name's file on the host as the platform's file calls reach it: the
// directory that holds it, held open by the program's DosNames until it
// forgets its directories, and its name there; path is the host path they
// make, by which the rooms of the file layer know the file.
struct HostFile {
    std::string path;
    PlatDir dir;
    std::string name;
};

// The spellings with small letters of the names in a directory, by their
// spelling in capitals.
using SpellingsByCapitals = std::unordered_map<std::string, std::set<std::string>>;

// Step three, with what it needs to remember: the drive map (DOS_DRIVE_X
// variables, read once), the root of the current drive, the directories
// found (held open, each walked to once from the root or the working
// directory), and the listings of the directories in which a name had to
// be looked for regardless of case. A name of few letters is looked for
// by asking for each of its spellings, as long as the run has not asked
// too often; others are looked up in a listing. A listing is kept exact:
// a directory whose change stamp has settled is listed again whenever the
// stamp moves, one whose stamp has not settled at every use; a directory
// listed again, or one asked in until asking cost more, is watched where
// the platform can (never the working directory), the changes it tells
// taken in before each use (elsewhere its stamp is still compared, the
// program's own changes included). The
// program's own creates and removes are written into the listing as they
// happen. A listing holds only the names with small letters.
class DosNames
{
public:
    DosNames();
    ~DosNames();
    DosNames(const DosNames &) = delete;
    DosNames &operator=(const DosNames &) = delete;

    // The file of a name spelt as written in its directory (found as
    // find_directory finds it), whether or not it exists; a drive without
    // a directory fails as unmapped.
    Status written_file(const DosName &name, HostFile &file);

    // written_file of a DOS name not yet made canonical, with the device
    // it names (a device finds no file). The directory of the last name
    // asked for is kept by its spelling, so that the files of one
    // directory (the screens of a run) are found by their names alone.
    Status written_path(const std::string &name, HostFile &file, DosDevice &device);

    // The host path of a name spelt exactly as written, made without
    // looking at the tree (for messages); a drive without a directory
    // fails as unmapped.
    Status exact_path(const DosName &name, std::string &host_path) const;

    // The file of a name, each component found regardless of case when
    // its exact spelling does not exist (the exact spelling wins; among
    // other spellings the first in byte order); a last component that
    // does not exist keeps its spelling. A missing directory on the way is
    // a missing path. exact_missing: the caller has just found the name as
    // written missing in that directory.
    Status find_file(const DosName &name, HostFile &file, bool exact_missing = false);

    // The last component of a file that written_path gave, found in its
    // directory as find_file finds it there, without the walk to the
    // directory again. exact_missing as for find_file.
    void find_in_directory(HostFile &file, bool exact_missing);

    // The directory that holds a name's last component, found as
    // find_file finds it, with its host path. Directories found are kept
    // by the spelling they were asked for, since the programs open many
    // files in the same few directories.
    Status find_directory(const DosName &name, std::string &host_dir, PlatDir &dir);

    // After an open in the file's directory found the file missing:
    // whether that directory has gone from the tree. If so, the
    // directories found are forgotten, and the file's is no longer to be
    // used.
    bool directory_went_away(const HostFile &file);
    // Forgets the directories found and the listings: the tree may have
    // changed under them (or the program moved to another working
    // directory).
    void forget_directories();
    // When more than `most` directories found are held open, lets go of
    // all but the half last used and those whose listings are kept, so
    // that a run through many directories has few files open. Only between
    // two steps of a run that hold no directory found.
    void hold_at_most(size_t most);

    // The program created, or removed, the entry at host_path.
    void note_created(const std::string &host_path);
    void note_removed(const std::string &host_path);
    // The program renamed an entry (a temporary file without letters) over
    // another, which existed before or not.
    void note_renamed(const std::string &from, const std::string &to);

private:
    struct Listing {
        bool current = false;
        int watch = -1;     // the directory's watch; -1: its stamp is compared instead
        bool tried = false; // whether a watch was asked for since the watch was lost
        long long stamp = 0;
        unsigned long long file = 0;
        bool made = false; // whether the directory was listed before
        SpellingsByCapitals by_capitals;
    };

    Status base_of(const DosName &name, std::string &base) const;
    Status held_directory(const std::string &path, PlatDir parent, const std::string &name,
                          PlatDir &dir);
    std::string find_component(const std::string &dir_path, PlatDir dir, const std::string &part,
                               bool exact_missing = false);
    long &asks_left_in(const std::string &dir_path, PlatDir dir);
    std::string asked_spelling(PlatDir dir, const std::string &part, const std::string &capitals,
                               long &asks_left);
    Listing *current_listing(const std::string &dir_path, PlatDir dir, bool asked_out);
    void watch_directory(Listing &listing, PlatDir dir);
    void take_name_changes();

    std::string drive_dirs_[26];
    std::string current_root_;
    std::unordered_map<std::string, Listing> listings_;        // by host path
    std::unordered_map<std::string, std::string> directories_; // asked for -> host path
    struct Held {
        PlatDir dir;
        unsigned long long used; // its last use, counted in uses_
    };
    std::unordered_map<std::string, Held> held_; // host path -> held open
    unsigned long long uses_ = 0;
    // The last directory written_path found: its spelling in the DOS name
    // (up to the last separator) and its host path, "" when none is kept.
    std::string kept_spelling_, kept_host_dir_;
    PlatHandle watcher_ = NO_HANDLE;
    bool watcher_tried_ = false;
    std::unordered_map<std::string, long> asks_left_; // by host path; see find_component
    long fixed_asks_ = -1;
};

// The one DosNames of the running program, made at its first use (after
// the program has settled its working directory).
DosNames &dos_names();

// Reads the drive map (DOS_DRIVE_X) now, a relative directory taken from
// the working directory as it is now: a program calls it before -C
// changes the directory. Without it the map is read at the first use.
void anchor_drive_map();
// Whether DOS_DRIVE_X maps the drive to a directory that is not there
// (missing, or no directory); mapped is then that directory.
bool missing_drive_directory(char letter, std::string &mapped);

// The host path at which an open looks for a name: each directory and the
// name found regardless of case where they exist, else spelt as written;
// "" when the name's drive is not mapped. For messages about a file that
// was not found.
std::string host_path_looked_for(const std::string &name);
