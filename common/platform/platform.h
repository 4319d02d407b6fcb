#pragma once

// Every call into the operating system that the door layer makes goes
// through these routines; the platform_posix_*.cpp files and the
// platform_win32_*.cpp files each provide all of them, and nothing else in
// the suite knows which one it runs on. Paths here are host paths; a
// directory given as "" is the working directory; the file calls take a
// directory held open and a name in it. Failures come back as DOS error
// numbers. What belongs here: mechanism only, one call a system service;
// a rule of the suite built on top of these (how long to wait, what to try
// next) belongs in the layer above.

#include "errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file or directory of the host.
using PlatHandle = std::intptr_t;
const PlatHandle NO_HANDLE = -1;

// What the host knows of a file.
struct PlatStat {
    bool exists = false;
    bool is_dir = false;
    bool is_regular = false;
    bool is_link = false;      // the name itself is a symbolic link (on Windows also a junction or
                               // mount point; no other reparse point)
    bool read_only = false;    // no write permission bit at all, or the read-only attribute
    bool foreign_link = false; // a file of more than one name (a hard link) that the owner rule
                               // below does not let this run write or replace
    long long size = 0;
    unsigned long long volume = 0, file = 0; // the file's identity on the host
    long long change_stamp = 0;              // changes whenever the entry's contents change
    unsigned owner = 0, group = 0, mode = 0; // who may use it, where the host has such things
                                             // (on Windows, mode holds the file attributes)
};

// ---------------------------------------------------------------------------
// Process and environment.

void plat_start(); // locale, signals that would end a write
// The command line in UTF-8 (Windows hands it over in UTF-16); the new
// argv stays valid for the whole run.
void plat_utf8_arguments(int &argc, char **&argv);
bool plat_getenv(const char *name, std::string &value);
std::string plat_cwd();
Status plat_chdir(const std::string &path);
int plat_pid();
[[noreturn]] void plat_exit(int code);

// SIGINT, SIGTERM and SIGHUP (a console break on Windows) only note that
// the run should stop; plat_stop_signal tells which one came, 0 for none.
void plat_catch_stop_signals();
int plat_stop_signal();

// ---------------------------------------------------------------------------
// Console.

// Writes every byte; false when the output did not take them all (the door
// programs ignore a console that fails, the previewer reports it).
bool plat_write_stdout(const char *bytes, size_t count);
void plat_write_stderr(const char *bytes, size_t count);
bool plat_stdout_is_terminal();
bool plat_stdin_is_terminal();
// The terminal's width in columns; 0 when stdout is no terminal or the
// width is unknown.
int plat_terminal_columns();
// Reads one byte of stdin: 1, 0 at its end, -1 on an error.
int plat_read_stdin(char &byte);
// Reads up to count bytes of stdin as they come (a file or a pipe, byte
// for byte): how many, 0 at its end, -1 on an error.
long long plat_read_stdin_bytes(char *bytes, size_t count);
// Whether the terminal on stdout carries colour and cursor sequences.
bool plat_terminal_escapes();
// Whether stdout is the journal's stream: JOURNAL_STREAM names the device
// and inode ("DEV:INODE") of the file stdout is.
bool plat_stdout_is_journal();
// The character set of the terminal: "UTF-8", a PC code page such as
// "IBM437", or anything else.
std::string plat_codeset();

// ---------------------------------------------------------------------------
// Clock and entropy.

void plat_today(int &year, int &month, int &day);
double plat_seconds_since_midnight();
long long plat_monotonic_ns();
// A monotonic clock that moves in steps of plat_coarse_step_ns() (as the
// system last stepped it), cheaper to read than plat_monotonic_ns: a span
// measured on it falls short of the same span on plat_monotonic_ns by less
// than one step.
long long plat_coarse_monotonic_ns();
long long plat_coarse_step_ns();
void plat_sleep_ms(int ms);
void plat_entropy(void *bytes, size_t count);

// ---------------------------------------------------------------------------
// Host paths.

