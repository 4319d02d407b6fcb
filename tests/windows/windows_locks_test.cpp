// The lock that runs of the suite take on a DISPLAY directory, on Windows:
// LockFileEx on byte 0 of the directory's lock file, met by every process
// (and by runs of other machines and of the POSIX build), released when
// its holder ends in any way.

#include "windows_fixture.h"

#include "platform_win32.h"

#include <sddl.h>

#include <chrono>
#include <thread>

namespace
{

// A run of lock_holder that has taken the lock of a directory, until it is
// told to let go (or killed).
struct OtherRun {
    HANDLE held = nullptr, release = nullptr;
    PROCESS_INFORMATION pi = {};
    bool holding = false;

    explicit OtherRun(const std::string &dir, int wait_ms = 10000)
    {
        std::wstring tag =
            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
        std::wstring held_name = L"Local\\door-test-held-" + tag;
        std::wstring release_name = L"Local\\door-test-release-" + tag;
        held = CreateEventW(nullptr, TRUE, FALSE, held_name.c_str());
        release = CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
        std::wstring exe = helper_program(L"lock_holder.exe");
        std::wstring line = command_argument(exe) + L" " + command_argument(widen(dir)) + L" " +
                            command_argument(held_name) + L" " + command_argument(release_name) +
                            L" " + std::to_wstring(wait_ms);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &si, &pi))
            return;
        HANDLE either[2] = {held, pi.hProcess};
        holding = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
    }

    // Lets go of the lock and waits for the run's end.
    void finish()
    {
        SetEvent(release);
        WaitForSingleObject(pi.hProcess, 30000);
    }

    void kill()
    {
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 30000);
    }

    ~OtherRun()
    {
        if (pi.hProcess != nullptr) {
            finish();
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        CloseHandle(held);
        CloseHandle(release);
    }
};

// Another program's lock of one byte of a directory's lock file, as a run
// of another machine (or of the POSIX build) takes it, for as long as this
// lives.
struct ByteLock {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool held = false;
    ByteLock(const std::string &dir, DWORD byte)
    {
        file = CreateFileW(widen(dir + "\\kestro-doors.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
        OVERLAPPED o = {};
        o.Offset = byte;
        held = file != INVALID_HANDLE_VALUE &&
               LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
    }
    ~ByteLock()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

long long elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

} // namespace

class windows_locks : public DoorTest
{
};

TEST_F(windows_locks, a_second_run_waits_its_time_then_gives_up_and_gets_the_lock_once_free)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    OtherRun other(path("DISPLAY"));
    ASSERT_TRUE(other.holding);
    DirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 300).error, ERR_LOCKED);
    EXPECT_GE(elapsed_ms(start), 300) << "it gave up before its wait was over";
    other.finish();
    EXPECT_TRUE(lock.take_host_directory(path("DISPLAY"), 300).ok());
    lock.release();
}

TEST_F(windows_locks, the_lock_of_a_run_that_was_killed_is_free_at_once)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    OtherRun other(path("DISPLAY"));
    ASSERT_TRUE(other.holding);
    other.kill();
    DirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(lock.take_host_directory(path("DISPLAY"), 20000).ok());
    EXPECT_LT(elapsed_ms(start), 10000);
    lock.release();
}

TEST_F(windows_locks, one_directory_by_any_spelling_is_one_lock_and_others_are_free)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    write_file(path("OTHER/1.BBS"), "x");
    OtherRun other(path("DISPLAY"));
    ASSERT_TRUE(other.holding);
    DirectoryLock lock;
    EXPECT_EQ(lock.take_host_directory(path("display"), 100).error, ERR_LOCKED);
    EXPECT_EQ(lock.take_host_directory(path("OTHER\\..\\DISPLAY"), 100).error, ERR_LOCKED);
    EXPECT_TRUE(lock.take_host_directory(path("OTHER"), 100).ok());
    lock.release();
}

// A lock is its handle's: a second lock of the same process waits, as on
// POSIX.
TEST_F(windows_locks, a_second_lock_in_the_same_run_waits_like_another_runs)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    DirectoryLock first, second;
    ASSERT_TRUE(first.take_host_directory(path("DISPLAY"), 100).ok());
    EXPECT_EQ(second.take_host_directory(path("DISPLAY"), 100).error, ERR_LOCKED);
    first.release();
    EXPECT_TRUE(second.take_host_directory(path("DISPLAY"), 100).ok());
    second.release();
}

TEST_F(windows_locks, the_file_layers_directory_lock_keeps_other_runs_out)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    DirectoryLock lock;
    ASSERT_TRUE(lock.take("DISPLAY\\1.BBS").ok());
    OtherRun blocked(path("DISPLAY"), 300);
    EXPECT_FALSE(blocked.holding) << "another run took the lock while this one held it";
    lock.release();
    OtherRun after(path("DISPLAY"), 300);
    EXPECT_TRUE(after.holding);
}

// The lock is byte 0 of DISPLAY's lock file, whoever takes it; byte 1
// (the lock of a whole run of wishly) is another lock.
TEST_F(windows_locks, the_lock_is_byte_0_of_the_directory_s_lock_file)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    {
        ByteLock other(path("DISPLAY"), 0);
        ASSERT_TRUE(other.held);
        DirectoryLock lock;
        EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 200).error, ERR_LOCKED);
    }
    ByteLock run(path("DISPLAY"), 1);
    ASSERT_TRUE(run.held);
    DirectoryLock lock;
    EXPECT_TRUE(lock.take_host_directory(path("DISPLAY"), 200).ok());
    lock.release();
}

// A lock file that cannot be opened for writing (a directory of that name,
// one that is read-only) keeps the run from the screens there at once,
// with its reason.
TEST_F(windows_locks, a_lock_file_that_cannot_be_opened_keeps_the_run_from_writing_at_once)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    write_file(path("OTHER/1.BBS"), "x");
    CreateDirectoryW(widen(path("DISPLAY\\kestro-doors.lock")).c_str(), nullptr);
    write_file(path("OTHER/kestro-doors.lock"), "");
    SetFileAttributesW(widen(path("OTHER\\kestro-doors.lock")).c_str(), FILE_ATTRIBUTE_READONLY);
    DirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    Status display = lock.take_host_directory(path("DISPLAY"), 5000);
    Status other = lock.take_host_directory(path("OTHER"), 5000);
    EXPECT_LT(elapsed_ms(start), 2500) << "it waited for a lock file it could not open";
    EXPECT_EQ(display.error, ERR_NOT_REGULAR);
    EXPECT_EQ(other.error, ERR_READ_ONLY);
    EXPECT_TRUE(lock_keeps_screens(display));
    EXPECT_TRUE(lock_keeps_screens(other));
    SetFileAttributesW(widen(path("OTHER\\kestro-doors.lock")).c_str(), FILE_ATTRIBUTE_NORMAL);
}
