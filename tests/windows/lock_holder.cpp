// Another run of the suite, for the lock tests: takes the lock of a
// directory (waiting up to WAIT_MS, 10 s by default; status 3 when it gives
// up), signals the named event HELD, and keeps the lock until the named
// event RELEASE is set (or it is killed).
//
//   lock_holder DIR HELD RELEASE [WAIT_MS]

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "directory_lock.h"
#include "platform.h"

#include <cstdlib>
#include <string>

static std::wstring widen(const char *utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
    return w;
}

int main(int argc, char **argv)
{
    plat_utf8_arguments(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    DirectoryLock lock;
    if (lock.take_host_directory(argv[1], argc == 5 ? atoi(argv[4]) : 10000).failed())
        return 3;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, widen(argv[2]).c_str());
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, widen(argv[3]).c_str());
    if (held == nullptr || release == nullptr)
        return 4;
    SetEvent(held);
    WaitForSingleObject(release, 60000);
    lock.release();
    return 0;
}
