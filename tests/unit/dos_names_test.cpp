// DOS names: made canonical, checked for devices, mapped onto the host.

#include "door_fixture.h"
#include "platform.h"

#include <cstdlib>
#include <sys/stat.h>

struct CanonicalCase {
    std::string name;
    DosRoot root;
    char drive;
    std::vector<std::string> parts;
};

class canonical_names : public ::testing::TestWithParam<CanonicalCase>
{
};

TEST_P(canonical_names, make_name_splits_on_both_separators)
{
    const CanonicalCase &c = GetParam();
    DosName dn = canonical_dos_name(c.name);
    EXPECT_EQ(dn.root, c.root) << c.name;
    EXPECT_EQ(dn.drive, c.drive) << c.name;
    EXPECT_EQ(dn.parts, c.parts) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    names, canonical_names,
    ::testing::Values(
        CanonicalCase{"C:\\BBS\\DISPLAY\\7.BBS", ROOT_DRIVE, 'C', {"BBS", "DISPLAY", "7.BBS"}},
        CanonicalCase{"c:/bbs/x", ROOT_DRIVE, 'C', {"bbs", "x"}},
        CanonicalCase{"C:BBS", ROOT_DRIVE, 'C', {"BBS"}},
        CanonicalCase{"C:\\BBS\\\\DISPLAY", ROOT_DRIVE, 'C', {"BBS", "DISPLAY"}},
        CanonicalCase{"\\BBS\\X", ROOT_CURRENT_DRIVE, 0, {"BBS", "X"}},
        CanonicalCase{"/srv/bbs", ROOT_HOST, 0, {"srv", "bbs"}},
        CanonicalCase{"WISHLY.CFG", ROOT_NONE, 0, {"WISHLY.CFG"}},
        CanonicalCase{"A\\B/C", ROOT_NONE, 0, {"A", "B", "C"}}));

TEST(dos_devices, nul_and_con_are_devices_anywhere)
{
    struct {
        const char *name;
        DosDevice device;
    } cases[] = {
        {"NUL", DEVICE_NUL},          {"nul", DEVICE_NUL},   {"NUL.TXT", DEVICE_NUL},
        {"C:\\BBS\\NUL", DEVICE_NUL}, {"CON", DEVICE_CON},   {"con:", DEVICE_CON},
        {"CONFIG.SYS", DEVICE_NONE},  {"NULL", DEVICE_NONE}, {"C:\\NUL\\X.BBS", DEVICE_NONE},
        {"7.BBS", DEVICE_NONE}};
    for (const auto &c : cases)
        EXPECT_EQ(dos_device_of(canonical_dos_name(c.name)), c.device) << c.name;
}

class host_mapping : public DoorTest
{
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        unsetenv("DOS_DRIVE_C");
        unsetenv("DOS_DRIVE_D");
    }
    void TearDown() override
    {
        unsetenv("DOS_DRIVE_C");
        unsetenv("DOS_DRIVE_D");
        DoorTest::TearDown();
    }
};

TEST_F(host_mapping, drive_maps_to_its_directory_case_insensitively)
{
    write_file(path("drive/srv/bbs/mwork/users.dat"), "u");
    setenv("DOS_DRIVE_C", path("drive/").c_str(), 1);
    EXPECT_EQ(host_of("C:\\SRV\\BBS\\MWORK\\USERS.DAT"), path("drive/srv/bbs/mwork/users.dat"));
    EXPECT_EQ(host_of("c:/Srv/Bbs/MWork/Users.Dat"), path("drive/srv/bbs/mwork/users.dat"));
}

TEST_F(host_mapping, native_absolute_path_upper_cased_is_still_found)
{
    write_file(path("srv/bbs/mwork/users.dat"), "u");
    std::string upper = path("SRV/BBS/MWORK/USERS.DAT");
    // The temporary directory's own name has lower-case letters too.
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    EXPECT_EQ(host_of(upper), path("srv/bbs/mwork/users.dat"));
}

TEST_F(host_mapping, exact_spelling_wins_then_first_in_byte_order)
{
    write_file(path("File"), "1");
    write_file(path("FILE"), "2");
    write_file(path("file"), "3");
    EXPECT_EQ(host_of("File"), "File");
    EXPECT_EQ(host_of("fILE"), "FILE");
    write_file(path("only/Mixed.Bbs"), "x");
    write_file(path("only/mixed.bbs"), "y");
    EXPECT_EQ(host_of("ONLY\\MIXED.BBS"), "only/Mixed.Bbs");
}