// The host's root directory, where a DOS name that starts with "/" begins.
std::string plat_host_root();
// The root of the drive the working directory is on, where "\" begins when
// no mapped drive holds the working directory.
std::string plat_default_root();
// The host's own directory for DOS drive letter (A to Z), "" when the host
// has no such drive.
std::string plat_native_drive(char letter);
std::string plat_join(const std::string &dir, const std::string &name);
// The directory part of a host path ("" for a bare name).
std::string plat_dir_of(const std::string &path);
// Its length: the directory part is always the path's first bytes.
size_t plat_dir_length(const std::string &path);
// Whether path is dir or lies below it.
bool plat_path_inside(const std::string &path, const std::string &dir);
std::string plat_real_path(const std::string &path); // "" when it fails
// A path relative to the working directory made absolute, without looking
// at the file system; an absolute path as it is.
std::string plat_absolute_path(const std::string &path);
// Whether names differ only in case name the same file anyway.
bool plat_names_fold_case();

// ---------------------------------------------------------------------------
// Directories held open. The file calls take a directory held open and a
// name in it (one component), so that a name on the way that changes
// between two calls cannot take the later one elsewhere.
//
// A directory is found from the host's root (or the working directory),
// one component at a time. A symbolic link on the way, and one that is the
// last component of a file opened for reading, is followed only where its
// owner could have reached the target himself: when the link belongs to
// root, to the account this process runs as, or to the target's owner;
// else, for reading only, when anyone may read the target (a directory:
// read and search it). Below a directory reached that last way only what
// anyone may read is opened (else ERR_ACCESS_DENIED), and nothing is
// written or removed (ERR_NOT_REGULAR: the link is refused for writing).
// Any other link, or a way of more than 40 links, is refused with
// ERR_NOT_REGULAR, as a file that cannot be read or written. A regular
// file of more than one name (a hard link, which anyone who may add names
// to a directory can make to any file of its file system where the kernel
// does not protect hard links) is judged as a link is, the owner of the
// directory it is found in standing for the link's owner: it is written,
// cut or replaced only where that directory is this process's account's
// or the file belongs to the directory's owner, and read only where that
// holds or anyone may read it (else ERR_NOT_REGULAR). Windows, which holds
// directories by their paths, looks at each component of a path when it
// holds a directory: a link there (a symbolic link, junction or mount
// point) is judged by the same rule, its owner's account against the
// system's, the administrators', this process's and the target's owner's,
// anyone's rights being those of Everyone and the Users; a link at the
// last component of a file written is refused as on POSIX.

// A directory of the host held open; what it holds is the platform's.
struct PlatDir {
    std::intptr_t handle = -2; // -2: the working directory, PLAT_HERE
    bool reading_only = false; // reached through a link that only anyone's read rights let pass
};
// The working directory, whichever it is at the time of a call.
const PlatDir PLAT_HERE = PlatDir();

// The directory at a host path ("" is the working directory); a component
// that is missing or no directory fails with ERR_NOT_FOUND or
// ERR_PATH_NOT_FOUND.
Status plat_open_dir(const std::string &path, PlatDir &dir);
// The directory `name` in a directory held open.
Status plat_open_dir_at(PlatDir parent, const std::string &name, PlatDir &dir);
void plat_close_dir(PlatDir dir);

// ---------------------------------------------------------------------------
// Names in a directory held open.

Status plat_stat_at(PlatDir dir, const std::string &name, PlatStat &st); // the entry itself
Status plat_stat_dir(PlatDir dir, PlatStat &st);                         // the directory
// Hands each name of the directory but "." and ".." to take, in the
// directory's order, without keeping them; false when it cannot be read.
bool plat_list_dir(PlatDir dir, void (*take)(const char *name, void *context), void *context);
// Whether a change stamp is older, by the host's clock, than the coarsest
// tick a file system's clock keeps (two seconds): any change made after it
// was read carries another stamp.
bool plat_stamp_settled(long long change_stamp);
Status plat_unlink_at(PlatDir dir, const std::string &name); // never a directory
// Renames an entry within the directory, replacing `to`.
Status plat_rename_at(PlatDir dir, const std::string &from, const std::string &to);

