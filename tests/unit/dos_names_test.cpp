// DOS names: made canonical, checked for devices, mapped onto the host.

#include "door_fixture.h"
#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_TRUE(error_flag.is_set());
    EXPECT_EQ(open_file("D:\\BBS\\USERS.DAT", MODE_WRITE, 1).error, ERR_DRIVE_NOT_MAPPED);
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

// A name of few letters ("12.BBS") is looked for by asking for each of
// its spellings; one of more letters ("LOGON12.BBS") in the directory's
// listing, kept exact by a watch. Both must find what the other would.
class host_lookups : public host_mapping, public ::testing::WithParamInterface<const char *>
{
protected:
    // "DISPLAY\<base>.<ext>" in DOS and "display/<spelling>" on the host.
    std::string dos(const char *ext) const { return std::string("DISPLAY\\") + GetParam() + ext; }
    std::string host(const std::string &spelling) const { return "display/" + spelling; }
    std::string base_in(bool small) const
    {
        std::string b = GetParam();
        if (small)
            for (char &c : b)
                c = (char)std::tolower((unsigned char)c);
        return b;
    }
};

TEST_P(host_lookups, spelling_another_process_creates_later_is_found)
{
    // The first lookup finds nothing; a file the host creates afterwards in
    // another spelling is found by the next.
    mkdir(path("display").c_str(), 0755);
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    EXPECT_EQ(file.path, host(base_in(false) + ".BBS"));
    write_file(path(host(base_in(true) + ".bbs")), "host's");
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    EXPECT_EQ(file.path, host(base_in(true) + ".bbs"));
}

TEST_P(host_lookups, own_creates_and_removes_keep_the_lookup_current)
{
    mkdir(path("display").c_str(), 0755);
    write_file(path(host(base_in(false) + ".ANS")), "x");
    write_file(path(host(base_in(true) + ".rip")), "x");
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    write_file(path(host(base_in(false) + ".Bbs")), "made by the program");
    names.note_created(host(base_in(false) + ".Bbs"));
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    EXPECT_EQ(file.path, host(base_in(false) + ".Bbs"));
    ASSERT_EQ(unlink(path(host(base_in(true) + ".rip")).c_str()), 0);
    names.note_removed(host(base_in(true) + ".rip"));
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".RIP")), file).ok());
    EXPECT_EQ(file.path, host(base_in(false) + ".RIP"));
}

TEST_P(host_lookups, asked_and_listed_spellings_agree)
{
    // Every spelling of the name exists but the one in capitals: the first
    // in byte order wins, whether the run still asks or lists. A run that
    // has asked often enough lists instead.
    mkdir(path("display").c_str(), 0755);
    const std::string capitals = std::string(GetParam()) + ".BBS";
    std::vector<std::string> spellings;
    for (unsigned small = 1; small < 64; small++) {
        std::string s = capitals;
        size_t letter = 0;
        for (char &c : s)
            if (c >= 'A' && c <= 'Z' && letter++ < 6 && (small >> (letter - 1) & 1))
                c = (char)(c - 'A' + 'a');
        spellings.push_back(s);
    }
    std::sort(spellings.begin(), spellings.end());
    spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
    spellings.erase(std::remove(spellings.begin(), spellings.end(), capitals), spellings.end());
    for (size_t i = 1; i < spellings.size(); i++)
        write_file(path(host(spellings[i])), "later in byte order");
    write_file(path(host(spellings[0])), "first");
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    EXPECT_EQ(file.path, host(spellings[0]));
    for (int i = 0; i < 2000; i++)
        ASSERT_TRUE(
            names.find_file(canonical_dos_name("DISPLAY\\" + std::to_string(i) + ".ANS"), file)
                .ok());
    EXPECT_EQ(file.path, "display/1999.ANS");
    ASSERT_TRUE(names.find_file(canonical_dos_name(dos(".BBS")), file).ok());
    EXPECT_EQ(file.path, host(spellings[0])) << "after the run's asks ran out";
}

INSTANTIATE_TEST_SUITE_P(names, host_lookups, ::testing::Values("12", "LOGON12"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param) == "12" ? "few_letters_asked"
                                                                    : "more_letters_listed";
                         });

TEST_F(host_mapping, settled_directory_is_listed_again_when_its_stamp_moves)
{
    // A directory untouched for a while is listed without a watch and kept
    // by its stamp, which any later change moves.
    mkdir(path("work").c_str(), 0755);
    write_file(path("work/WISHLY.CFG"), "x");
    PlatDir dir;
    ASSERT_TRUE(plat_open_dir(path("work"), dir).ok());
    PlatStat st;
    for (int i = 0; i < 40; i++) {
        ASSERT_TRUE(plat_stat_dir(dir, st).ok());
        if (plat_stamp_settled(st.change_stamp))
            break;
        usleep(100000);
    }
    plat_close_dir(dir);
    ASSERT_TRUE(plat_stamp_settled(st.change_stamp));
    DosNames names;
    HostFile file;
    ASSERT_TRUE(names.find_file(canonical_dos_name("WORK\\WISHLY.BBS"), file).ok());
    EXPECT_EQ(file.path, "work/WISHLY.BBS");
    write_file(path("work/Wishly.bbs"), "drawn meanwhile");
    ASSERT_TRUE(names.find_file(canonical_dos_name("WORK\\WISHLY.BBS"), file).ok());
    EXPECT_EQ(file.path, "work/Wishly.bbs");
    write_file(path("work/WISHLY.bbs"), "and another, first in byte order");
    ASSERT_TRUE(names.find_file(canonical_dos_name("WORK\\WISHLY.BBS"), file).ok());
    EXPECT_EQ(file.path, "work/WISHLY.bbs") << "watched since its stamp moved";
}
