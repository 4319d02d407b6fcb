#pragma once

// What the POSIX platform files share, and no other file of the suite
// sees: errno as a DOS error number, the one write-all loop, the
// descriptor of a directory held open and its path in the process's
// descriptor table, and times as nanoseconds. The platform is split by
// concern:
// platform_posix_console.cpp (the process, the console and the clock),
// platform_posix_paths.cpp (host paths), platform_posix_files.cpp (files,
// directories and locks) and platform_posix_watch.cpp (watches on
// directories' names); together they implement platform.h.

#include "platform.h"

#include <cstddef>
#include <ctime>

// ---------------------------------------------------------------------------
// Errors and writes (platform_posix_files.cpp).

// errno as a DOS error number.
Status last_error();

// Writes every byte to a descriptor: at an offset, or, at -1, where it
// stands (in append mode, at its end).
Status write_all(int fd, const void *bytes, size_t count, long long offset);

// ---------------------------------------------------------------------------
// Directories held open (platform_posix_files.cpp).

// The descriptor the *at calls take for a directory held open: AT_FDCWD
// for the working directory.
int fd_of(PlatDir dir);

// The path of a descriptor in the process's own descriptor table,
// "/proc/self/fd/<fd>", into a buffer of at least 32 bytes, without
// formatting, since it is made for every screen opened.
void self_fd_path(int fd, char *path);

// A time as nanoseconds.
inline long long nanoseconds_of(const struct timespec &ts)
{
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
