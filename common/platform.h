#pragma once

// Every call into the operating system that the door layer makes goes
// through these routines, so that another platform can stand beside the
// POSIX one. Paths here are host paths; failures come back as the door's
// ErrorNumber values (0 for success).

#include <cstddef>
#include <string>
#include <vector>

struct PlatStat {
    bool exists = false;
    bool is_dir = false;
    bool is_regular = false;
    bool read_only = false;      // no write permission bit at all
    long long size = 0;
    unsigned long long dev = 0, ino = 0;
};

enum PlatAccess { PLAT_READ, PLAT_WRITE, PLAT_READ_WRITE };

// Process and environment.
void plat_start();                                  // signals, locale
bool plat_getenv(const char *name, std::string &value);
std::string plat_cwd();
std::string plat_real_path(const std::string &path); // "" when it fails
int plat_pid();
[[noreturn]] void plat_exit(int code);

// Console.
void plat_write_stdout(const char *bytes, size_t count);
bool plat_stdout_is_terminal();
std::string plat_codeset();                         // "UTF-8", "ANSI_X3.4-1968", ...

// Clock and entropy.
void plat_today(int &year, int &month, int &day);
double plat_seconds_since_midnight();
void plat_entropy(void *bytes, size_t count);

// Names and directories.
bool plat_stat(const std::string &path, PlatStat &st);   // follows links
bool plat_entry_exists(const std::string &path);         // the name itself
bool plat_list_dir(const std::string &path, std::vector<std::string> &names);
int plat_unlink(const std::string &path);
int plat_rename(const std::string &from, const std::string &to);

// Open files, by handle. A handle is >= 0; opening only ever yields a
// regular file.
int plat_open(const std::string &path, PlatAccess access, bool create,
              bool exclusive, int &handle, PlatStat &st);
int plat_fstat(int handle, PlatStat &st);
int plat_read_at(int handle, long long offset, void *bytes, size_t count,
                 size_t &got);
int plat_write_at(int handle, long long offset, const void *bytes,
                  size_t count);
int plat_truncate(int handle, long long length);
void plat_close(int handle);
void plat_advise_sequential(int handle);
