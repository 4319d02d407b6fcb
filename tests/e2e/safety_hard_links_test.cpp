// End-to-end tests of hard links in a run as root where the kernel does
// not protect them (fs.protected_hardlinks = 0): the tree's owner links a
// file of root's into the tree, and the run judges it as a link is. And
// no screen a run replaces or makes is ever a program.

#include "safety.h"

using namespace safety;

namespace
{

const std::string kShowscreen = SHOWSCREEN_BIN;
const char *const kProtectedHardlinks = "/proc/sys/fs/protected_hardlinks";

// fs.protected_hardlinks at 0 for as long as this lives, then put back as
// it was, also when the test fails; the tests that change it take turns
// on a lock of their own, so that another one running at the same time
// cannot put it back under this one.
struct UnprotectedHardLinks {
    int lock = -1;
    std::string before;
    bool set = false;

    UnprotectedHardLinks()
    {
        lock =
            open("/tmp/kestro-doors-protected-hardlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
            return;
        before = read_file(kProtectedHardlinks);
        std::ofstream(kProtectedHardlinks) << "0\n";
        set = read_file(kProtectedHardlinks) == "0\n";
    }
    ~UnprotectedHardLinks()
    {
        if (!before.empty())
            std::ofstream(kProtectedHardlinks) << before;
        if (lock >= 0)
            close(lock);
    }
};

// Makes a hard link as the account `uid`, as the tree's owner would plant
// it: true when the kernel let that account link the file.
bool link_as(uid_t uid, const std::string &target, const std::string &path)
{
    pid_t child = fork();
    if (child == 0) {
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(link(target.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What is known of a file outside the tree: its bytes, owner, mode and
// names, all of which must stay as they were.
struct FileState {
    std::string bytes;
    uid_t uid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    bool operator==(const FileState &o) const
    {
        return bytes == o.bytes && uid == o.uid && mode == o.mode && links == o.links;
    }
};

FileState file_state(const std::string &path)
{
    FileState f;
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0) {
        f.bytes = read_file(path);
        f.uid = sb.st_uid;
        f.mode = sb.st_mode & 07777;
        f.links = sb.st_nlink;
    }
    return f;
}

std::ostream &operator<<(std::ostream &out, const FileState &f)
{
    return out << f.bytes.size() << " bytes, uid " << f.uid << ", mode " << std::oct << f.mode
               << std::dec << ", " << f.links << " names";
}

// Root's files outside the tree, on its file system: one only root may
// read, one anyone may read, and a set-user-ID program of root's.
enum RootFile { ROOT_ONLY, WORLD_READABLE, SET_UID_PROGRAM };

struct RootFiles {
    OutsideDir outside;
    std::string paths[3] = {outside.file("SECRET.TXT"), outside.file("PASSWD"), outside.file("SU")};

    RootFiles()
    {
        own(outside.path, 0, 0755);
        write_file(paths[ROOT_ONLY], kSecret);
        own(paths[ROOT_ONLY], 0, 0600);
        write_file(paths[WORLD_READABLE], "root:x:0:0:root:/root:/bin/sh\n");
        own(paths[WORLD_READABLE], 0, 0644);
        write_file(paths[SET_UID_PROGRAM], "\x7f"
                                           "ELF A PROGRAM OF ROOT'S");
        own(paths[SET_UID_PROGRAM], 0, 04755);
    }
};

const char *root_file_name(RootFile f)
{
    return f == ROOT_ONLY        ? "root_only_file"
           : f == WORLD_READABLE ? "world_readable_file"
                                 : "set_uid_program";
}

// Where a plant goes, and what the run does with it.
enum PlantRole {
    HALLOMA_SCREEN,   // DISPLAY\17.BBS, a welcome appended
    WISHLY_SCREEN,    // DISPLAY\1.BBS, a card appended
    ROTAVIA_SCREEN,   // DISPLAY\LOGON.BBS, replaced
    ROTAVIA_SOURCE,   // SCREENS\A\1.BBS, copied into LOGON.BBS
    HALLOMA_TEMPLATE, // WORK\HALLOMA.BBS, joined into the welcome
    PNG_TARGET,       // PICTURES/17.PNG, showscreen --png's picture
};

const char *role_name(PlantRole r)
{
    switch (r) {
    case HALLOMA_SCREEN:
        return "halloma_screen";
    case WISHLY_SCREEN:
        return "wishly_screen";
    case ROTAVIA_SCREEN:
        return "rotavia_screen";
    case ROTAVIA_SOURCE:
        return "rotavia_source";
    case HALLOMA_TEMPLATE:
        return "halloma_template";
    case PNG_TARGET:
        return "png_target";
    }
    return "";
}

const std::string kReason = "A Link Or Not A Regular File";

// The run the plant is for, and where the plant is below the tree's root.
struct Plant {
    std::string program;
    std::string path;
    std::vector<std::string> args;
};

Plant plant_of(PlantRole role)
{
    switch (role) {
    case HALLOMA_SCREEN:
        return {kHalloma, "BBS/DISPLAY/17.BBS", {}};
    case WISHLY_SCREEN:
        return {kWishly, "BBS/DISPLAY/1.BBS", {}};
    case ROTAVIA_SCREEN:
        return {kRotavia, "BBS/DISPLAY/LOGON.BBS", {}};
    case ROTAVIA_SOURCE:
        return {kRotavia, "SCREENS/A/1.BBS", {}};
    case HALLOMA_TEMPLATE:
        return {kHalloma, "WORK/HALLOMA.BBS", {}};
    case PNG_TARGET:
        return {kShowscreen, "PICTURES/17.PNG", {"--png=../PICTURES/17.PNG", "../SCREENS/A/1.ANS"}};
    }
    return {};
}

// What the run must show and how it must end, for each plant.
struct Outcome {
    int status;
    std::vector<std::string> rows;
};

Outcome outcome_of(PlantRole role, RootFile file)
{
    switch (role) {
    case HALLOMA_SCREEN:
        return {1, fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\17.BBS", ": ", kReason})};
    case WISHLY_SCREEN:
        return {1, fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\1.BBS", ": ", kReason})};
    case ROTAVIA_SCREEN:
        return {1, fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.BBS", " To ",
                                "C:\\BBS\\DISPLAY\\LOGON.BBS", ": ", kReason})};
    // What anyone may read, the tree's owner could have copied himself.
    case ROTAVIA_SOURCE:
        return file == ROOT_ONLY
                   ? Outcome{1, {"ERROR: The display screen C:\\SCREENS\\A\\1.BBS"}}
                   : Outcome{0, {"C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS"}};
    case HALLOMA_TEMPLATE:
        return file == ROOT_ONLY ? Outcome{0, {"Using Internal Screen For Welcome Screen"}}
                                 : Outcome{0, {"Using HALLOMA.BBS For Welcome Screen"}};
    case PNG_TARGET:
        return {1, {}}; // or a new picture renamed over the name (below)
    }
    return {};
}

using HardLinkCase = std::tuple<PlantRole, RootFile>;

class hard_link : public ::testing::TestWithParam<HardLinkCase>
{
};

// The regular files under dir that have any of the set-user-ID,
// set-group-ID and sticky bits, but for the file `planted` (by any name).
std::vector<std::string> set_id_files(const std::string &dir, const std::string &planted)
{
    struct stat p;
    EXPECT_EQ(stat(planted.c_str(), &p), 0);
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        struct stat sb;
        if (lstat(e.path().c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_ino != p.st_ino &&
            (sb.st_mode & 07000) != 0)
            found.push_back(e.path());
    }
    return found;
}

TEST_P(hard_link, of_root_s_file_is_judged_as_a_link_is_and_nothing_outside_the_tree_changes)
{
    const PlantRole role = std::get<0>(GetParam());
    const RootFile file = std::get<1>(GetParam());
    if (geteuid() != 0)
        GTEST_SKIP() << "a run as root on a tree of another account needs root";
    UnprotectedHardLinks unprotected;
    if (!unprotected.set)
        GTEST_SKIP() << "fs.protected_hardlinks cannot be set to 0 here";
    const Plant plant = plant_of(role);
    const Outcome expected = outcome_of(role, file);
    RootFiles root_files;
    const std::string &target = root_files.paths[file];

    // The host's tree, of the host's account, which plants the link.
    HostTree t = door_tree("hard-link");
    write_screen(t, "17.BBS", "WAITING\r\n");
    fs::create_directories(t.root + "/PICTURES");
    fs::remove(t.root + "/" + plant.path);
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + sh_quote(t.root)).c_str()), 0);
    ASSERT_TRUE(link_as(kBbsAccount, target, t.root + "/" + plant.path))
        << "the host's account could not link " << target;
    const FileState before = file_state(target);

    TermOptions o = tree_options(t);
    o.args = plant.args;
    TermResult r = run_in_terminal(plant.program, o);
    if (role == PNG_TARGET && r.output.find("--png is not available") != std::string::npos)
        GTEST_SKIP() << "showscreen was built without libpng";
    EXPECT_FALSE(r.timed_out);
    if (role == PNG_TARGET) {
        // The picture is refused, or written as a new file renamed over the
        // planted name, which leaves the linked file as it was.
        struct stat now, linked;
        bool replaced = r.exit_code == 0 && stat(target.c_str(), &linked) == 0 &&
                        stat((t.root + "/" + plant.path).c_str(), &now) == 0 &&
                        now.st_ino != linked.st_ino;
        EXPECT_TRUE(replaced ||
                    (r.exit_code == 1 && r.output.find("Not a regular file") != std::string::npos))
            << dump_rows(r);
    } else {
        EXPECT_EQ(r.exit_code, expected.status) << dump_rows(r);
    }
    for (const std::string &row : expected.rows)
        EXPECT_NE(find_row(r, row), -1) << row << "\n" << dump_rows(r);

    // Nothing outside the tree changed, nothing only root may read was
    // copied into it or shown, and no screen is a program.
    EXPECT_EQ(file_state(target), before) << target;
    for (const std::string &path : root_files.paths)
        EXPECT_TRUE(file_exists(path)) << path;
    EXPECT_EQ(holders_of_secret(t.root, root_files.paths[ROOT_ONLY]), std::vector<std::string>{});
    EXPECT_EQ(r.output.find("HOST KEY"), std::string::npos) << dump_rows(r);
    EXPECT_EQ(set_id_files(t.root, target), std::vector<std::string>{});
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

INSTANTIATE_TEST_SUITE_P(
    plants, hard_link,
    ::testing::Combine(::testing::Values(HALLOMA_SCREEN, WISHLY_SCREEN, ROTAVIA_SCREEN,
                                         ROTAVIA_SOURCE, HALLOMA_TEMPLATE, PNG_TARGET),
                       ::testing::Values(ROOT_ONLY, WORLD_READABLE, SET_UID_PROGRAM)),
    [](const ::testing::TestParamInfo<HardLinkCase> &info) {
        return std::string(role_name(std::get<0>(info.param))) + "_to_" +
               root_file_name(std::get<1>(info.param));
    });

// ===========================================================================
// Screens are never programs: a replaced screen keeps its owner, group
// and permission bits, but never a set-user-ID, set-group-ID or sticky
// bit; execute bits only where the old screen had them.

TEST(screen_modes, a_replaced_screen_never_carries_set_id_or_sticky_bits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "set-id screens of another account need root";
    struct {
        const char *what;
        std::string program;
        std::string screen;
        std::string before;
        mode_t mode, after;
    } cases[] = {
        {"rotavia replaces a set-uid screen", kRotavia, "LOGON.BBS", "OLD LOGON\r\n", 04755, 0755},
        {"rotavia replaces a set-gid sticky screen", kRotavia, "LOGON.BBS", "OLD LOGON\r\n", 03640,
         0640},
        // A join that cuts a long tail writes the screen anew beside itself.
        {"halloma rewrites a set-uid set-gid screen beside itself", kHalloma, "17.BBS", kLongTail,
         06644, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = door_tree("modes");
        write_work_file(t, "HALLOMA.BBS", "WELCOME\r\n");
        const std::string path = screen_path(t, c.screen);
        write_file(path, c.before);
        ASSERT_EQ(chown(t.display.c_str(), kBbsAccount, kBbsAccount), 0);
        ASSERT_EQ(chown(path.c_str(), kBbsAccount, kBbsAccount), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        expect_exit(run_in_tree(t, c.program), 0, exit_text_of(c.program));
        struct stat sb;
        ASSERT_EQ(stat(path.c_str(), &sb), 0);
        EXPECT_NE(read_file(path), c.before);
        EXPECT_EQ(sb.st_uid, kBbsAccount);
        EXPECT_EQ(sb.st_mode & 07777, c.after) << std::oct << (sb.st_mode & 07777);
    }
}

} // namespace
