// The lock that runs of the suite take on a DISPLAY directory, on Windows:
// a named mutex per directory, met by every process, released when its
// holder ends in any way.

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

// The name of the lock's mutex of a directory, as every run of the suite
// makes it: runs of other versions and accounts must meet it.
std::wstring lock_name_of(const std::string &dir)
{
    HANDLE d = CreateFileW(widen(dir).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(d, &info);
    CloseHandle(d);
    wchar_t name[80];
    swprintf(name, 80, L"Global\\kestro-doors-%08lx-%08lx%08lx",
             (unsigned long)info.dwVolumeSerialNumber, (unsigned long)info.nFileIndexHigh,
             (unsigned long)info.nFileIndexLow);
    return name;
}

// Another account's run, as one that made the lock's mutex with rights of
// its own (an SDDL text) and holds it, in a thread of its own (a mutex is
// its holder thread's again at a second wait), until let go.
struct ForeignMutex {
    HANDLE mutex = nullptr;
    bool enforced = false; // whether this system keeps others to the mutex's rights
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder;

    ForeignMutex(const std::wstring &name, const wchar_t *sddl)
    {
        holder = std::thread([this, name, sddl] {
            SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                 &sa.lpSecurityDescriptor, nullptr);
            mutex = CreateMutexW(&sa, TRUE, name.c_str());
            LocalFree(sa.lpSecurityDescriptor);
            SetEvent(held);
            WaitForSingleObject(release, 60000);
            ReleaseMutex(mutex);
        });
        WaitForSingleObject(held, 30000);
        HANDLE all = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
        enforced = mutex != nullptr && all == nullptr;
        if (all != nullptr)
            CloseHandle(all);
    }

    void let_go()
    {
        SetEvent(release);
        if (holder.joinable())
            holder.join();
    }

    ~ForeignMutex()
    {
        let_go();
        CloseHandle(mutex);
        CloseHandle(held);
        CloseHandle(release);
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

// A mutex is its owner's again at a second wait: the layer itself keeps
// the second lock of the same process waiting, as flock does on POSIX.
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

// Another account's run made the mutex with rights of its own. One that
// lets anyone only wait on it is opened for that, and the lock holds,
// instead of a lock of this run's own that nobody else meets.
TEST_F(windows_locks, a_mutex_another_account_made_for_waiting_only_is_waited_for)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    ForeignMutex other(lock_name_of(path("DISPLAY")), L"D:(A;;0x00100000;;;WD)");
    if (!other.enforced)
        GTEST_SKIP() << "this system does not keep a process to a mutex's rights";
    DirectoryLock lock;
    EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 200).error, ERR_LOCKED);
    other.let_go();
    EXPECT_TRUE(lock.take_host_directory(path("DISPLAY"), 2000).ok());
    lock.release();
}

// One that lets nobody open it keeps this run from writing, at once.
TEST_F(windows_locks, a_mutex_another_account_made_for_itself_keeps_the_run_from_writing)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    std::wstring name = lock_name_of(path("DISPLAY"));
    ForeignMutex closed(name, L"D:");
    HANDLE waiting = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (waiting != nullptr) {
        CloseHandle(waiting);
        GTEST_SKIP() << "this system lets a process wait on a mutex whose rights deny it";
    }
    DirectoryLock lock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 5000).error, ERR_LOCKED);
    EXPECT_LT(elapsed_ms(start), 2500) << "it waited for a mutex it could not open";
}

// The same paths where the system does not keep a process to a mutex's
// rights: the platform's own test setting makes the calls fail as they
// would. A run that may not make the mutex opens the other run's (kept
// here once that run has ended, as it would be by a third); one that may
// not open it either takes no lock, and the card writer none of its own.
TEST_F(windows_locks,
       a_mutex_that_may_not_be_made_is_opened_and_one_that_may_not_be_opened_locks_out)
{
    write_file(path("DISPLAY/1.BBS"), "x");
    OtherRun other(path("DISPLAY"));
    ASSERT_TRUE(other.holding);
    HANDLE kept = OpenMutexW(SYNCHRONIZE, FALSE, lock_name_of(path("DISPLAY")).c_str());
    ASSERT_NE(kept, nullptr);
    DirectoryLock lock;
    win32_lock_denial_for_tests = 1;
    EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 200).error, ERR_LOCKED);
    other.finish();
    EXPECT_TRUE(lock.take_host_directory(path("DISPLAY"), 2000).ok())
        << "the mutex waited for was not the other run's";
    lock.release();
    win32_lock_denial_for_tests = 2;
    EXPECT_EQ(lock.take_host_directory(path("DISPLAY"), 200).error, ERR_LOCKED);
    EXPECT_EQ(lock.take("DISPLAY\\1.BBS").error, ERR_LOCKED);
    win32_lock_denial_for_tests = 0;
    CloseHandle(kept);
}