// Watches on directories' names: from the moment a directory is watched,
// every name that anyone creates, moves in, removes or moves out of it is
// told, in order. A watcher holds the watches of one table of listings.
Status plat_open_watcher(PlatHandle &watcher);
// A watch on the directory, told apart by its number; false where the
// host cannot watch it so that every other writer's change is seen (no
// such facility, or a file system shared with other machines).
bool plat_watch_dir(PlatHandle watcher, PlatDir dir, int &watch);
// About how many entries of the directory a listing reads in the time one
// ask for a missing name in it takes: more where the file system keeps no
// note of names it found missing (tmpfs looks each one up anew).
int plat_entries_an_ask_costs(PlatDir dir);

// What happened to a watched directory's names.
enum PlatNameChange {
    NAME_ADDED,
    NAME_REMOVED,
    WATCH_LOST, // what is known of its names no longer holds: the directory
                // went away, or changes came faster than they were taken
                // (then watch is -1: every watch)
};
struct PlatNameEvent {
    int watch;
    PlatNameChange change;
    std::string name;
};
// The changes told since the last call, oldest first, taken in one read
// that does not wait.
void plat_name_changes(PlatHandle watcher, std::vector<PlatNameEvent> &events);
void plat_close_watcher(PlatHandle watcher);

// ---------------------------------------------------------------------------
// Open files. Only regular files are ever opened: a directory, a pipe or a
// device fails, and is never opened for writing, not even for a check.

// Opens for reading, a link followed by the rule above.
Status plat_open_read_at(PlatDir dir, const std::string &name, PlatHandle &handle, PlatStat &st);

enum PlatCreate {
    PLAT_EXISTING,       // the file must exist
    PLAT_CREATE_MISSING, // created empty when it does not exist
    PLAT_CREATE_NEW,     // created; fails when any entry of that name exists
};

// Opens for reading and writing, shared with other programs. A symbolic
// link (or junction) at the last component is refused, as is a file that
// is read-only. A file it creates gets the permission bits the umask
// allows and, where the process may, the owner of its directory.
Status plat_open_write_at(PlatDir dir, const std::string &name, PlatCreate create,
                          PlatHandle &handle, PlatStat &st, bool &created);

// What a dry run asks of the permissions, opening nothing for writing:
// whether this process may write an existing regular file, and whether it
// may create a file in a directory.
Status plat_may_write_at(PlatDir dir, const std::string &name);
Status plat_may_create_in(PlatDir dir);

Status plat_fstat(PlatHandle handle, PlatStat &st);
// Reads count bytes at offset, or as many as there are up to the file's
// end; got tells how many came, fewer only at the end.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got);
// One read at an offset, which may give fewer bytes than asked before the
// end: a regular file's read gives fewer only at its end.
Status plat_read_once(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got);
// Writes all bytes at offset, or fails.
Status plat_write_at(PlatHandle handle, long long offset, const void *bytes, size_t count);
// Writes all bytes at the file's end as it is at that moment, whatever
// other writers added before. A handle that has appended writes only at
// the end from then on.
Status plat_append(PlatHandle handle, const void *bytes, size_t count);
Status plat_truncate(PlatHandle handle, long long length);
// Copies up to count bytes from one file to another at the same offset
// inside the kernel; copied is 0 at the source's end. in_kernel is false,
// with nothing copied, where the system cannot copy between these two
// files itself (the caller copies through a buffer then).
Status plat_copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count,
                       size_t &copied, bool &in_kernel);
