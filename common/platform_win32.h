#pragma once

// What the Windows platform files share, and no other file of the suite
// sees: the Windows headers, UTF-8 and UTF-16, the error numbers, the
// native form of a path, and the one write-all loop. The platform is split
// by concern: platform_win32_text.cpp (UTF-8 and UTF-16),
// platform_win32_paths.cpp (host paths), platform_win32_console.cpp (the
// console, the process and the clock) and platform_win32_files.cpp (files,
// directories and locks); together they implement platform.h.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00 // for the structures of Windows 10; older systems still run it
#endif

#include "platform.h"

#include <windows.h>

#include <cstddef>
#include <string>

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16 (platform_win32_text.cpp).

// UTF-16 of a UTF-8 text. A byte that is not part of a well-formed UTF-8
// sequence stands for its code page 437 glyph, so that a DOS name written
// in that code page (a configuration typed on DOS) still names its file.
std::wstring wide_of(const char *bytes, size_t n);
std::wstring wide_of(const std::string &s);
std::string utf8_of(const wchar_t *w, size_t n);
std::string utf8_of(const std::wstring &w);

// ---------------------------------------------------------------------------
// Host paths (platform_win32_paths.cpp).

std::wstring current_directory();
// The path as the file functions take it: absolute, "." and ".." taken
// out, in the "\\?\" form; "" is the working directory.
std::wstring native_path(const std::string &path);
// Opens an entry only to look at it: no reading or writing, shared with
// every other use, directories too.
HANDLE open_to_look(const std::wstring &native, bool follow);
// The final path of an open entry, links and junctions resolved.
std::string final_path_of(HANDLE h);

// ---------------------------------------------------------------------------
// Errors and writes (platform_win32_files.cpp).

// Turns a Win32 error into a DOS error number.
Status error_of(DWORD err);
Status last_error();

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where write_all writes, besides an offset: at the end of the file as it
// is at that moment, or, for a stream, where it stands.
const long long WRITE_AT_END = -1, WRITE_WHERE_IT_STANDS = -2;
// Writes every byte through WriteFile.
Status write_all(HANDLE h, const void *bytes, size_t count, long long offset);

// For the tests only: every link on the way to a directory is taken for
// one of another account's, neither the system's, the administrators', the
// run's own nor its target's owner's (under wine every file is the run's
// account's).
extern bool win32_foreign_links_for_tests;
