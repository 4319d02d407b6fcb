// Files on Windows: shared with the host while it holds them open, written
// at their end as other writers left it, the read-only attribute, names
// that Windows reads as devices, links, long paths, replacing.

#include "windows_fixture.h"

#include "platform_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <winioctl.h>

#include <algorithm>
#include <chrono>

class windows_files : public DoorTest
{
};

TEST_F(windows_files, a_screen_the_host_holds_open_is_appended_to_and_read)
{
    write_file(path("7.BBS"), "HOST\r\n");
    HANDLE host = host_open(path("7.BBS"), GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    trap(write_card_text("7.BBS", END_APPEND, "CARD\r\n"));
    trap(open_file("7.BBS", MODE_READ_SHARED, 1));
    std::string line;
    trap(read_line(1, line));
    trap(close_file(1));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(line, "HOST");
    char seen[32] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(host, seen, sizeof seen - 1, &got, nullptr));
    EXPECT_EQ(std::string(seen, got), "HOST\r\nCARD\r\n") << "the host's handle sees the card";
    CloseHandle(host);
}

TEST_F(windows_files, a_host_that_denies_writing_makes_the_append_fail_and_keeps_the_screen)
{
    write_file(path("7.BBS"), "HOST\r\n");
    HANDLE host = host_open(path("7.BBS"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write_card_text("7.BBS", END_APPEND, "X").error, ERR_SHARING);
    CloseHandle(host);
    EXPECT_EQ(read_file(path("7.BBS")), "HOST\r\n");
}

TEST_F(windows_files, a_welcome_screen_held_open_without_sharing_is_named_and_the_run_exits_1)
{
    // Another program holds 17.BBS open and shares it with nobody; halloma
    // waits its second for it, gives up that flavour, writes the others and
    // says which screen did not get its welcome, also with -q, after the
    // caller whose welcome it was.
    write_file(path("WORK/HALLOMA.CFG"), "C:\\BBS\r\nC:\\BBS\\NODE1\r\nF\r\n");
    write_file(path("BBS/NODE1/KESTRO.SYS"), "17\r\nJOHN DOE\r\n");
    write_file(path("BBS/DISPLAY/17.BBS"), "HOST\r\n");
    HANDLE host = host_open(path("BBS/DISPLAY/17.BBS"), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    ProgramRun run =
        run_program(helper_program(L"halloma.exe"), {L"-q", L"-C", widen(path("WORK"))},
                    {{L"DOS_DRIVE_C", widen(dir)}, {L"NO_COLOR", L"1"}});
    CloseHandle(host);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.out, "Could Not Welcome JOHN DOE:\n"
                       "Could Not Write C:\\BBS\\DISPLAY\\17.BBS: Held Open By Another Program\n");
    EXPECT_EQ(read_file(path("BBS/DISPLAY/17.BBS")), "HOST\r\n");
    EXPECT_NE(read_file(path("BBS/DISPLAY/17.ANS")), "");
    EXPECT_NE(read_file(path("BBS/DISPLAY/17.RIP")), "");
}

TEST_F(windows_files, append_goes_at_the_end_another_writer_left)
{
    write_file(path("7.BBS"), "ONE");
    PlatHandle h;
    PlatStat st;
    bool created;
    ASSERT_TRUE(plat_open_write_at(PLAT_HERE, "7.BBS", PLAT_EXISTING, h, st, created).ok());
    HANDLE host = host_open(path("7.BBS"), GENERIC_WRITE);
    DWORD done;
    SetFilePointer(host, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteFile(host, "TWO", 3, &done, nullptr));
    CloseHandle(host);
    EXPECT_TRUE(plat_append(h, "END", 3).ok());
    plat_close(h);
    EXPECT_EQ(read_file(path("7.BBS")), "ONETWOEND");
}

TEST_F(windows_files, read_only_attribute_keeps_a_screen_from_every_change)
{
    write_file(path("DISPLAY/7.BBS"), "OLD");
    write_file(path("NEW.BBS"), "NEW");
    ASSERT_TRUE(SetFileAttributesW(widen(path("DISPLAY/7.BBS")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(write_card_text("DISPLAY\\7.BBS", END_APPEND, "X").error, ERR_READ_ONLY)
        << "appended";
    EXPECT_EQ(delete_file("DISPLAY\\7.BBS").error, ERR_READ_ONLY) << "deleted";
    EXPECT_EQ(copy_into_place("NEW.BBS", "DISPLAY\\7.BBS").error, ERR_READ_ONLY) << "replaced";
    PlatDir display;
    ASSERT_TRUE(plat_open_dir(path("DISPLAY"), display).ok());
    PlatHandle h;
    PlatStat st;
    bool created;
    EXPECT_EQ(plat_open_write_at(display, "7.BBS", PLAT_EXISTING, h, st, created).error,
              ERR_READ_ONLY)
        << "opened for writing";
    plat_close(h);
    plat_close_dir(display);
    dry_run().set_active(true);
    trap(write_card_text("DISPLAY\\7.BBS", END_APPEND, "X"));
    dry_run().set_active(false);
    EXPECT_TRUE(error_flag.is_set()) << "a dry run would have written it";
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "OLD");
    EXPECT_EQ(names_in(path("DISPLAY")), std::set<std::string>{"7.BBS"});
}

TEST_F(windows_files, replacing_a_screen_the_host_holds_open_waits_or_keeps_it_whole)
{
    write_file(path("DISPLAY/7.BBS"), "OLD");
    write_file(path("NEW.BBS"), "NEW");
    HANDLE host = host_open(path("DISPLAY/7.BBS"), GENERIC_READ);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    Status s = copy_into_place("NEW.BBS", "DISPLAY\\7.BBS");
    CloseHandle(host);
    // Windows refuses to rename over a file held without delete sharing.
    EXPECT_EQ(s.error, ERR_SHARING);
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "OLD");
    EXPECT_EQ(names_in(path("DISPLAY")), std::set<std::string>{"7.BBS"})
        << "the temporary file was left behind";
    trap(copy_into_place("NEW.BBS", "DISPLAY\\7.BBS"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "NEW");
}

TEST_F(windows_files, names_windows_reads_as_devices_are_files_or_refused)
{
    // With the "\\?\" form CONOUT$ and CONIN$ are names like any other, so
    // nothing reaches the console through a file; the DOS devices are the
    // door layer's.
    // (The fixture's helpers would open the console: the test reads and
    // removes the file through the door layer.)
    trap(write_card_text("CONOUT$", END_APPEND, "TEXT"));
    std::string line;
    trap(open_file("CONOUT$", MODE_READ_SHARED, 1));
    trap(read_line(1, line));
    trap(close_file(1));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(line, "TEXT");
    for (const char *name : {"COM1", "LPT1.BBS", "AUX", "PRN.TXT"}) {
        error_flag = ErrorFlag();
        trap(write_card_text(name, END_APPEND, "X"));
        EXPECT_TRUE(error_flag.is_set()) << name;
        trap(close_file(1));
    }
    std::vector<std::string> names;
    ASSERT_TRUE(list_directory(PLAT_HERE, names).ok());
    EXPECT_EQ(names, std::vector<std::string>{"CONOUT$"});
    EXPECT_TRUE(plat_unlink_at(PLAT_HERE, "CONOUT$").ok());
}

TEST_F(windows_files, directories_are_not_files)
{
    ASSERT_TRUE(CreateDirectoryW(widen(path("D")).c_str(), nullptr));
    for (OpenMode m : {MODE_READ_SHARED, MODE_RANDOM_READ_SHARED, MODE_WRITE}) {
        error_flag = ErrorFlag();
        trap(open_file("D", m, 1));
        EXPECT_TRUE(error_flag.is_set()) << m;
        trap(close_file(1));
    }
    error_flag = ErrorFlag();
    trap(delete_file("D"));
    EXPECT_TRUE(error_flag.is_set());
    EXPECT_TRUE(attributes_of(path("D")) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(windows_files, copy_skips_names_planted_for_its_temporary_file)
{
    write_file(path("SOURCE.BBS"), "NEW");
    std::string pid = std::to_string(GetCurrentProcessId());
    for (int n = 1; n <= 20; n++) {
        std::string planted = path("DISPLAY/~" + pid + "_" + std::to_string(n) + ".$$$");
        if (n % 2)
            write_file(planted + "/KEEP", "KEEP");
        else
            write_file(planted, "KEEP");
    }
    trap(copy_into_place("SOURCE.BBS", "DISPLAY\\7.BBS"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "NEW");
    EXPECT_EQ(read_file(path("DISPLAY/~" + pid + "_1.$$$/KEEP")), "KEEP");
    EXPECT_EQ(read_file(path("DISPLAY/~" + pid + "_2.$$$")), "KEEP");
}

// A set of copies is flushed file by file (a volume is flushed only by an
// administrator, and the flush of a file system goes file by file), then
// put in place, and its directory flushed.
TEST_F(windows_files, a_set_is_flushed_file_by_file_and_its_directory_after_it)
{
    write_file(path("SOURCE.BBS"), "NEW BBS");
    write_file(path("SOURCE.ANS"), "NEW ANS");
    write_file(path("DISPLAY/7.BBS"), "OLD BBS");
    EXPECT_FALSE(plat_file_system_flush_is_one_call());
    CopySource bbs, ans;
    ASSERT_TRUE(bbs.open("SOURCE.BBS").ok());
    ASSERT_TRUE(ans.open("SOURCE.ANS").ok());
    FoundDirectory display;
    find_file_directory("DISPLAY\\7.BBS", display);
    PreparedCopy copies[2];
    ASSERT_TRUE(copies[0].prepare(bbs, display, "7.BBS", "DISPLAY\\7.BBS").ok());
    ASSERT_TRUE(copies[1].prepare(ans, display, "7.ANS", "DISPLAY\\7.ANS").ok());
    PreparedCopy *set[2] = {&copies[0], &copies[1]};
    EXPECT_TRUE(flush_prepared_copies(set, 2).ok());
    EXPECT_TRUE(copies[0].put_in_place().ok());
    EXPECT_TRUE(copies[1].put_in_place().ok());
    note_changed_directory("DISPLAY");
    std::string failed;
    EXPECT_TRUE(flush_changed_directories(failed).ok()) << failed;
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "NEW BBS");
    EXPECT_EQ(read_file(path("DISPLAY/7.ANS")), "NEW ANS");
}

// Windows makes symbolic links only for administrators or in developer
// mode, and wine makes none: there the test is skipped.
TEST_F(windows_files, a_symbolic_link_is_never_written_through)
{
    write_file(path("victim.txt"), "KEEP");
    write_file(path("NEW.BBS"), "NEW");
    CreateSymbolicLinkW(widen(path("7.BBS")).c_str(), L"victim.txt",
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD a = attributes_of(path("7.BBS"));
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links";
    trap(write_card_text("7.BBS", END_APPEND, "X"));
    EXPECT_TRUE(error_flag.is_set());
    trap(close_file(1));
    error_flag = ErrorFlag();
    trap(copy_into_place("NEW.BBS", "7.BBS"));
    EXPECT_TRUE(error_flag.is_set());
    std::string text;
    trap(open_file("7.BBS", MODE_READ_SHARED, 2));
    trap(read_line(2, text));
    EXPECT_EQ(text, "KEEP") << "reading follows the link";
    EXPECT_EQ(read_file(path("victim.txt")), "KEEP");
}

TEST_F(windows_files, paths_longer_than_260_characters_are_written)
{
    std::string dos, host = dir;
    std::replace(host.begin(), host.end(), '/', '\\');
    while (host.size() < 400) {
        std::string part = "SUBDIRECTORY" + std::to_string(host.size());
        dos += part + "\\";
        host += "\\" + part;
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + widen(host)).c_str(), nullptr)) << host;
    }
    trap(write_card_text(dos + "7.BBS", END_APPEND, "DEEP\r\n"));
    trap(open_file(dos + "7.BBS", MODE_READ_SHARED, 1));
    std::string line;
    trap(read_line(1, line));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(line, "DEEP");
}

TEST_F(windows_files, a_name_in_other_capitals_is_the_same_file)
{
    write_file(path("display/12.bbs"), "OLD\r\n");
    trap(write_card_text("DISPLAY\\12.BBS", END_APPEND, "NEW\r\n"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("display/12.bbs")), "OLD\r\nNEW\r\n");
    EXPECT_EQ(names_in(path("display")).size(), 1u);
}

TEST_F(windows_files, temporary_files_no_run_holds_open_are_swept)
{
    // A run's temporary file is open while the run lives: another program
    // cannot open it unshared. The process number in a name is not asked.
    std::string own = std::to_string(GetCurrentProcessId());
    write_file(path("DISPLAY/~" + own + "_1.$$$"), "left by a run that ended");
    write_file(path("DISPLAY/~" + own + "_2.$$$"), "a live run's");
    HANDLE live = host_open(path("DISPLAY/~" + own + "_2.$$$"), GENERIC_READ);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    sweep_stale_temporaries("DISPLAY");
    CloseHandle(live);
    EXPECT_EQ(names_in(path("DISPLAY")), std::set<std::string>{"~" + own + "_2.$$$"});
}

// No Windows file has "*" or "?" in its name: such a name is a missing
// file, never a pattern.
TEST_F(windows_files, wildcards_in_a_name_touch_no_file)
{
    write_file(path("DISPLAY/A1.BBS"), "1");
    write_file(path("NEW.BBS"), "NEW");
    for (const char *name : {"DISPLAY\\A*.BBS", "DISPLAY\\A?.BBS"}) {
        EXPECT_EQ(delete_file(name).error, ERR_NOT_FOUND) << name;
        EXPECT_TRUE(copy_into_place("NEW.BBS", name).failed()) << name;
        EXPECT_TRUE(write_card_text(name, END_APPEND, "X").failed()) << name;
    }
    EXPECT_EQ(names_in(path("DISPLAY")), std::set<std::string>{"A1.BBS"});
    EXPECT_EQ(read_file(path("DISPLAY/A1.BBS")), "1");
}

// A dry run asks whether a screen may be written without opening it for
// writing: a host that lets others read the screen but not write it makes
// it neither wait nor fail (the run itself would find out).
TEST_F(windows_files, a_dry_run_checks_a_screen_the_host_holds_without_opening_it_for_writing)
{
    write_file(path("7.BBS"), "HOST\r\n");
    HANDLE host = host_open(path("7.BBS"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    dry_run().set_active(true);
    auto start = std::chrono::steady_clock::now();
    trap(write_card_text("7.BBS", END_APPEND, "CARD\r\n"));
    long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    std::vector<DryRunChange> changes = dry_run().changes();
    dry_run().set_active(false);
    CloseHandle(host);
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_LT(waited, 500) << "the check waited for the host to let go";
    auto seven = std::find_if(changes.begin(), changes.end(),
                              [](const DryRunChange &c) { return c.name == "7.BBS"; });
    ASSERT_NE(seven, changes.end());
    EXPECT_EQ(seven->action, "6 bytes appended");
    EXPECT_EQ(read_file(path("7.BBS")), "HOST\r\n");
}

// A reparse point that is no link (here a deduplicated file's tag) is a
// file: read and written as any other. Where the system makes no such
// reparse point, or cannot open one without its file system's filter, the
// test is skipped.
TEST_F(windows_files, a_reparse_point_that_is_no_link_is_a_file)
{
    write_file(path("7.BBS"), "OLD\r\n");
    HANDLE h = CreateFileW(widen(path("7.BBS")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct {
        DWORD tag;
        WORD length, reserved;
        BYTE data[16];
    } reparse = {0x80000013 /* IO_REPARSE_TAG_DEDUP */, 16, 0, {1, 2, 3, 4}};
    DWORD done = 0;
    bool made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &reparse, sizeof reparse, nullptr, 0,
                                &done, nullptr);
    CloseHandle(h);
    DWORD a = attributes_of(path("7.BBS"));
    if (!made || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no such reparse point";
    HANDLE plain = CreateFileW(widen(path("7.BBS")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (plain == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this system opens such a file only through its filter";
    CloseHandle(plain);
    trap(write_card_text("7.BBS", END_APPEND, "CARD\r\n"));
    std::string line;
    trap(open_file("7.BBS", MODE_READ_SHARED, 1));
    trap(read_line(1, line));
    trap(close_file(1));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(line, "OLD");
}

namespace
{

// Starts a program of the host system under wine (which starts one named
// by its path on drive Z:), in a directory; false elsewhere, or when it
// fails to start.
bool run_host_program(const wchar_t *program, std::wstring line, const std::string &in)
{
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
        return false;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, widen(in).c_str(),
                        &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// A junction `link` in `dir` to its directory `target`, which any account
// may make; where the system makes none (wine), a symbolic link of the
// host stands in for it, which wine shows as a reparse point. False when
// neither could be made.
bool make_junction(const std::string &dir, const std::string &target, const std::string &link)
{
    std::wstring at = widen(dir + "\\" + link);
    std::replace(at.begin(), at.end(), L'/', L'\\');
    std::wstring to = L"\\??\\" + widen(dir + "\\" + target);
    std::replace(to.begin(), to.end(), L'/', L'\\');
    CreateDirectoryW(at.c_str(), nullptr);
    HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::vector<unsigned char> buf(16 + (to.size() + 2) * sizeof(wchar_t) + 8);
    auto *r = (unsigned char *)buf.data();
    USHORT name_bytes = (USHORT)(to.size() * sizeof(wchar_t));
    *(DWORD *)r = IO_REPARSE_TAG_MOUNT_POINT;
    *(USHORT *)(r + 4) = (USHORT)(8 + name_bytes + 2 + 2);
    *(USHORT *)(r + 8) = 0;               // substitute name offset
    *(USHORT *)(r + 10) = name_bytes;     // substitute name length
    *(USHORT *)(r + 12) = name_bytes + 2; // print name offset
    *(USHORT *)(r + 14) = 0;              // print name length
    memcpy(r + 16, to.data(), name_bytes);
    DWORD got = 0;
    bool made = h != INVALID_HANDLE_VALUE &&
                DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, r, 8 + 8 + name_bytes + 4, nullptr, 0,
                                &got, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (!made) {
        RemoveDirectoryW(at.c_str());
        made =
            run_host_program(L"Z:\\bin\\ln", L"ln -s " + widen(target) + L" " + widen(link), dir);
    }
    // Wine does not wait for a program of the host to end: its link is
    // waited for.
    DWORD a = GetFileAttributesW(at.c_str());
    for (int waited = 0; made && a == INVALID_FILE_ATTRIBUTES && waited < 500; waited++) {
        Sleep(10);
        a = GetFileAttributesW(at.c_str());
    }
    return made && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Junctions made for a test, removed again when it ends (the fixture's
// removal of the test's directory would follow a link of the host).
struct Junctions {
    std::string dir;
    std::vector<std::string> links;
    ~Junctions()
    {
        for (const std::string &link : links) {
            std::wstring at = widen(dir + "\\" + link);
            if (!RemoveDirectoryW(at.c_str()) && !DeleteFileW(at.c_str()))
                run_host_program(L"Z:\\bin\\rm", L"rm -f " + widen(link), dir);
            for (int waited = 0;
                 waited < 500 && GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES;
                 waited++)
                Sleep(10);
        }
    }
};

// Whether an entry's access list grants Everyone anything.
bool open_to_everyone(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, 7, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    wchar_t *text = nullptr;
    bool got = h != INVALID_HANDLE_VALUE &&
               GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &dacl, nullptr, &sd) == ERROR_SUCCESS &&
               ConvertSecurityDescriptorToStringSecurityDescriptorW(
                   sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    bool everyone = got && std::wstring(text).find(L";WD)") != std::wstring::npos;
    if (text != nullptr)
        LocalFree(text);
    if (sd != nullptr)
        LocalFree(sd);
    return everyone;
}

// Gives a file or directory `name` in `dir` an access list of its owner's
// and the system's alone, as a file only its owner may read has; under
// wine, which keeps access lists in a file's mode bits and does not set
// them, the host's chmod does it. False where that could not be done.
bool keep_to_its_owner(const std::string &dir, const std::string &name)
{
    std::wstring w = widen(dir + "\\" + name);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[256];
    DWORD n = 0;
    wchar_t *self = nullptr;
    bool known = GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
                 ConvertSidToStringSidW(((TOKEN_USER *)buf)->User.Sid, &self);
    CloseHandle(token);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (known) {
        std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(self) + L")";
        LocalFree(self);
        known = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr);
    }
    if (known) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
        SetNamedSecurityInfoW(&w[0], SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
        LocalFree(sd);
    }
    if (open_to_everyone(w))
        run_host_program(L"Z:\\bin\\chmod", L"chmod go-rwx " + widen(name), dir);
    for (int waited = 0; waited < 500 && open_to_everyone(w); waited++)
        Sleep(10);
    return !open_to_everyone(w);
}

} // namespace

// A junction in the middle of a path, of another account's than the run's
// (the test setting makes every link one; under wine every file is the
// run's account's): followed for reading, never for writing. One of the
// run's own account is written through.
TEST_F(windows_files, a_junction_on_the_way_is_written_through_only_where_its_owner_could_reach)
{
    write_file(path("REAL/1.BBS"), "KEEP\r\n");
    write_file(path("NEW.BBS"), "NEW\r\n");
    Junctions made = {dir, {"FOREIGN", "OWN"}};
    if (!make_junction(dir, "REAL", "FOREIGN") || !make_junction(dir, "REAL", "OWN"))
        GTEST_SKIP() << "this system makes no junction and no link that stands in for one";
    win32_foreign_links_for_tests = true;
    EXPECT_EQ(write_card_text("FOREIGN\\1.BBS", END_APPEND, "CARD\r\n").error, ERR_NOT_REGULAR);
    EXPECT_EQ(copy_into_place("NEW.BBS", "FOREIGN\\2.BBS").error, ERR_NOT_REGULAR);
    EXPECT_EQ(delete_file("FOREIGN\\1.BBS").error, ERR_NOT_REGULAR);
    std::string text;
    trap(open_file("FOREIGN\\1.BBS", MODE_READ_SHARED, 2));
    trap(read_line(2, text));
    trap(close_file(2));
    EXPECT_EQ(text, "KEEP") << "reading follows the link";
    // Only what anyone may read is read through it, and a directory that
    // not anyone may read is not entered through one.
    write_file(path("REAL/SECRET.TXT"), "ONLY ITS OWNER MAY READ THIS\r\n");
    write_file(path("PRIVATE/1.BBS"), "PRIVATE\r\n");
    if (keep_to_its_owner(dir, "REAL/SECRET.TXT") && keep_to_its_owner(dir, "PRIVATE")) {
        made.links.push_back("PRIVLINK");
        ASSERT_TRUE(make_junction(dir, "PRIVATE", "PRIVLINK"));
        EXPECT_EQ(open_file("FOREIGN\\SECRET.TXT", MODE_READ_SHARED, 3).error, ERR_ACCESS_DENIED);
        trap(close_file(3));
        EXPECT_TRUE(copy_into_place("FOREIGN\\SECRET.TXT", "COPY.BBS").failed());
        EXPECT_FALSE(file_exists(path("COPY.BBS")));
        EXPECT_EQ(open_file("PRIVLINK\\1.BBS", MODE_READ_SHARED, 3).error, ERR_NOT_REGULAR);
        trap(close_file(3));
    } else {
        ADD_FAILURE() << "the access lists could not be set";
    }
    win32_foreign_links_for_tests = false;
    EXPECT_EQ(read_file(path("REAL/1.BBS")), "KEEP\r\n");
    EXPECT_EQ(names_in(path("REAL")), (std::set<std::string>{"1.BBS", "SECRET.TXT"}));

    error_flag = ErrorFlag();
    trap(write_card_text("OWN\\1.BBS", END_APPEND, "CARD\r\n"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("REAL/1.BBS")), "KEEP\r\nCARD\r\n");
}

// A rename that the account may not make (here over a directory of the
// destination's name; on a real system also a file whose ACL grants
// "Write" but not "Modify") is Access Denied at once; only a destination
// another program holds open is waited for (the test above).
TEST_F(windows_files, a_denied_rename_is_access_denied_at_once)
{
    write_file(path("DISPLAY/NEW.TMP"), "NEW");
    write_file(path("DISPLAY/7.BBS/KEEP"), "KEEP");
    PlatDir display;
    ASSERT_TRUE(plat_open_dir(path("DISPLAY"), display).ok());
    auto start = std::chrono::steady_clock::now();
    Status s = plat_rename_at(display, "NEW.TMP", "7.BBS");
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    plat_close_dir(display);
    EXPECT_EQ(s.error, ERR_ACCESS_DENIED);
    EXPECT_LT(ms, 500) << "the denial was waited for as if the file were held open";
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS/KEEP")), "KEEP");
}

TEST_F(windows_files, flushes_put_a_file_its_directory_and_the_files_written_on_the_disk)
{
    // What wine shows of them: each flush succeeds on a file written, on
    // its directory, and on the files of a directory written since the
    // run began (a read-only file among them is passed over).
    write_file(path("7.BBS"), "ONE");
    write_file(path("OLD.BBS"), "OLD");
    SetFileAttributesW(widen(path("OLD.BBS")).c_str(), FILE_ATTRIBUTE_READONLY);
    PlatHandle h;
    PlatStat st;
    bool created;
    ASSERT_TRUE(plat_open_write_at(PLAT_HERE, "7.BBS", PLAT_EXISTING, h, st, created).ok());
    EXPECT_TRUE(plat_append(h, "TWO", 3).ok());
    EXPECT_TRUE(plat_flush_file(h).ok());
    plat_close(h);
    PlatDir dir;
    ASSERT_TRUE(plat_open_dir(plat_cwd(), dir).ok());
    EXPECT_TRUE(plat_flush_directory(dir).ok());
    EXPECT_TRUE(plat_sync_file_system(dir).ok());
    plat_close_dir(dir);
    EXPECT_EQ(read_file(path("7.BBS")), "ONETWO");
    SetFileAttributesW(widen(path("OLD.BBS")).c_str(), FILE_ATTRIBUTE_NORMAL);
}
