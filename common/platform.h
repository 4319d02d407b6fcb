#pragma once

// Every call into the operating system that the door layer makes goes
// through these routines; platform_posix.cpp and the platform_win32_*.cpp
// files each provide all of them, and nothing else in the suite knows
// which one it runs on. Paths here are host paths; a directory given as ""
// is the working directory. Failures come back as DOS error numbers. What
// belongs here: mechanism only, one call a system service; a rule of the
// suite built on top of these (how long to wait, what to try next) belongs
// in the layer above.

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
    bool is_link = false;   // the name itself is a symbolic link or junction
    bool read_only = false; // no write permission bit at all, or the read-only attribute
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
// Whether the terminal on stdout carries colour and cursor sequences.
bool plat_terminal_escapes();
// The character set of the terminal: "UTF-8", a PC code page such as
// "IBM437", or anything else.
std::string plat_codeset();

// ---------------------------------------------------------------------------
// Clock and entropy.

void plat_today(int &year, int &month, int &day);
double plat_seconds_since_midnight();
long long plat_monotonic_ns();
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
// Whether path is dir or lies below it.
bool plat_path_inside(const std::string &path, const std::string &dir);
std::string plat_real_path(const std::string &path); // "" when it fails
// Whether names differ only in case name the same file anyway.
bool plat_names_fold_case();

// ---------------------------------------------------------------------------
// Names and directories.

Status plat_stat(const std::string &path, PlatStat &st);    // follows links
Status plat_lstat(const std::string &path, PlatStat &st);   // the name itself
Status plat_stat_dir(const std::string &dir, PlatStat &st); // plat_stat of a directory
bool plat_list_dir(const std::string &path, std::vector<std::string> &names);
Status plat_unlink(const std::string &path);                        // never a directory
Status plat_rename(const std::string &from, const std::string &to); // replaces to

// ---------------------------------------------------------------------------
// Open files. Only regular files are ever opened: a directory, a pipe or a
// device fails, and is never opened for writing, not even for a check.

// Opens for reading, following links.
Status plat_open_read(const std::string &path, PlatHandle &handle, PlatStat &st);

enum PlatCreate {
    PLAT_EXISTING,       // the file must exist
    PLAT_CREATE_MISSING, // created empty when it does not exist
    PLAT_CREATE_NEW,     // created; fails when any entry of that name exists
};

// Opens for reading and writing, shared with other programs. A symbolic
// link (or junction) at the last component is refused, as is a file that
// is read-only. A file it creates gets the permission bits the umask
// allows and, where the process may, the owner of its directory.
Status plat_open_write(const std::string &path, PlatCreate create, PlatHandle &handle, PlatStat &st,
                       bool &created);

// What a dry run asks of the permissions, opening nothing for writing:
// whether this process may write an existing regular file, and whether it
// may create a file in a directory.
Status plat_may_write(const std::string &path);
Status plat_may_create_in(const std::string &dir);

Status plat_fstat(PlatHandle handle, PlatStat &st);
// Reads up to count bytes at offset; got tells how many came.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got);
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
// one), with the permission bits and owner plat_open_write gives; fails
// with ERR_UNSUPPORTED where the host has no such files.
Status plat_open_unnamed(const std::string &dir, PlatHandle &handle);
// Gives a file without a name the name path, where no entry has it yet.
Status plat_name_unnamed(PlatHandle handle, const std::string &path);

// A temporary file is held by the run that made it from its creation until
// it is renamed or removed, so that any other run (in another PID
// namespace, on another machine that shares the tree) can tell it from one
// that a run which has ended left behind. Holds a file this run has just
// created: an exclusive flock on POSIX; on Windows the open handle itself.
void plat_hold_temporary(PlatHandle handle);
// Whether no run holds the regular file at path: success when its hold can
// be had at once, ERR_SHARING while a run holds it, ERR_UNSUPPORTED where
// the host cannot tell (a file system without locks). With remove, a file
// that nobody holds is removed while that is known.
Status plat_take_unheld(const std::string &path, bool remove);

// Gives the file the owner, group and permission bits of another (where
// the process may; what it may not is left as it is).
void plat_match_owner(PlatHandle handle, const PlatStat &like);
void plat_close(PlatHandle handle);
void plat_advise_sequential(PlatHandle handle);

// ---------------------------------------------------------------------------
// Locks between runs of the suite: an advisory lock on a directory, which
// every program of the suite takes while it writes screens there. The wait
// for it is directory_lock.h's.

// What the directory's lock is taken on; NO_HANDLE with success where the
// host has nothing to lock it with.
Status plat_open_lock(const std::string &dir, PlatHandle &lock);
// One attempt to take the lock, without waiting: false while another
// holder (another run, or another lock of this one) has it. A file system
// without locks counts as locked by us.
bool plat_try_lock(PlatHandle lock);
// Lets the lock go, if it was taken, and closes it.
void plat_unlock_directory(PlatHandle lock);