// A new file without a name in a directory (gone again unless it is given
// one), with the permission bits and owner plat_open_write_at gives; fails
// with ERR_UNSUPPORTED where the host has no such files. Opened appending,
// it writes only at its end from the start, as after a plat_append.
Status plat_open_unnamed(PlatDir dir, PlatHandle &handle, bool appending = false);
// Gives a file without a name the name `name` in the directory, where no
// entry has it yet.
Status plat_name_unnamed(PlatHandle handle, PlatDir dir, const std::string &name);

// A temporary file is held by the run that made it from its creation until
// it is renamed or removed, so that any other run (in another PID
// namespace, on another machine that shares the tree) can tell it from one
// that a run which has ended left behind. Holds a file this run has just
// created: an exclusive flock on POSIX; on Windows the open handle itself.
void plat_hold_temporary(PlatHandle handle);
// Whether no run holds the regular file `name` in a directory held open:
// success when its hold can be had at once, ERR_SHARING while a run holds
// it, ERR_UNSUPPORTED where the host cannot tell (a file system without
// locks). With remove, a file that nobody holds is removed while that is
// known.
Status plat_take_unheld(PlatDir dir, const std::string &name, bool remove);

// Flushes: what was written is on the disk when one returns, so that a
// power cut afterwards loses none of it. A file's data and size, by its
// open handle.
Status plat_flush_file(PlatHandle handle);
// The names in a directory held open (a rename or a new name in it).
Status plat_flush_directory(PlatDir dir);
// Everything written so far to the file system that holds a directory held
// open, in one flush: on Linux syncfs, elsewhere on POSIX sync; on Windows,
// where flushing a volume needs an administrator, each file of the
// directory written since this process began (FlushFileBuffers).
Status plat_sync_file_system(PlatDir dir);

// Gives the file the owner, group and permission bits of another (where
// the process may; what it may not is left as it is). A screen is never a
// program: the set-user-ID, set-group-ID and sticky bits are not given.
void plat_match_owner(PlatHandle handle, const PlatStat &like);
void plat_close(PlatHandle handle);
void plat_advise_sequential(PlatHandle handle);

// Whether plat_sync_file_system is one call of the system for the whole
// file system, and so cheaper than flushing even a few files one by one;
// false where it goes file by file (Windows).
bool plat_file_system_flush_is_one_call();

// ---------------------------------------------------------------------------
// Locks between runs of the suite: a byte-range lock on one byte of a lock
// file, which the file servers that share a tree between machines (SMB,
// NFS) carry between their clients, so that runs on different machines
// meet it as runs on one machine do. The POSIX platform takes an
// open-file-description lock (fcntl F_OFD_SETLK), the Windows platform
// LockFileEx, on the same byte of the same file. A lock is its open file's:
// a second open of the file, in this process too, waits for it as another
// run does, and it goes with the run however the run ends. Which file and
// which byte, and the wait, are directory_lock.h's.

// Opens the lock file `name` in a directory held open for reading and
// writing, made empty where it is missing, as plat_open_write_at opens a
// file to write (never through a link, only a regular file, the owner
// rule for a file of more than one name; a new one gets the owner of its
// directory).
Status plat_open_lock(PlatDir dir, const std::string &name, PlatHandle &lock);
// One attempt to take the lock of byte `byte` of an open lock file,
// without waiting: false while another holder (another run, on this
// machine or another, or another open of this run's) has it. A file
// system without locks counts as locked by us: the run goes on alone.
bool plat_try_lock(PlatHandle lock, long long byte);
// Lets the lock of a byte go, if it was taken; the file stays open.
void plat_unlock(PlatHandle lock, long long byte);
// The lock file of a directory held open, kept open with it from its
// first use and closed by plat_close_dir, so that a run that locks the
// same directory again and again opens nothing more; ERR_UNSUPPORTED where
// the platform keeps none (the working directory, or a lock file that is
// out now: plat_open_lock opens one of its own then). A kept lock file is
// let go with plat_let_go_kept (after plat_unlock), which keeps it open;
// one of its own is closed with plat_close.
Status plat_kept_lock(PlatDir dir, const std::string &name, PlatHandle &lock);
void plat_let_go_kept(PlatHandle lock);
