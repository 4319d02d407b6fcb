// DOS names on Windows: drive letters are the real drives unless mapped,
// "\" and "/" start at the working drive's root, host paths are joined
// with backslashes and compared without regard to case, and names cross
// into UTF-16 from UTF-8 or, byte by byte, from code page 437.

#include "windows_fixture.h"

namespace
{

// A drive letter this system has no drive for.
char free_drive_letter()
{
    DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'D'; letter--)
        if ((drives & (1u << (letter - 'A'))) == 0)
            return letter;
    return 0;
}

} // namespace

class windows_names : public DoorTest
{
protected:
    char spare = 0;
    std::string spare_variable;

    void SetUp() override
    {
        DoorTest::SetUp();
        spare = free_drive_letter();
        ASSERT_NE(spare, 0);
        spare_variable = std::string("DOS_DRIVE_") + spare;
    }
    void TearDown() override
    {
        set_env(spare_variable.c_str(), "");
        DoorTest::TearDown();
    }
};

TEST_F(windows_names, a_drive_is_the_real_drive_unless_dos_drive_maps_it)
{
    EXPECT_EQ(plat_native_drive('C'), "C:\\");
    EXPECT_EQ(plat_native_drive(spare), "");
    std::string on_spare = std::string(1, spare) + ":\\BBS\\USERS.DAT";
    host_of(on_spare, ERR_DRIVE_NOT_MAPPED);
    write_file(path("drive/BBS/USERS.DAT"), "u");
    set_env(spare_variable.c_str(), path("drive") + "\\");
    EXPECT_EQ(host_of(on_spare), path("drive") + "\\BBS\\USERS.DAT");
    set_env("DOS_DRIVE_C", path("drive"));
    EXPECT_EQ(host_of("C:\\BBS"), path("drive") + "\\BBS") << "a real drive mapped elsewhere";
    set_env("DOS_DRIVE_C", "");
}

TEST_F(windows_names, backslash_and_slash_start_at_the_root_of_the_working_drive)
{
    std::string root = plat_real_path(dir).substr(0, 3);
    ASSERT_EQ(root[1], ':');
    EXPECT_EQ(plat_default_root(), root);
    EXPECT_EQ(plat_host_root(), root);
    EXPECT_EQ(host_of("\\NOSUCH\\X.BBS", ERR_PATH_NOT_FOUND), "");
    EXPECT_EQ(host_of("\\X.BBS"), root + "X.BBS");
    EXPECT_EQ(host_of("/X.BBS"), root + "X.BBS");
}

TEST_F(windows_names, a_mapped_drive_that_holds_the_working_directory_is_the_current_drive)
{
    write_file(path("c/BBS/WORK/x"), "x");
    write_file(path("c/COMMAND.COM"), "x");
    set_env(spare_variable.c_str(), path("c"));
    ASSERT_TRUE(plat_chdir(path("c/BBS/WORK")).ok());
    EXPECT_EQ(plat_real_path(host_of("\\COMMAND.COM")), plat_real_path(path("c/COMMAND.COM")));
}

TEST_F(windows_names, host_paths_are_joined_with_backslashes_and_compared_without_case)
{
    EXPECT_TRUE(plat_names_fold_case());
    EXPECT_EQ(plat_join("C:\\BBS", "DISPLAY"), "C:\\BBS\\DISPLAY");
    EXPECT_EQ(plat_join("C:\\", "BBS"), "C:\\BBS");
    EXPECT_EQ(plat_join("", "X"), "X");
    const struct {
        const char *path, *dir;
    } dirs[] = {
        {"C:\\BBS\\DISPLAY\\7.BBS", "C:\\BBS\\DISPLAY"},
        {"C:\\7.BBS", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\7.BBS", "\\\\server\\share\\"},
        {"\\\\server\\share\\BBS\\7.BBS", "\\\\server\\share\\BBS"},
        {"DISPLAY\\7.BBS", "DISPLAY"},
        {"7.BBS", ""},
    };
    for (const auto &c : dirs)
        EXPECT_EQ(plat_dir_of(c.path), c.dir) << c.path;
    EXPECT_TRUE(plat_path_inside("c:\\bbs\\work", "C:\\BBS"));
    EXPECT_TRUE(plat_path_inside("C:/BBS/WORK", "C:\\bbs"));
    EXPECT_TRUE(plat_path_inside("C:\\BBS", "c:\\"));
    EXPECT_FALSE(plat_path_inside("C:\\BBSX", "C:\\BBS"));
    EXPECT_FALSE(plat_path_inside("D:\\BBS", "C:\\"));
}

// The fixture's file helpers take names in the ANSI code page on Windows:
// these tests look at the names through the wide-character API.
TEST_F(windows_names, names_in_utf8_and_in_code_page_437_name_their_characters)
{
    // "\x81" is u with diaeresis in code page 437, as a DOS editor writes it.
    trap(write_card_text("M\x81LLER.BBS", END_APPEND, "DOS"));
    trap(write_card_text("M\xc3\xbcLLER.BBS", END_APPEND, "UTF"));
    std::vector<std::string> names;
    ASSERT_TRUE(list_directory(PLAT_HERE, names).ok());
    EXPECT_EQ(names, std::vector<std::string>{"M\xc3\xbcLLER.BBS"});
    EXPECT_NE(GetFileAttributesW((widen(dir) + L"\\M\u00fcLLER.BBS").c_str()),
              INVALID_FILE_ATTRIBUTES);
    std::string line;
    trap(open_file("m\x81ller.bbs", MODE_READ_SHARED, 1));
    trap(read_line(1, line));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(line, "DOSUTF");
}

TEST_F(windows_names, a_mapped_drive_under_a_name_outside_ascii_is_found)
{
    std::wstring drive = widen(dir) + L"\\Z\u00fcrich";
    ASSERT_TRUE(CreateDirectoryW(drive.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((drive + L"\\BBS").c_str(), nullptr));
    HANDLE f = CreateFileW((drive + L"\\BBS\\USERS.DAT").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    DWORD done;
    ASSERT_TRUE(WriteFile(f, "users", 5, &done, nullptr));
    CloseHandle(f);
    set_env(spare_variable.c_str(), narrow(drive));
    std::string host = host_of(std::string(1, spare) + ":\\BBS\\USERS.DAT");
    PlatDir held;
    ASSERT_TRUE(plat_open_dir(plat_dir_of(host), held).ok()) << host;
    PlatHandle h;
    PlatStat st;
    ASSERT_TRUE(plat_open_read_at(held, "USERS.DAT", h, st).ok()) << host;
    plat_close_dir(held);
    char text[8] = {};
    size_t got = 0;
    EXPECT_TRUE(plat_read_at(h, 0, text, sizeof text, got).ok());
    plat_close(h);
    EXPECT_EQ(std::string(text, got), "users");
}