TEST_F(host_mapping, missing_last_component_keeps_its_spelling)
{
    mkdir(path("display").c_str(), 0755);
    EXPECT_EQ(host_of("DISPLAY\\12.BBS"), "display/12.BBS");
}

TEST_F(host_mapping, missing_directory_is_a_missing_path)
{
    host_of("NODIR\\12.BBS", ERR_PATH_NOT_FOUND);
    write_file(path("plain"), "x");
    host_of("PLAIN\\12.BBS", ERR_PATH_NOT_FOUND);
}

TEST_F(host_mapping, unmapped_drive_fails_as_unmapped)
{
    host_of("D:\\BBS\\USERS.DAT", ERR_DRIVE_NOT_MAPPED);
    setenv("DOS_DRIVE_D", "", 1);
    host_of("D:\\BBS\\USERS.DAT", ERR_DRIVE_NOT_MAPPED);
    trap(open_file("D:\\BBS\\USERS.DAT", MODE_READ_SHARED, 1));
    EXPECT_EQ(error_flag.value(), 1);
    EXPECT_EQ(open_file("D:\\BBS\\USERS.DAT", MODE_APPEND_SHARED, 1).error, ERR_DRIVE_NOT_MAPPED);
    EXPECT_EQ(host_path_looked_for("D:\\BBS\\USERS.DAT"), "");
}

TEST_F(host_mapping, leading_backslash_is_the_root_of_the_current_drive)
{
    write_file(path("c/bbs/work/x"), "x");
    write_file(path("c/COMMAND.COM"), "x");
    setenv("DOS_DRIVE_C", path("c").c_str(), 1);
    ASSERT_EQ(chdir(path("c/bbs/work").c_str()), 0);
    EXPECT_EQ(plat_real_path(host_of("\\COMMAND.COM")), plat_real_path(path("c/COMMAND.COM")));
    unsetenv("DOS_DRIVE_C");
    EXPECT_EQ(host_of("\\tmp"), "/tmp") << "no mapped drive holds the cwd";
}

TEST_F(host_mapping, reserved_device_names_are_never_files)
{
    for (const char *name : {"AUX", "prn.txt", "COM1", "lpt9.bbs", "C:\\BBS\\COM3"})
        EXPECT_EQ(dos_device_of(canonical_dos_name(name)), DEVICE_RESERVED) << name;
    for (const char *name : {"COM", "COM10", "LPT0", "AUXILIARY"})
        EXPECT_EQ(dos_device_of(canonical_dos_name(name)), DEVICE_NONE) << name;
}

TEST_F(host_mapping, spelling_another_process_creates_later_is_found)
{
    // The first lookup lists DISPLAY and keeps the listing; a file the host
    // creates afterwards in another spelling changes the directory, so the
    // listing is made anew and the new spelling found.
    mkdir(path("display").c_str(), 0755);
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name("DISPLAY\\12.BBS"), file).ok());
    EXPECT_EQ(file.path, "display/12.BBS");
    write_file(path("display/12.bbs"), "host's");
    ASSERT_TRUE(names.find_file(canonical_dos_name("DISPLAY\\12.BBS"), file).ok());
    EXPECT_EQ(file.path, "display/12.bbs");
}

TEST_F(host_mapping, own_creates_and_removes_keep_the_listing_current)
{
    mkdir(path("display").c_str(), 0755);
    write_file(path("display/7.bbs"), "x");
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name("DISPLAY\\8.BBS"), file).ok());
    write_file(path("display/8.Bbs"), "made by the program");
    names.note_created("display/8.Bbs");
    ASSERT_TRUE(names.find_file(canonical_dos_name("DISPLAY\\8.BBS"), file).ok());
    EXPECT_EQ(file.path, "display/8.Bbs");
    ASSERT_EQ(unlink(path("display/7.bbs").c_str()), 0);
    names.note_removed("display/7.bbs");
    ASSERT_TRUE(names.find_file(canonical_dos_name("DISPLAY\\7.BBS"), file).ok());
    EXPECT_EQ(file.path, "display/7.BBS");
}
