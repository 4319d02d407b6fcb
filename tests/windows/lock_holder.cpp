// Another run of the suite, for the lock tests: takes the lock of a
// directory (waiting up to WAIT_MS, 10 s by default; status 3 when it gives
// up), says that it holds it, and keeps it until told to let go (or it is
// killed). It says so through named events (HELD is set, RELEASE awaited),
// or, with --files, through files (HELD is made, RELEASE awaited), which a
// run under another wine server, or a POSIX process, can see too.
//
//   lock_holder DIR HELD RELEASE [WAIT_MS]
//   lock_holder --files DIR HELD RELEASE [WAIT_MS]

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "directory_lock.h"
#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

static std::wstring widen(const char *utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
    return w;
}

// The file HELD made, then RELEASE waited for, up to a minute.
static int hold_by_files(const char *held, const char *release)
{
    HANDLE h =
        CreateFileW(widen(held).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 4;
    CloseHandle(h);
    for (int waited = 0; waited < 6000; waited++) {
        if (GetFileAttributesW(widen(release).c_str()) != INVALID_FILE_ATTRIBUTES)
            return 0;
        Sleep(10);
    }
    return 5;
}

int main(int argc, char **argv)
{
    plat_utf8_arguments(argc, argv);
    bool files = argc > 1 && strcmp(argv[1], "--files") == 0;
    if (files) {
        argv++;
        argc--;
    }
    if (argc != 4 && argc != 5)
        return 2;
    DirectoryLock lock;
    if (lock.take_host_directory(argv[1], argc == 5 ? atoi(argv[4]) : 10000).failed())
        return 3;
    if (files) {
        int status = hold_by_files(argv[2], argv[3]);
        lock.release();
        return status;
    }
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, widen(argv[2]).c_str());
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, widen(argv[3]).c_str());
    if (held == nullptr || release == nullptr)
        return 4;
    SetEvent(held);
    WaitForSingleObject(release, 60000);
    lock.release();
    return 0;
}
