// End-to-end tests of the three programs on a live host tree: links,
// pipes and devices where screens are written, the host and other runs
// writing the same screens meanwhile, SAUCE records, read errors, sources
// that change under a copy, owners and modes, signals, stale temporary
// files, and bytes from files shown on the console. Every race is played
// out on purpose: the run is stopped at a chosen call (tests/race) and the
// other writer acts while it stands still.

#include "programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

const std::string kStrace = STRACE_BIN;

const char MARK = '\x1a';

// ---------------------------------------------------------------------------
// The host tree, set up for all three programs (tree_for_all_three).

HostTree door_tree(const std::string &tag)
{
    return tree_for_all_three("safety-" + tag);
}

// The template of wishly or halloma.
std::string template_name(const std::string &program)
{
    return program == kWishly ? "WISHLY.BBS" : "HALLOMA.BBS";
}

// What a run of wishly or halloma writes into screens that did not exist,
// with the template `templ` ("" for none): the cards of an ordinary run,
// which a run on a live tree must leave whole.
std::map<std::string, std::string> fresh_screens(const std::string &program,
                                                 const std::string &templ)
{
    HostTree t = door_tree("fresh");
    if (!templ.empty())
        write_work_file(t, template_name(program), templ);
    TermResult r = run_in_tree(t, program);
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    return display_files(t);
}

// A directory outside the host tree, and gone with its record.
struct OutsideDir {
    std::string path = make_temp_dir("outside");
    ~OutsideDir() { remove_tree(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// A temporary file name of the process held by held_run, in shell words:
// ~$HELD_PID_<n>.$$$
std::string held_temporary(int n)
{
    return "\"~${HELD_PID}_" + std::to_string(n) + ".\"'$$$'";
}

// Runs a program with its arguments under held_run, stopped before call
// `stop` ("write:1") while `action` runs (cd'd into the working directory).
TermResult held_in_tree(const HostTree &t, const std::string &stop, const std::string &action,
                        const std::vector<std::string> &program, const EnvPairs &env = {})
{
    TermOptions o = tree_options(t, env);
    o.env.push_back({"DOOR_STOP_AT", stop});
    o.args = {"--action", action, "--"};
    o.args.insert(o.args.end(), program.begin(), program.end());
    return run_in_terminal(kHeldRun, o);
}

// The names of DISPLAY that are temporary files of a copy.
std::set<std::string> temporaries_in(const std::string &dir)
{
    std::set<std::string> found;
    for (const std::string &name : names_in(dir))
        if (name[0] == '~')
            found.insert(name);
    return found;
}

// ===========================================================================
// Links, pipes and devices where a screen is written: never written
// through, never opened for writing, and the screen counts as one that
// cannot be written.

enum Role {
    WISHLY_CARD,          // the built-in card appended to 1.BBS
    WISHLY_TEMPLATE_CARD, // WISHLY.BBS joined to 1.BBS, the footer appended
    HALLOMA_WELCOME,
    HALLOMA_TEMPLATE_WELCOME,
    ROTAVIA_DESTINATION, // LOGON.BBS replaced by a copy
};

enum EntryKind {
    LINK_TO_A_FILE,
    DANGLING_LINK,
    FIFO,
    CHARACTER_DEVICE,
    LINK_TO_A_DEVICE,
    DIRECTORY
};

const char *role_name(Role role)
{
    switch (role) {
    case WISHLY_CARD:
        return "wishly_card";
    case WISHLY_TEMPLATE_CARD:
        return "wishly_template_card";
    case HALLOMA_WELCOME:
        return "halloma_welcome";
    case HALLOMA_TEMPLATE_WELCOME:
        return "halloma_template_welcome";
    case ROTAVIA_DESTINATION:
        return "rotavia_destination";
    }
    return "";
}

const char *kind_name(EntryKind kind)
{
    switch (kind) {
    case LINK_TO_A_FILE:
        return "link_to_a_file_outside";
    case DANGLING_LINK:
        return "dangling_link";
    case FIFO:
        return "fifo_without_a_reader";
    case CHARACTER_DEVICE:
        return "character_device";
    case LINK_TO_A_DEVICE:
        return "link_to_dev_null";
    case DIRECTORY:
        return "directory";
    }
    return "";
}

// What an entry is: its type, where a link points, which device it is.
struct EntryState {
    mode_t type = 0;
    std::string link;
    dev_t device = 0;
    bool operator==(const EntryState &o) const
    {
        return type == o.type && link == o.link && device == o.device;
    }
};

EntryState entry_state(const std::string &path)
{
    EntryState e;
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0)
        return e;
    e.type = sb.st_mode & S_IFMT;
    e.device = S_ISCHR(sb.st_mode) ? sb.st_rdev : 0;
    if (S_ISLNK(sb.st_mode))
        e.link = fs::read_symlink(path).string();
    return e;
}

// Makes the entry; false when this process may not (a device node needs
// root).
bool make_entry(EntryKind kind, const std::string &path, const OutsideDir &outside)
{
    switch (kind) {
    case LINK_TO_A_FILE:
        return symlink(outside.file("TARGET.TXT").c_str(), path.c_str()) == 0;
    case DANGLING_LINK:
        return symlink(outside.file("MISSING.TXT").c_str(), path.c_str()) == 0;
    case FIFO:
        return mkfifo(path.c_str(), 0666) == 0;
    case CHARACTER_DEVICE:
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case LINK_TO_A_DEVICE:
        return symlink("/dev/null", path.c_str()) == 0;
    case DIRECTORY:
        return mkdir(path.c_str(), 0777) == 0;
    }
    return false;
}

// The opens in a log of `strace -f -y` that could write (O_WRONLY, O_RDWR,
// O_CREAT or O_TRUNC) and either opened one of `paths` or aimed at one
// without being an exclusive create (which never opens what is there). A
// name relative to a directory's descriptor is aimed at the path below the
// directory strace shows for it.
std::vector<std::string> writing_opens(const std::string &log, const std::set<std::string> &paths)
{
    static const std::regex open_line(
        R"re(\bopen(?:at)?\((?:(?:AT_FDCWD|\d+<([^>]*)>|[^,"]*), )?"((?:[^"\\]|\\.)*)", ([A-Z0-9_|]+)[^)]*\) = (-?\d+)(?:<([^>]*)>)?)re");
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, open_line))
            continue;
        std::string flags = m[3];
        std::string name = m[2];
        if (m[1].matched && !name.empty() && name[0] != '/')
            name = m[1].str() + "/" + name;
        bool writing = flags.find("O_WRONLY") != std::string::npos ||
                       flags.find("O_RDWR") != std::string::npos ||
                       flags.find("O_CREAT") != std::string::npos ||
                       flags.find("O_TRUNC") != std::string::npos;
        bool exclusive =
            flags.find("O_CREAT") != std::string::npos && flags.find("O_EXCL") != std::string::npos;
        bool opened = std::stoi(m[4]) >= 0 && paths.count(m[5]) > 0;
        bool aimed = paths.count(name) > 0 && !exclusive;
        if (writing && (opened || aimed))
            found.push_back(line);
    }
    return found;
}

// A path and the path the kernel reports for it.
std::set<std::string> both_spellings(const std::string &path)
{
    std::set<std::string> s = {path};
    std::error_code ec;
    fs::path dir = fs::canonical(fs::path(path).parent_path(), ec);
    if (!ec)
        s.insert((dir / fs::path(path).filename()).string());
    return s;
}

// Options that run a command in the tree under `strace -f -y`, which logs
// every open, with the path of what it opened, into `log`. (Leak checks
// cannot run under ptrace.)
TermOptions traced_options(const HostTree &t, const std::string &log, EnvPairs env,
                           const std::vector<std::string> &command)
{
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    TermOptions o = tree_options(t, env);
    o.args = {"-f", "-y", "-qq", "-e", "trace=open,openat,creat", "-o", log, "--"};
    o.args.insert(o.args.end(), command.begin(), command.end());
    return o;
}

using RoleAndKind = std::tuple<Role, EntryKind>;

class unwritable_screen : public ::testing::TestWithParam<RoleAndKind>
{
};

TEST_P(unwritable_screen, is_never_written_through_or_opened_and_is_named_and_the_run_goes_on)
{
    const Role role = std::get<0>(GetParam());
    const EntryKind kind = std::get<1>(GetParam());
    const bool wishly = role == WISHLY_CARD || role == WISHLY_TEMPLATE_CARD;
    const bool rotavia = role == ROTAVIA_DESTINATION;
    const bool with_template = role == WISHLY_TEMPLATE_CARD || role == HALLOMA_TEMPLATE_WELCOME;
    const std::string program = wishly ? kWishly : rotavia ? kRotavia : kHalloma;
    const std::string base = wishly ? "1" : rotavia ? "LOGON" : "17";
    const std::string templ = "CARD READ THROUGH A LINK\r\n";

    OutsideDir outside;
    write_file(outside.file("TARGET.TXT"), "A FILE OUTSIDE THE HOST TREE\r\n");
    HostTree t = door_tree("entry");
    const std::string entry = screen_path(t, base + ".BBS");
    if (!make_entry(kind, entry, outside))
        GTEST_SKIP() << "this process may not make a " << kind_name(kind);
    const EntryState before = entry_state(entry);
    // Templates and source screens are read through links.
    if (with_template) {
        write_file(outside.file("CARD.BBS"), templ);
        fs::create_symlink(outside.file("CARD.BBS"), work_file(t, template_name(program)));
    }
    write_file(outside.file("SOURCE.ANS"), "SOURCE ANS FROM OUTSIDE\r\n");
    fs::remove(source_screen_path(t, "A", "1.ANS"));
    fs::create_symlink(outside.file("SOURCE.ANS"), source_screen_path(t, "A", "1.ANS"));
    const std::set<std::string> outside_names = names_in(outside.path);

    const std::string log = t.root + "/strace.log";
    TermResult r = run_in_terminal(kStrace, traced_options(t, log, {}, {program}));
    expect_exit(r, 1, exit_text_of(program));

    // The screen is named, in light red, with the reason.
    const std::string reason = "A Link Or Not A Regular File";
    std::vector<std::string> named =
        rotavia
            ? fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.BBS", " To ",
                           "C:\\BBS\\DISPLAY\\LOGON.BBS", ": ", reason})
            : fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\" + base + ".BBS", ": ", reason});
    int at = find_rows(r, named);
    ASSERT_NE(at, -1) << dump_rows(r);
    EXPECT_TRUE(rows_in_colour(r, at, (int)named.size(), 12)) << dump_rows(r);

    // Nothing outside the tree was written, created or cut, and the entry
    // is what it was.
    EXPECT_EQ(entry_state(entry), before);
    EXPECT_EQ(names_in(outside.path), outside_names);
    EXPECT_EQ(read_file(outside.file("TARGET.TXT")), "A FILE OUTSIDE THE HOST TREE\r\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(screen_path(t, base + ".ANS"))));
    std::set<std::string> special = both_spellings(entry);
    for (const std::string &p : {outside.file("TARGET.TXT"), outside.file("MISSING.TXT")})
        special.merge(both_spellings(p));
    special.insert("/dev/null");
    std::vector<std::string> opens = writing_opens(read_file(log), special);
    EXPECT_TRUE(opens.empty()) << "opened for writing:\n" << opens.front();

    // The other flavours are written as in any run.
    std::map<std::string, std::string> screens = display_files(t);
    if (rotavia) {
        for (const char *row : {"C:\\SCREENS\\A\\1.ANS -=> C:\\BBS\\DISPLAY\\LOGON.ANS",
                                "C:\\SCREENS\\A\\1.RIP -=> C:\\BBS\\DISPLAY\\LOGON.RIP"})
            EXPECT_NE(find_row(r, row), -1) << row << "\n" << dump_rows(r);
        EXPECT_EQ(find_row(r, "C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS"), -1)
            << dump_rows(r);
        EXPECT_EQ(screens["LOGON.ANS"], "SOURCE ANS FROM OUTSIDE\r\n");
        EXPECT_EQ(screens["LOGON.RIP"], "SOURCE RIP\r\n");
        EXPECT_TRUE(temporaries_in(t.display).empty());
        return;
    }
    std::map<std::string, std::string> fresh = fresh_screens(program, with_template ? templ : "");
    for (const std::string &name : {base + ".ANS", base + ".RIP"})
        EXPECT_EQ(screens[name], fresh[name]) << name;
    if (wishly) {
        // BOB's card is what it would be beside a whole card of ALICE's:
        // the failure of one screen chooses no other user's.
        for (const std::string &name : flavours("2"))
            EXPECT_EQ(screens[name], fresh[name]) << name;
        int bob = find_row(r, "Creating Birthday Card For BOB");
        ASSERT_NE(bob, -1) << dump_rows(r);
        EXPECT_EQ(r.row(bob + 1), with_template
                                      ? "Using WISHLY.BBS For Happy Birthday Screen"
                                      : "Using Internal Screen For Happy Birthday Screen");
    }
}

INSTANTIATE_TEST_SUITE_P(
    roles, unwritable_screen,
    ::testing::Combine(::testing::Values(WISHLY_CARD, WISHLY_TEMPLATE_CARD, HALLOMA_WELCOME,
                                         HALLOMA_TEMPLATE_WELCOME, ROTAVIA_DESTINATION),
                       ::testing::Values(LINK_TO_A_FILE, DANGLING_LINK, FIFO, CHARACTER_DEVICE,
                                         LINK_TO_A_DEVICE, DIRECTORY)),
    [](const ::testing::TestParamInfo<RoleAndKind> &info) {
        return std::string(role_name(std::get<0>(info.param))) + "_" +
               kind_name(std::get<1>(info.param));
    });

// ===========================================================================
// Symbolic links anywhere in a path, in a run as root: followed only where
// the link's owner could have reached the target himself. The tree's links
// belong to the host's account (uid 65534) or to another account.

const uid_t kBbsAccount = 65534;
const uid_t kOtherAccount = 4321;

// What no caller may ever see: a file only root may read.
const std::string kSecret = "THE HOST KEY ONLY ROOT MAY READ\r\nA\r\n";

// Puts a link to target at path, in place of what is there, owned by
// owner.
void plant_link(const std::string &target, const std::string &path, uid_t owner)
{
    fs::remove_all(path);
    fs::create_symlink(target, path);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// A file or a directory made for an owner, with a mode.
void own(const std::string &path, uid_t owner, mode_t mode)
{
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The regular files under dir (links not followed) that hold the secret,
// but for the secret's own file (by any name).
std::vector<std::string> holders_of_secret(const std::string &dir, const std::string &secret_file)
{
    struct stat secret;
    EXPECT_EQ(stat(secret_file.c_str(), &secret), 0);
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        struct stat sb;
        if (lstat(e.path().c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
            sb.st_ino != secret.st_ino && read_file(e.path()).find("HOST KEY") != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

// Outside the tree: the secret (root's, mode 600); a directory only root
// may enter, holding a screen of root's; a directory of another account's
// that anyone may read and search, holding the secret as 1.BBS; and a
// directory of the host's account.
struct LinkTargets {
    OutsideDir outside;
    std::string secret = outside.file("SECRET.TXT");
    std::string root_dir = outside.file("ROOTONLY");
    std::string shared_dir = outside.file("SHARED");
    std::string bbs_dir = outside.file("BBSDISK");

    LinkTargets()
    {
        write_file(secret, kSecret);
        own(secret, 0, 0600);
        write_file(root_dir + "/LOGON.ANS", "ROOT'S OWN SCREEN\r\n");
        own(root_dir, 0, 0700);
        fs::create_directories(shared_dir);
        fs::create_hard_link(secret, shared_dir + "/1.BBS");
        own(shared_dir, kOtherAccount, 0755);
        fs::create_directories(bbs_dir);
        own(bbs_dir, kBbsAccount, 0755);
    }
};

enum LinkTarget { TO_SECRET, TO_ROOT_DIRECTORY, TO_SHARED_DIRECTORY, TO_BBS_DIRECTORY };

struct RefusedLinkCase {
    const char *what;
    std::string program;
    std::string link; // where the link is, below the tree's root
    LinkTarget target;
    uid_t owner;                   // the link's
    std::vector<std::string> rows; // rows the run shows
    int status;
};

class refused_link : public ::testing::TestWithParam<RefusedLinkCase>
{
};

TEST_P(refused_link, is_a_file_that_cannot_be_read_or_written_and_nothing_of_its_target_is_copied)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other accounts need root";
    const RefusedLinkCase &c = GetParam();
    LinkTargets targets;
    HostTree t = door_tree("refused-link");
    write_screen(t, "17.BBS", "WAITING\r\n");
    const std::string to[] = {targets.secret, targets.root_dir, targets.shared_dir,
                              targets.bbs_dir};
    plant_link(to[c.target], t.root + "/" + c.link, c.owner);
    std::map<std::string, std::set<std::string>> outside_names;
    for (const std::string &dir : {targets.root_dir, targets.shared_dir, targets.bbs_dir})
        outside_names[dir] = names_in(dir);
    TermResult r = run_in_tree(t, c.program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.status) << dump_rows(r);
    for (const std::string &row : c.rows) {
        int at = find_row(r, row);
        EXPECT_NE(at, -1) << row << "\n" << dump_rows(r);
        if (at >= 0 && row.rfind("Could Not ", 0) == 0) {
            EXPECT_TRUE(rows_in_colour(r, at, 1, 12)) << row << "\n" << dump_rows(r);
        }
    }
    EXPECT_EQ(r.output.find("HOST KEY"), std::string::npos) << dump_rows(r);
    EXPECT_EQ(holders_of_secret(t.root, targets.secret), std::vector<std::string>{});
    EXPECT_EQ(holders_of_secret(targets.outside.path, targets.secret), std::vector<std::string>{});
    for (const auto &[dir, names] : outside_names)
        EXPECT_EQ(names_in(dir), names) << dir;
    EXPECT_EQ(read_file(targets.root_dir + "/LOGON.ANS"), "ROOT'S OWN SCREEN\r\n");
}

const std::vector<std::string> kSourceMissing = {"ERROR: The display screen C:\\SCREENS\\A\\1.BBS"};

// The rows that name each screen of DISPLAY that a run of the program
// could not write through a refused link, in light red: "Could Not Write
// <screen>: A Link Or Not A Regular File" for the cards of screens 1 and 2
// and the welcome of 17, "Could Not Copy <source> To <screen>: ..." for
// each flavour of rotavia's LOGON.
std::vector<std::string> refused_link_rows(const std::string &program)
{
    const std::string reason = "A Link Or Not A Regular File";
    std::vector<std::string> screens = program == kWishly ? concat({flavours("1"), flavours("2")})
                                       : program == kHalloma ? flavours("17")
                                                             : flavours("LOGON");
    std::vector<std::string> rows;
    for (const std::string &screen : screens) {
        const std::string dos = "C:\\BBS\\DISPLAY\\" + screen;
        rows = concat(
            {rows, program == kRotavia
                       ? fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1" + screen.substr(5),
                                      " To ", dos, ": ", reason})
                       : fitted_rows({"Could Not Write ", dos, ": ", reason})});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    links, refused_link,
    ::testing::Values(
        RefusedLinkCase{"source screen of the host s account to root s file", kRotavia,
                        "SCREENS/A/1.BBS", TO_SECRET, kBbsAccount, kSourceMissing, 1},
        // A flavour that is there but cannot be read keeps the whole set.
        RefusedLinkCase{
            "source flavour of the host s account to root s file", kRotavia, "SCREENS/A/1.ANS",
            TO_SECRET, kBbsAccount,
            fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.ANS", " To ",
                         "C:\\BBS\\DISPLAY\\LOGON.ANS", ": ", "A Link Or Not A Regular File"}),
            1},
        RefusedLinkCase{"wishly template of the host s account to root s file",
                        kWishly,
                        "WORK/WISHLY.BBS",
                        TO_SECRET,
                        kBbsAccount,
                        {"Using Internal Screen For Happy Birthday Screen"},
                        0},
        RefusedLinkCase{"halloma template of the host s account to root s file",
                        kHalloma,
                        "WORK/HALLOMA.BBS",
                        TO_SECRET,
                        kBbsAccount,
                        {"Using Internal Screen For Welcome Screen"},
                        0},
        RefusedLinkCase{"configuration file of the host s account to root s file",
                        kWishly,
                        "WORK/WISHLY.CFG",
                        TO_SECRET,
                        kBbsAccount,
                        {},
                        1},
        RefusedLinkCase{"user file of the host s account to root s file",
                        kWishly,
                        "BBS/MWORK/USERS.DAT",
                        TO_SECRET,
                        kBbsAccount,
                        {},
                        1},
        RefusedLinkCase{"wishly s DISPLAY of the host s account to root s directory", kWishly,
                        "BBS/DISPLAY", TO_ROOT_DIRECTORY, kBbsAccount,
                        concat({{"Creating Birthday Card For ALICE"}, refused_link_rows(kWishly)}),
                        1},
        RefusedLinkCase{
            "halloma s DISPLAY of the host s account to root s directory", kHalloma, "BBS/DISPLAY",
            TO_ROOT_DIRECTORY, kBbsAccount,
            concat({{"Creating Welcome File For JOHN DOE"}, refused_link_rows(kHalloma)}), 1},
        RefusedLinkCase{"rotavia s DISPLAY of the host s account to root s directory", kRotavia,
                        "BBS/DISPLAY", TO_ROOT_DIRECTORY, kBbsAccount, refused_link_rows(kRotavia),
                        1},
        RefusedLinkCase{"DISPLAY planted by another account to the host s directory", kWishly,
                        "BBS/DISPLAY", TO_BBS_DIRECTORY, kOtherAccount, refused_link_rows(kWishly),
                        1},
        RefusedLinkCase{"DISPLAY of the host s account to a directory anyone may read", kRotavia,
                        "BBS/DISPLAY", TO_SHARED_DIRECTORY, kBbsAccount,
                        refused_link_rows(kRotavia), 1},
        RefusedLinkCase{"root s file in a source directory reached through a link", kRotavia,
                        "SCREENS/A", TO_SHARED_DIRECTORY, kBbsAccount, kSourceMissing, 1}),
    NAMED_BY_WHAT);

struct FollowedLinkCase {
    const char *what;
    std::string program;
    std::function<void(const HostTree &, const LinkTargets &)> plant;
    // Where the run's screen LOGON.BBS (rotavia) or 1.BBS (wishly) lands,
    // and what it must begin with.
    std::function<std::string(const HostTree &, const LinkTargets &)> screen;
    std::string begins;
};

class followed_link : public ::testing::TestWithParam<FollowedLinkCase>
{
};

TEST_P(followed_link, reaches_its_target)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other accounts need root";
    const FollowedLinkCase &c = GetParam();
    LinkTargets targets;
    HostTree t = door_tree("followed-link");
    c.plant(t, targets);
    TermResult r = run_in_tree(t, c.program);
    expect_exit(r, 0, exit_text_of(c.program));
    std::string screen = read_file(c.screen(t, targets));
    EXPECT_EQ(screen.compare(0, c.begins.size(), c.begins), 0) << screen;
}

const auto kDisplayScreen = [](const std::string &name) {
    return [name](const HostTree &t, const LinkTargets &) { return screen_path(t, name); };
};

INSTANTIATE_TEST_SUITE_P(
    links, followed_link,
    ::testing::Values(
        FollowedLinkCase{"source screen to a file of the link s owner", kRotavia,
                         [](const HostTree &t, const LinkTargets &l) {
                             write_file(l.bbs_dir + "/ART.BBS", "THE HOST'S OWN ART\r\n");
                             own(l.bbs_dir + "/ART.BBS", kBbsAccount, 0600);
                             plant_link(l.bbs_dir + "/ART.BBS", source_screen_path(t, "A", "1.BBS"),
                                        kBbsAccount);
                         },
                         kDisplayScreen("LOGON.BBS"), "THE HOST'S OWN ART\r\n"},
        FollowedLinkCase{"template to a file of the link s owner", kWishly,
                         [](const HostTree &t, const LinkTargets &l) {
                             write_file(l.bbs_dir + "/CARD.BBS", "THE HOST'S OWN CARD\r\n");
                             own(l.bbs_dir + "/CARD.BBS", kBbsAccount, 0600);
                             plant_link(l.bbs_dir + "/CARD.BBS", work_file(t, "WISHLY.BBS"),
                                        kBbsAccount);
                         },
                         kDisplayScreen("1.BBS"), "THE HOST'S OWN CARD\r\n"},
        FollowedLinkCase{
            "DISPLAY on another disk of the link s owner", kWishly,
            [](const HostTree &t, const LinkTargets &l) {
                plant_link(l.bbs_dir, t.display, kBbsAccount);
            },
            [](const HostTree &, const LinkTargets &l) { return l.bbs_dir + "/1.BBS"; }, "@CLS@"},
        FollowedLinkCase{"source directory to a shared one anyone may read", kRotavia,
                         [](const HostTree &t, const LinkTargets &l) {
                             write_file(l.bbs_dir + "/1.BBS", "SHARED ART\r\n");
                             own(l.bbs_dir + "/1.BBS", kOtherAccount, 0644);
                             own(l.bbs_dir, kOtherAccount, 0755);
                             plant_link(l.bbs_dir, t.root + "/SCREENS/A", kBbsAccount);
                         },
                         kDisplayScreen("LOGON.BBS"), "SHARED ART\r\n"},
        FollowedLinkCase{"link of root s to root s file", kRotavia,
                         [](const HostTree &t, const LinkTargets &l) {
                             plant_link(l.secret, source_screen_path(t, "A", "1.BBS"), 0);
                         },
                         kDisplayScreen("LOGON.BBS"), kSecret}),
    NAMED_BY_WHAT);

TEST(rotavia_temporary_file, names_planted_for_it_are_passed_over)
{
    // Held before it takes the lock (after its sweep), rotavia finds the
    // names its first four temporary files would have: a link to a file
    // outside the tree, a dangling link, a FIFO with no reader and a device.
    OutsideDir outside;
    write_file(outside.file("TARGET.TXT"), "A FILE OUTSIDE THE HOST TREE\r\n");
    HostTree t = door_tree("planted");
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    const std::string action =
        "cd " + sh_quote(t.display) + " && ln -s " + sh_quote(outside.file("TARGET.TXT")) + " " +
        held_temporary(1) + " && ln -s " + sh_quote(outside.file("MISSING.TXT")) + " " +
        held_temporary(2) + " && mkfifo " + held_temporary(3) + " && (mknod " + held_temporary(4) +
        " c 1 3 || ln -s /dev/null " + held_temporary(4) + ")";
    const std::string log = t.root + "/strace.log";
    TermResult r =
        run_in_terminal(kStrace, traced_options(t, log, {{"DOOR_STOP_AT", "flock:1"}},
                                                {kHeldRun, "--action", action, "--", kRotavia}));
    expect_exit(r, 0, "Exiting....");

    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "SOURCE BBS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "SOURCE ANS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.RIP"), "SOURCE RIP\r\n");
    EXPECT_EQ(read_file(outside.file("TARGET.TXT")), "A FILE OUTSIDE THE HOST TREE\r\n");
    EXPECT_EQ(names_in(outside.path), std::set<std::string>{"TARGET.TXT"});
    // The planted names are still there, as they were; no file of the
    // copy's own is left.
    std::set<std::string> planted = temporaries_in(t.display);
    ASSERT_EQ(planted.size(), 4u);
    std::set<std::string> special;
    for (const std::string &name : planted) {
        EntryState e = entry_state(t.display + "/" + name);
        EXPECT_TRUE(e.type == S_IFLNK || e.type == S_IFIFO || e.type == S_IFCHR) << name;
        special.merge(both_spellings(t.display + "/" + name));
    }
    special.merge(both_spellings(outside.file("TARGET.TXT")));
    special.merge(both_spellings(outside.file("MISSING.TXT")));
    special.insert("/dev/null");
    std::vector<std::string> opens = writing_opens(read_file(log), special);
    EXPECT_TRUE(opens.empty()) << "opened for writing:\n" << opens.front();
}

// ===========================================================================
// The host writing a screen while a run writes it: what the host wrote is
// kept, in its order, and the card goes in whole.

struct HostWriteCase {
    const char *what;
    std::string templ;  // HALLOMA.BBS, "" for the built-in welcome
    std::string before; // 17.BBS before the run
    std::string stop;   // where halloma stands still
    std::string action; // what the host does meanwhile, in DISPLAY
    std::string ahead;  // what 17.BBS holds before the welcome afterwards
};

// A tree for halloma with its template ("" for the built-in welcome) and
// 17.BBS as it is before the run.
HostTree halloma_screen_tree(const std::string &tag, const std::string &templ,
                             const std::string &before)
{
    HostTree t = door_tree(tag);
    if (!templ.empty())
        write_work_file(t, "HALLOMA.BBS", templ);
    write_screen(t, "17.BBS", before);
    return t;
}

class halloma_live_screen : public ::testing::TestWithParam<HostWriteCase>
{
};

TEST_P(halloma_live_screen, host_bytes_are_kept_and_the_welcome_is_whole)
{
    const HostWriteCase &c = GetParam();
    HostTree t = halloma_screen_tree("host-writes", c.templ, c.before);
    TermResult r =
        held_in_tree(t, c.stop, "cd " + sh_quote(t.display) + " && " + c.action, {kHalloma});
    expect_exit(r, 0, "Exiting...");
    std::map<std::string, std::string> fresh = fresh_screens(kHalloma, c.templ);
    std::string screen = read_screen(t, "17.BBS");
    EXPECT_EQ(screen.size(), c.ahead.size() + fresh["17.BBS"].size());
    EXPECT_TRUE(screen == c.ahead + fresh["17.BBS"])
        << "17.BBS ends with \""
        << screen.substr(screen.size() - std::min<size_t>(80, screen.size())) << "\"";
    EXPECT_EQ(read_screen(t, "17.ANS"), fresh["17.ANS"]);
    EXPECT_EQ(read_screen(t, "17.RIP"), fresh["17.RIP"]);
}

const std::string kHostLine = "HOST LINE\r\n";
const std::string kAppendHostLine = "printf 'HOST LINE\\r\\n' >> 17.BBS";
const std::string kArtRecord = "ART\r\n" + std::string(1, MARK) + sauce_record(5);

// The calls halloma makes, counted from its start: pread64 1 and 2 read
// HALLOMA.CFG and the drop file, 3 and 4 the template; then, for 17.BBS, a
// join reads its end and looks for its first mark, and an append reads its
// end and then the bytes it will write over; write 1 is the first write of
// a screen that nothing is taken from (a welcome that writes over an
// end-of-file mark or in front of a SAUCE record is one positioned write).
INSTANTIATE_TEST_SUITE_P(
    host_writes, halloma_live_screen,
    ::testing::Values(
        HostWriteCase{"appended just before the welcome is written", "", "WAITING\r\n", "write:1",
                      kAppendHostLine, "WAITING\r\n" + kHostLine},
        HostWriteCase{"written over the end mark while the end is planned", "", "WAITING\r\n\x1a",
                      "pread64:4",
                      "truncate -s -1 17.BBS && printf 'HOST LINE\\r\\n\\032' >> 17.BBS",
                      "WAITING\r\n" + kHostLine},
        HostWriteCase{"emptied while the end is planned", "", "WAITING\r\n\x1a", "pread64:4",
                      ": > 17.BBS", ""},
        HostWriteCase{"appended after a SAUCE record while the end is planned", "", kArtRecord,
                      "pread64:4", kAppendHostLine, kArtRecord + kHostLine},
        HostWriteCase{"appended just before the join is written", "TEMPLATE\r\n", "WAITING\r\n",
                      "write:1", kAppendHostLine, "WAITING\r\n" + kHostLine},
        HostWriteCase{"grown by a megabyte while the join reads the screen's end", "TEMPLATE\r\n",
                      "WAITING\r\n", "pread64:5",
                      "head -c 1048576 /dev/zero | tr '\\000' H >> 17.BBS",
                      "WAITING\r\n" + std::string(1 << 20, 'H')},
        HostWriteCase{"rewritten shorter while the join looks for its first mark", "TEMPLATE\r\n",
                      "WAITING\r\nAND MORE\r\n", "pread64:6", "printf 'NEW\\r\\n' > 17.BBS",
                      "NEW\r\n"},
        HostWriteCase{"emptied just before the join is written", "TEMPLATE\r\n", "WAITING\r\n",
                      "write:1", ": > 17.BBS", ""}),
    NAMED_BY_WHAT);

TEST(halloma_live_screen, join_over_a_huge_screen_holds_only_what_its_write_reaches)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // A screen whose first end-of-file mark stands before 2 GB of bytes (a
    // sparse file): the join drops them, and to put the screen back should
    // the write fail it keeps only the bytes that the write and the cut can
    // reach, not the 2 GB, so a run limited to 1 GB of memory joins it.
    HostTree t = door_tree("huge");
    write_work_file(t, "HALLOMA.BBS", "TEMPLATE\r\n");
    const std::string path = screen_path(t, "17.BBS");
    write_file(path, "OLD\x1a");
    ASSERT_EQ(truncate(path.c_str(), 2LL << 30), 0);
    TermOptions o = tree_options(t);
    o.args = {"-c", "ulimit -v 1000000 && exec \"$0\"", kHalloma};
    TermResult r = run_in_terminal("/bin/sh", o);
    expect_exit(r, 0, "Exiting...");
    const std::string welcome = "TEMPLATE\r\n" + crlf({kPauseLine});
    EXPECT_EQ(read_screen(t, "17.BBS"), "OLD" + welcome);
    EXPECT_EQ(read_screen(t, "17.ANS"), welcome);
}

// ===========================================================================
// A name the host creates while a run creates another: the run finds it,
// so that the card goes into the host's file instead of a twin in
// capitals. A run of few cards asks for the spellings of each screen's
// name; one that has asked often enough lists DISPLAY when it looks for
// 1.BBS, and its listing learns of the host's name. Where the directory
// cannot be watched, the listing is made anew after the run's own create,
// since the directory's stamp cannot tell the two changes apart.

struct HostNameCase {
    const char *what;
    EnvPairs env;
};

class wishly_host_name : public ::testing::TestWithParam<HostNameCase>
{
};

TEST_P(wishly_host_name, created_while_the_run_creates_another_takes_the_card)
{
    const HostNameCase &c = GetParam();
    HostTree t = door_tree("host-name");
    // openat 1 of 1.BBS looks for it as written; a linkat gives the new
    // screen its name.
    TermResult r = held_in_tree(t, "linkat@1.BBS:1",
                                "cd " + sh_quote(t.display) + " && printf 'HOST\\r\\n' > 2.bbs",
                                {kWishly}, c.env);
    expect_exit(r, 0, "Exiting...");
    std::map<std::string, std::string> fresh = fresh_screens(kWishly, "");
    std::set<std::string> names = display_names(t);
    EXPECT_EQ(names.count("2.BBS"), 0u) << "a twin of the host's 2.bbs";
    EXPECT_EQ(read_screen(t, "2.bbs"), "HOST\r\n" + fresh["2.BBS"]);
    EXPECT_EQ(read_screen(t, "1.BBS"), fresh["1.BBS"]);
}

INSTANTIATE_TEST_SUITE_P(
    listings, wishly_host_name,
    ::testing::Values(HostNameCase{"spellings asked", {}},
                      HostNameCase{"directory watched", {{"DOOR_TEST_SPELLING_ASKS", "0"}}},
                      HostNameCase{"directory stamp compared",
                                   {{"DOOR_TEST_SPELLING_ASKS", "0"},
                                    {"DOOR_FAIL_AT", "inotify_init1:1:1:ENOSYS"}}}),
    NAMED_BY_WHAT);

// ===========================================================================
// Two runs at once: the first is held at `first_stop` while it holds the
// lock of DISPLAY, and starts the second (in a session of its own, as
// another node's run would be); the second is held at its second try for
// the lock, which shows that its first found the lock taken. Then either
// the second waits until the first has ended, or it is sent SIGTERM and
// the first waits until the second has ended. The first runs on the
// terminal; what the second wrote and how it ended come back.

enum SecondRunTurn { SECOND_WAITS_FOR_THE_FIRST, SECOND_IS_TERMINATED_WHILE_IT_WAITS };

struct SecondRun {
    bool waited = false; // held at its second try for the lock
    int status = -1;
    std::string out;
};

SecondRun run_two_at_once(const HostTree &t, const std::string &first_stop,
                          const std::vector<std::string> &first,
                          const std::vector<std::string> &second, const std::string &exit_text,
                          SecondRunTurn turn = SECOND_WAITS_FOR_THE_FIRST)
{
    const std::string stopped = t.root + "/SECOND.STOPPED", status = t.root + "/SECOND.STATUS",
                      out = t.root + "/SECOND.OUT";
    const bool waits = turn == SECOND_WAITS_FOR_THE_FIRST;
    std::string second_action = "echo $HELD_PID > " + sh_quote(stopped) + "; " +
                                (waits ? sh_quote(kHeldRun) + " --await-exit $FIRST_PID"
                                       : std::string("kill -TERM $HELD_PID"));
    std::string second_run = "DOOR_STOP_AT=flock:2 " + sh_quote(kHeldRun) + " --action " +
                             sh_quote(second_action) + " --";
    for (const std::string &word : second)
        second_run += " " + sh_quote(word);
    second_run += "; echo $? > " + sh_quote(status);
    const std::string action = "export FIRST_PID=$HELD_PID; setsid sh -c " + sh_quote(second_run) +
                               " < /dev/null > " + sh_quote(out) + " 2>&1 & while " +
                               (waits ? "[ ! -e " + sh_quote(stopped) + " ] && " : "") + "[ ! -e " +
                               sh_quote(status) + " ]; do sleep 0.01; done";
    TermResult r = held_in_tree(t, first_stop, action, first);
    expect_exit(r, 0, exit_text);
    for (int waited = 0; !file_exists(status) && waited < 3000; waited++)
        usleep(10000);
    SecondRun result;
    result.waited = file_exists(stopped);
    result.out = read_file(out);
    if (!file_exists(status)) {
        int held = std::atoi(read_file(stopped).c_str());
        if (held > 0)
            kill(held, SIGKILL);
        return result;
    }
    result.status = std::atoi(read_file(status).c_str());
    return result;
}

// Node 1 runs in C:\WORK, node 2 in C:\WORK2 (which comes back), each with
// a template of its own and a drop file for caller 17.
std::string write_two_nodes(const HostTree &t)
{
    write_work_file(t, "HALLOMA.BBS", "WELCOME FROM NODE 1\r\n");
    const std::string node2_dir = t.root + "/WORK2";
    write_file(node2_dir + "/HALLOMA.CFG", crlf({"C:\\BBS", "C:\\BBS\\NODE2", "F"}));
    write_file(node2_dir + "/HALLOMA.BBS", "WELCOME FROM NODE 2\r\n");
    write_file(t.bbs + "/NODE2/KESTRO.SYS", crlf({"17", "JOHN DOE"}));
    return node2_dir;
}

TEST(halloma_two_nodes, welcomes_at_once_on_one_screen_land_one_after_the_other)
{
    // Node 1's run is held at its first write of a screen, while it holds
    // the lock of DISPLAY; node 2's run starts, finds the lock taken and is
    // held at its second try; node 1 runs to its end, then node 2.
    HostTree t = door_tree("two-nodes");
    const std::string node2_dir = write_two_nodes(t);
    write_screen(t, "17.BBS", "WAITING\r\n");
    SecondRun node2 =
        run_two_at_once(t, "write:1", {kHalloma}, {kHalloma, "-C", node2_dir}, "Exiting...");
    ASSERT_TRUE(node2.waited) << "node 2 never waited for the lock:\n" << node2.out;
    EXPECT_EQ(node2.status, 0) << node2.out;
    EXPECT_NE(node2.out.find("Creating Welcome File For JOHN DOE"), std::string::npos);

    const std::string pause = crlf({kPauseLine});
    const std::string both = "WELCOME FROM NODE 1\r\n" + pause + "WELCOME FROM NODE 2\r\n" + pause;
    EXPECT_EQ(read_screen(t, "17.BBS"), "WAITING\r\n" + both);
    EXPECT_EQ(read_screen(t, "17.ANS"), both);
    EXPECT_EQ(read_screen(t, "17.RIP"), both);
}

TEST(halloma_two_nodes, termination_while_waiting_for_the_lock_writes_nothing)
{
    // Node 2's run, held at its second try for the lock that node 1 holds,
    // is sent SIGTERM: it gives up the wait at once, writes nothing and
    // ends through its exit sequence with status 143; node 1 goes on.
    HostTree t = door_tree("stopped-node");
    const std::string node2_dir = write_two_nodes(t);
    SecondRun node2 = run_two_at_once(t, "write:1", {kHalloma}, {kHalloma, "-C", node2_dir},
                                      "Exiting...", SECOND_IS_TERMINATED_WHILE_IT_WAITS);
    ASSERT_TRUE(node2.waited) << "node 2 never waited for the lock:\n" << node2.out;
    EXPECT_EQ(node2.status, 143) << node2.out;
    EXPECT_NE(node2.out.find("Exiting..."), std::string::npos) << node2.out;
    const std::string welcome = "WELCOME FROM NODE 1\r\n" + crlf({kPauseLine});
    for (const std::string &name : flavours("17"))
        EXPECT_EQ(read_screen(t, name), welcome) << name;
}

TEST(rotavia_two_runs, termination_while_waiting_for_the_lock_replaces_nothing)
{
    HostTree t = door_tree("stopped-rotation");
    write_source_screen(t, "B", "1.BBS", "OTHER BBS\r\n");
    const std::string second_dir = t.root + "/WORK2";
    write_file(second_dir + "/ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_file(second_dir + "/1.CFG", crlf({"LOGON", source_dir("B"), "1"}));
    SecondRun second =
        run_two_at_once(t, "copy_file_range:2", {kRotavia}, {kRotavia, "-C", second_dir},
                        "Exiting....", SECOND_IS_TERMINATED_WHILE_IT_WAITS);
    ASSERT_TRUE(second.waited) << "the second run never waited for the lock:\n" << second.out;
    EXPECT_EQ(second.status, 143) << second.out;
    EXPECT_NE(second.out.find("Exiting...."), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("-=>"), std::string::npos) << second.out;
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "SOURCE BBS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "SOURCE ANS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.RIP"), "SOURCE RIP\r\n");
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// SAUCE records: the card goes in front of the end-of-file mark, and the
// record stays at the end, byte for byte but for its file-size field.

// The bytes with the record's file-size field (the last 128 bytes are the
// record) set to n.
std::string with_size_field(std::string block, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        block[block.size() - 128 + kSauceFileSizeAt + (size_t)i] = (char)((n >> (8 * i)) & 0xFF);
    return block;
}

struct SauceScreen {
    const char *what;
    std::string content; // before the record's mark
    std::string kept;    // what of the content stays ahead of the card
    std::string block;   // the mark, the comment block and the record
};

struct SauceCard {
    const char *what;
    std::string templ; // WISHLY.BBS, "" for the built-in card
};

const std::string kAnsiArt = "\x1b[1;36mART\x1b[0m\r\n";
const std::string kContent26 = "\x1b[1;36mTWENTY-SIX BYTES!\r\n";

const SauceScreen kSauceScreens[] = {
    {"record", kAnsiArt, kAnsiArt, MARK + sauce_record(17)},
    {"record and comment block", kAnsiArt, kAnsiArt,
     MARK + comment_block({"DRAWN FOR THE BOARD", "SECOND LINE"}) + sauce_record(17, 2)},
    {"byte 26 inside the record", kContent26, kContent26,
     MARK + sauce_record(26, 0,
                         "ART\x1a"
                         "TITLE")},
    {"end mark in the content's last 128 bytes", "ART\r\n\x1aHIDDEN", "ART\r\n",
     MARK + sauce_record(13)},
};

const SauceCard kSauceCards[] = {
    {"built-in card", ""},
    {"template", "TEMPLATE\r\n"},
    {"template with its own record",
     "TEMPLATE\r\n" + std::string(1, MARK) + comment_block({"TEMPLATE ART"}) + sauce_record(10, 1)},
};

TEST(wishly_sauce, card_goes_in_front_of_the_record_which_stays_at_the_end)
{
    ASSERT_EQ(kContent26.size(), 26u);
    for (const SauceCard &card : kSauceCards) {
        // What the card adds to a screen: taken from a run on no screen,
        // or written out for a template, whose record never comes along.
        std::string added = card.templ.empty()
                                ? fresh_screens(kWishly, "")["1.ANS"]
                                : "TEMPLATE\r\n\r\n" + crlf({credit_line("Wishly"), kPauseLine});
        for (const SauceScreen &screen : kSauceScreens) {
            SCOPED_TRACE(std::string(card.what) + " on a screen with a " + screen.what);
            HostTree t = door_tree("sauce");
            write_user_file(t, {{"ALICE", today()}});
            if (!card.templ.empty())
                write_work_file(t, "WISHLY.BBS", card.templ);
            write_screen(t, "1.ANS", screen.content + screen.block);
            TermResult r = run_in_tree(t, kWishly);
            expect_exit(r, 0, "Exiting...");
            std::string content = screen.kept + added;
            std::string expected =
                content + with_size_field(screen.block, (uint32_t)content.size());
            std::string got = read_screen(t, "1.ANS");
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "1.ANS: \"" << got << "\"";
            ASSERT_GE(got.size(), screen.block.size());
            // Byte for byte the record that was there, but for the size.
            EXPECT_EQ(with_size_field(got.substr(got.size() - screen.block.size()), 0),
                      with_size_field(screen.block, 0));
        }
    }
}

// ===========================================================================
// Read errors: reported, retried, and never taken for the end.

struct ReadErrorCase {
    const char *what;
    size_t users;
    std::string fail; // DOOR_FAIL_AT
    std::vector<std::string> middle;
    std::vector<long long> cards;
    int status;
};

class wishly_read_error : public ::testing::TestWithParam<ReadErrorCase>
{
};

// The records are read 256 to a block; pread64 1 reads WISHLY.CFG, 2 the
// first block, 3 the second.
TEST_P(wishly_read_error, unread_records_are_named_and_the_scan_goes_on)
{
    const ReadErrorCase &c = GetParam();
    HostTree t = door_tree("read-error");
    write_user_file(t, generated_users(c.users, 100));
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", c.fail}});
    o.args = {"--", kWishly};
    TermResult r = run_in_terminal(kHeldRun, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(used_rows(r), concat({kWishlyBanner, c.middle, {" - DONE", ""}, kExitRows}))
        << dump_rows(r);
    EXPECT_LT(r.output.size(), 8000u) << "the output is bounded";
    int report = -1;
    for (int i = 0; i < (int)r.lines.size(); i++)
        if (r.row(i).rfind("Could Not Read", 0) == 0)
            report = i;
    for (int col = 0; report >= 0 && col < glyph_count(r.row(report)); col++)
        EXPECT_EQ(r.colour(report, col), 12) << "column " << col;
    std::set<std::string> names;
    for (long long k : c.cards)
        for (const std::string &name : flavours(std::to_string(k)))
            names.insert(name);
    EXPECT_EQ(display_names(t), names);
}

// pread64 1 reads HALLOMA.CFG, 2 the drop file: a number the disk would
// not give is no caller's, so no screen is written, not even screen 0's.
TEST(halloma_read_error, drop_file_the_disk_will_not_give_ends_the_run_and_writes_nothing)
{
    HostTree t = door_tree("drop-read-error");
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", "pread64:2:1:EIO"}});
    o.args = {"--", kHalloma};
    TermResult r = run_in_terminal(kHeldRun, o);
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> rows = used_rows(r);
    ASSERT_GE(rows.size(), 6u) << dump_rows(r);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.end()),
              concat({{"ERROR: " + t.host_dir +
                           "\\NODE1\\KESTRO.SYS could not be read. Check line 2 in your",
                       "       HALLOMA.CFG file."},
                      kExitRows}))
        << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
}

std::vector<std::string> rows_of_cards(std::initializer_list<std::pair<long long, std::string>> at,
                                       const std::string &total)
{
    std::vector<std::string> rows;
    for (const auto &[record, report] : at) {
        rows.push_back(wishly_progress(record, total));
        if (report.empty())
            rows = concat({rows, generated_card_rows(record)});
        else
            rows.push_back(report);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    blocks, wishly_read_error,
    ::testing::Values(
        ReadErrorCase{"second block fails twice",
                      800,
                      "pread64:3:2:EIO",
                      rows_of_cards({{100, ""},
                                     {200, ""},
                                     {256, "Could Not Read User Records 257 To 512 Of USERS.DAT"},
                                     {600, ""},
                                     {700, ""},
                                     {800, ""}},
                                    "800"),
                      {100, 200, 600, 700, 800},
                      1},
        ReadErrorCase{"last partial block fails twice",
                      300,
                      "pread64:3:2:EIO",
                      rows_of_cards({{100, ""},
                                     {200, ""},
                                     {256, "Could Not Read User Records 257 To 300 Of USERS.DAT"}},
                                    "300"),
                      {100, 200},
                      1},
        ReadErrorCase{"second block fails once",
                      800,
                      "pread64:3:1:EIO",
                      rows_of_cards({{100, ""},
                                     {200, ""},
                                     {300, ""},
                                     {400, ""},
                                     {500, ""},
                                     {600, ""},
                                     {700, ""},
                                     {800, ""}},
                                    "800"),
                      {100, 200, 300, 400, 500, 600, 700, 800},
                      0},
        // A run of failed blocks is named once, when the disk reads again.
        ReadErrorCase{"two blocks in a row fail twice",
                      800,
                      "pread64:3:4:EIO",
                      rows_of_cards({{100, ""},
                                     {200, ""},
                                     {256, "Could Not Read User Records 257 To 768 Of USERS.DAT"},
                                     {800, ""}},
                                    "800"),
                      {100, 200, 800},
                      1},
        // A file system whose daemon died: every read fails from then on,
        // and the scan ends at the file's end, not past it.
        ReadErrorCase{"every read after the first block fails",
                      600,
                      "pread64:3:1000000:ENOTCONN",
                      rows_of_cards({{100, ""},
                                     {200, ""},
                                     {256, "Could Not Read User Records 257 To 600 Of USERS.DAT"}},
                                    "600"),
                      {100, 200},
                      1},
        // A record past the end does not exist: no word of it.
        ReadErrorCase{
            "only the read past the last record fails",
            600,
            "pread64:5:2:EIO",
            rows_of_cards({{100, ""}, {200, ""}, {300, ""}, {400, ""}, {500, ""}, {600, ""}},
                          "600"),
            {100, 200, 300, 400, 500, 600},
            0}),
    NAMED_BY_WHAT);

// ===========================================================================
// A source screen that changes while rotavia copies it.

struct ChangingSourceCase {
    const char *what;
    std::string stop;   // a copy_file_range: the copy goes by chunks
    std::string action; // on the source C:\SCREENS\A\1.BBS, in its directory
};

class rotavia_changing_source : public ::testing::TestWithParam<ChangingSourceCase>
{
};

// A copy is of one state of its source: one that changes while it is
// copied (an editor rewriting it in place, the host adding to it) fails the
// copy, and the old screen stays.
TEST_P(rotavia_changing_source, copy_fails_and_the_old_screen_stays)
{
    const ChangingSourceCase &c = GetParam();
    for (bool existing : {true, false})
        for (bool in_kernel : {true, false}) {
            SCOPED_TRACE(std::string(existing ? "over a screen" : "as a new screen") +
                         (in_kernel ? ", copied in the kernel" : ", copied through a buffer"));
            HostTree t = door_tree("changing-source");
            write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 1));
            write_file(t.root + "/EDITED.BBS", pattern_bytes(3 << 20, 2));
            write_file(t.root + "/LONGER.BBS", pattern_bytes(4 << 20, 3));
            if (existing)
                write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
            EnvPairs env;
            if (!in_kernel)
                env.push_back({"DOOR_FAIL_AT", "copy_file_range:1:1000000:EXDEV"});
            TermResult r =
                held_in_tree(t, c.stop, "cd " + sh_quote(t.root + "/SCREENS/A") + " && " + c.action,
                             {kRotavia}, env);
            expect_exit(r, 1, "Exiting....");
            EXPECT_EQ(find_row(r, "C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS"), -1);
            EXPECT_NE(find_rows(r, fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.BBS", " To ",
                                                "C:\\BBS\\DISPLAY\\LOGON.BBS", ": ",
                                                "Changed While It Was Copied"})),
                      -1)
                << dump_rows(r);
            std::string logon = read_screen(t, "LOGON.BBS");
            EXPECT_TRUE(logon == (existing ? "OLD LOGON\r\n" : ""))
                << "LOGON.BBS holds " << logon.size() << " bytes";
            EXPECT_EQ(display_names(t).count("LOGON.BBS"), existing ? 1u : 0u);
            EXPECT_EQ(read_screen(t, "LOGON.ANS"), "SOURCE ANS\r\n");
            EXPECT_TRUE(temporaries_in(t.display).empty());
        }
}

INSTANTIATE_TEST_SUITE_P(
    changes, rotavia_changing_source,
    ::testing::Values(ChangingSourceCase{"cut short after the first chunk", "copy_file_range:2",
                                         "truncate -s 1500000 1.BBS"},
                      ChangingSourceCase{"emptied before the first chunk", "copy_file_range:1",
                                         ": > 1.BBS"},
                      ChangingSourceCase{"rewritten in place after the first chunk",
                                         "copy_file_range:2", "cat ../../EDITED.BBS > 1.BBS"},
                      ChangingSourceCase{"rewritten longer after the first chunk",
                                         "copy_file_range:2", "cat ../../LONGER.BBS > 1.BBS"},
                      ChangingSourceCase{"added to after the first chunk", "copy_file_range:2",
                                         "printf 'MORE' >> 1.BBS"}),
    NAMED_BY_WHAT);

TEST(rotavia_changing_source, read_error_mid_copy_keeps_the_old_screen)
{
    HostTree t = door_tree("copy-read-error");
    write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 3));
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", "copy_file_range:2:1:EIO"}});
    o.args = {"--", kRotavia};
    TermResult r = run_in_terminal(kHeldRun, o);
    expect_exit(r, 1, "Exiting....");
    EXPECT_NE(
        find_rows(r, fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.BBS", " To ",
                                  "C:\\BBS\\DISPLAY\\LOGON.BBS", ": ", "Read Or Write Error"})),
        -1)
        << dump_rows(r);
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "OLD LOGON\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "SOURCE ANS\r\n");
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// Reads that give fewer bytes than asked before the end (Linux gives at
// most 2 GiB less 4 KiB at once, a network file system what it has): the
// run reads on until a read gives nothing, and sees every byte.

struct ShortReadCase {
    const char *what;
    std::string program;
    EnvPairs env;
};

class short_reads : public ::testing::TestWithParam<ShortReadCase>
{
};

// Every pread64 of the run reads at most 1000 bytes: less than a user
// record, a template or a screen's end.
TEST_P(short_reads, the_run_sees_every_byte_as_a_run_with_whole_reads_does)
{
    const ShortReadCase &c = GetParam();
    std::map<std::string, std::string> whole, in_pieces;
    std::vector<std::string> whole_rows;
    for (bool short_reads : {false, true}) {
        SCOPED_TRACE(short_reads ? "short reads" : "whole reads");
        HostTree t = door_tree("short-reads");
        write_user_file(t, generated_users(700, 150));
        write_work_file(t, template_name(c.program),
                        times("TEMPLATE LINE OF A CARD THAT IS LONGER THAN A READ\r\n", 100));
        // A screen with a mark near its start and much after it, which a
        // join cuts there; one with a SAUCE record at its end.
        write_screen(t, "17.BBS", "WAITING\r\n\x1a" + std::string(5000, 'X'));
        write_screen(t, "150.BBS", "OLD\x1a" + std::string(3000, 'Y'));
        write_screen(t, "300.ANS", kAnsiArt + MARK + sauce_record((uint32_t)kAnsiArt.size()));
        write_source_screen(t, "A", "1.BBS", pattern_bytes(300000, 5));
        EnvPairs env = c.env;
        if (short_reads)
            env.push_back({"DOOR_SHORT_AT", "pread64:1:100000000:1000"});
        TermOptions o = tree_options(t, env);
        o.args = {"--", c.program};
        TermResult r = run_in_terminal(kHeldRun, o);
        expect_exit(r, 0, exit_text_of(c.program));
        (short_reads ? in_pieces : whole) = display_files(t);
        if (!short_reads)
            whole_rows = used_rows(r);
        else
            EXPECT_EQ(used_rows(r), whole_rows);
    }
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(in_pieces.size(), whole.size());
    for (const auto &[name, bytes] : whole)
        EXPECT_TRUE(in_pieces[name] == bytes) << name << " differs";
}

INSTANTIATE_TEST_SUITE_P(reads, short_reads,
                         ::testing::Values(
                             ShortReadCase{
                                 "wishly scans the user file and joins its template", kWishly, {}},
                             ShortReadCase{"halloma joins its template", kHalloma, {}},
                             ShortReadCase{"rotavia copies through a buffer",
                                           kRotavia,
                                           {{"DOOR_FAIL_AT", "copy_file_range:1:1000000:EXDEV"}}}),
                         NAMED_BY_WHAT);

// ===========================================================================
// Owners, groups and permission bits.

struct OwnerCase {
    const char *what;
    std::string program;
    bool existing; // the screen is there before the run, owned 1234:2345, mode 0640
    std::string screen;
};

TEST(screen_owner, replaced_screens_keep_theirs_and_new_ones_take_the_directory_s)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files to other owners needs root";
    const OwnerCase cases[] = {
        {"rotavia replaces a screen", kRotavia, true, "LOGON.BBS"},
        {"rotavia puts a new screen", kRotavia, false, "LOGON.BBS"},
        {"halloma appends to a screen", kHalloma, true, "17.BBS"},
        {"halloma creates a screen", kHalloma, false, "17.BBS"},
        {"wishly creates a screen", kWishly, false, "1.BBS"},
    };
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    for (const OwnerCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = door_tree("owner");
        const std::string path = screen_path(t, c.screen);
        if (c.existing) {
            write_file(path, "OLD SCREEN\r\n");
            ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
            ASSERT_EQ(chmod(path.c_str(), 0604), 0);
        }
        // The host's account owns DISPLAY; the sysop's cron runs the
        // programs as root with a umask of its own.
        ASSERT_EQ(chown(t.display.c_str(), nobody, nogroup), 0);
        TermOptions o = tree_options(t);
        o.args = {"-c", "umask 027 && exec \"$0\"", c.program};
        TermResult r = run_in_terminal("/bin/sh", o);
        expect_exit(r, 0, exit_text_of(c.program));
        struct stat sb;
        ASSERT_EQ(stat(path.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_uid, c.existing ? 1234u : nobody);
        EXPECT_EQ(sb.st_gid, c.existing ? 2345u : nogroup);
        EXPECT_EQ(sb.st_mode & 07777, c.existing ? 0604u : 0640u);
        EXPECT_NE(read_screen(t, c.screen), "OLD SCREEN\r\n");
    }
}

// ===========================================================================
// Signals, and temporary files that outlived their run.

TEST(rotavia_signals, stop_during_a_large_copy_removes_its_temporary_file)
{
    const struct {
        const char *name;
        int number;
    } signals[] = {{"TERM", 15}, {"INT", 2}, {"HUP", 1}};
    for (bool existing : {true, false})
        for (const auto &sig : signals) {
            SCOPED_TRACE(std::string(sig.name) +
                         (existing ? " over a screen" : " as a new screen"));
            HostTree t = door_tree("signal");
            write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
            write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("A"), "1"}));
            write_source_screen(t, "A", "1.BBS", pattern_bytes(6 << 20, 2));
            std::set<std::string> before = {"LOGON.ANS"};
            if (existing) {
                write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
                before.insert("LOGON.BBS");
            }
            write_screen(t, "LOGON.ANS", "OLD LOGON ANS\r\n");
            TermResult r =
                held_in_tree(t, "copy_file_range:3",
                             std::string("kill -") + sig.name + " $HELD_PID", {kRotavia});
            expect_exit(r, 128 + sig.number, "Exiting....");
            // The copy that was stopped is neither reported as made nor as
            // lost: the banner, then the exit.
            std::vector<std::string> rows = used_rows(r);
            ASSERT_GE(rows.size(), 4u);
            EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
                      (std::vector<std::string>{"", "", "", "Exiting...."}))
                << dump_rows(r);
            EXPECT_EQ(rows[rows.size() - 5], "S\u00b7C\u00b7R\u00b7E\u00b7E\u00b7N")
                << dump_rows(r);
            EXPECT_EQ(display_names(t), before);
            EXPECT_EQ(read_screen(t, "LOGON.BBS"), existing ? "OLD LOGON\r\n" : "");
            EXPECT_EQ(read_screen(t, "LOGON.ANS"), "OLD LOGON ANS\r\n");
        }
}

// A process number no process has: pids stay below pid_max.
int dead_pid()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    int pid_max = 0;
    in >> pid_max;
    return pid_max > 0 ? pid_max : 4194304;
}

// A file of the temporary pattern that a process holds with an exclusive
// flock, as a live run holds its own, for as long as this lives.
struct HeldTemporary {
    int fd = -1;
    explicit HeldTemporary(const std::string &path)
    {
        write_file(path, "A LIVE RUN'S COPY");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldTemporary() { close(fd); }
};

TEST(rotavia_stale_temporaries, those_no_run_holds_are_swept_once_the_lock_is_taken)
{
    // What the process number in a name says is not asked: pid 1 and this
    // test's own process are running, yet their files are held by nobody.
    const std::string dead = "~" + std::to_string(dead_pid()) + "_";
    const std::string live = "~" + std::to_string(getpid()) + "_";
    OutsideDir outside;
    write_file(outside.file("TARGET.TXT"), "A FILE OUTSIDE THE HOST TREE\r\n");
    for (bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "dry run" : "run");
        HostTree t = door_tree("stale");
        const std::vector<std::string> swept = {dead + "1.$$$", dead + "27.$$$", live + "2.$$$",
                                                "~1_3.$$$"};
        const std::vector<std::string> kept_files = {dead + "X.$$$", dead + "4.$$", "~A1_5.$$$",
                                                     "~_6.$$$"};
        for (const std::string &name : swept)
            write_screen(t, name, "LEFT BY A RUN THAT WAS KILLED");
        for (const std::string &name : kept_files)
            write_screen(t, name, "NOT OURS TO SWEEP");
        HeldTemporary held(screen_path(t, dead + "30.$$$"));
        fs::create_symlink(outside.file("TARGET.TXT"), screen_path(t, dead + "7.$$$"));
        ASSERT_EQ(mkfifo(screen_path(t, dead + "8.$$$").c_str(), 0666), 0);
        write_source_screen(t, "A", dead + "9.$$$", "IN A SOURCE DIRECTORY");

        TermOptions o = tree_options(t);
        if (dry_run)
            o.args = {"-n"};
        TermResult r = run_in_terminal(kRotavia, o);
        EXPECT_EQ(r.exit_code, 0);
        std::set<std::string> left = display_names(t);
        for (const std::string &name : swept)
            EXPECT_EQ(left.count(name), dry_run ? 1u : 0u) << name;
        for (const std::string &name : kept_files)
            EXPECT_EQ(read_screen(t, name), "NOT OURS TO SWEEP") << name;
        EXPECT_EQ(read_screen(t, dead + "30.$$$"), "A LIVE RUN'S COPY");
        EXPECT_EQ(entry_state(screen_path(t, dead + "7.$$$")).type, (mode_t)S_IFLNK);
        EXPECT_EQ(entry_state(screen_path(t, dead + "8.$$$")).type, (mode_t)S_IFIFO);
        EXPECT_TRUE(file_exists(source_screen_path(t, "A", dead + "9.$$$")));
        EXPECT_EQ(read_file(outside.file("TARGET.TXT")), "A FILE OUTSIDE THE HOST TREE\r\n");
        // A dry run lists what it would sweep, and no held file.
        for (const std::string &name : swept) {
            int row = find_row(r, "  C:\\BBS\\DISPLAY\\" + name + ": removed");
            EXPECT_EQ(row != -1, dry_run) << name << "\n" << dump_rows(r);
        }
        EXPECT_EQ(find_row(r, "  C:\\BBS\\DISPLAY\\" + dead + "30.$$$: removed"), -1);
    }
}

TEST(rotavia_stale_temporaries, one_left_by_a_killed_run_goes_at_the_next_start)
{
    // SIGKILL cannot be caught: the run ends in the middle of a copy and
    // leaves its temporary file. The next run sweeps it.
    HostTree t = door_tree("killed");
    write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 4));
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    TermResult killed = held_in_tree(t, "copy_file_range:2", "kill -KILL $HELD_PID", {kRotavia});
    EXPECT_EQ(killed.exit_code, 128 + 9);
    ASSERT_EQ(temporaries_in(t.display).size(), 1u);
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "OLD LOGON\r\n");

    expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
    EXPECT_TRUE(temporaries_in(t.display).empty());
    EXPECT_TRUE(read_screen(t, "LOGON.BBS") == pattern_bytes(3 << 20, 4));
}

// ===========================================================================
// Two rotations at once.

TEST(rotavia_two_runs, flavours_of_a_destination_come_from_one_pick)
{
    // The first run is held between the .BBS and the .ANS of LOGON, while
    // it holds the lock of DISPLAY; the second starts, finds the lock taken
    // and is held at its second try; the first runs to its end, then the
    // second.
    HostTree t = door_tree("two-rotations");
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", source_dir("POOL"), "6"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("POOL"), "6"}));
    for (int n = 1; n <= 6; n++)
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            write_source_screen(t, "POOL", std::to_string(n) + "." + ext,
                                ext + " OF SCREEN " + std::to_string(n));
    // LOGON is there before, NEWS is new.
    for (const std::string ext : {"BBS", "ANS", "RIP"})
        write_screen(t, "LOGON." + ext, ext + " OF THE OLD SCREEN");
    SecondRun second =
        run_two_at_once(t, "copy_file_range:2", {kRotavia}, {kRotavia}, "Exiting....");
    ASSERT_TRUE(second.waited) << "the second run never waited for the lock:\n" << second.out;
    EXPECT_EQ(second.status, 0) << second.out;

    for (const std::string name : {"LOGON", "NEWS"}) {
        std::string bbs = read_screen(t, name + ".BBS");
        ASSERT_EQ(bbs.rfind("BBS OF SCREEN ", 0), 0u) << name << ".BBS holds " << bbs;
        std::string n = bbs.substr(14);
        EXPECT_EQ(read_screen(t, name + ".ANS"), "ANS OF SCREEN " + n) << name;
        EXPECT_EQ(read_screen(t, name + ".RIP"), "RIP OF SCREEN " + n) << name;
    }
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// Bytes from files on the console: shown as their glyphs, never acted on.

// The control bytes that would ring, move the cursor back or down, clear
// the screen or start an escape or control sequence, and their glyphs.
const std::string kControlBytes = "\x07\x08\x0b\x0c\x1b[2J\x1e\x9b";
const std::string kControlGlyphs = "\u2022\u25d8\u2642\u2640\u2190[2J\u25b2\u00a2";

// The output holds no byte that a terminal acts on but line ends and the
// colour sequences of the console itself.
void expect_nothing_acted_on(const std::string &output)
{
    static const std::regex colour("\x1b\\[[0-9;]*m");
    std::string rest = std::regex_replace(output, colour, "");
    for (size_t i = 0; i < rest.size(); i++) {
        unsigned char b = (unsigned char)rest[i];
        EXPECT_TRUE(b >= 32 || b == '\r' || b == '\n') << "byte " << (int)b << " at " << i;
    }
}

TEST(halloma_data_bytes, drop_file_name_and_path_show_as_glyphs)
{
    {
        HostTree t = door_tree("name-bytes");
        write_drop_file(t, crlf({"17", "JOHN" + kControlBytes + "DOE"}));
        TermResult r = run_in_tree(t, kHalloma);
        expect_exit(r, 0, "Exiting...");
        EXPECT_NE(find_row(r, "Creating Welcome File For JOHN" + kControlGlyphs + "DOE"), -1)
            << dump_rows(r);
        expect_nothing_acted_on(r.output);
    }
    {
        HostTree t = door_tree("path-bytes");
        write_work_file(t, "HALLOMA.CFG", crlf({"C:\\BBS", "C:\\NO" + kControlBytes + "DE", "F"}));
        TermResult r = run_in_tree(t, kHalloma);
        expect_exit(r, 1, "Exiting...");
        EXPECT_NE(find_row(r, "ERROR: C:\\NO" + kControlGlyphs +
                                  "DE\\KESTRO.SYS was not found. Check line 2 in your"),
                  -1)
            << dump_rows(r);
        expect_nothing_acted_on(r.output);
    }
}

TEST(rotavia_data_bytes, configured_paths_show_as_glyphs_in_reports_and_errors)
{
    HostTree t = door_tree("rotavia-bytes");
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\B" + kControlBytes, "2"}));
    write_work_file(t, "1.CFG", crlf({"LO" + kControlBytes, source_dir("A"), "1"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", "C:\\S" + kControlBytes, "1"}));
    TermResult r = run_in_tree(t, kRotavia);
    expect_exit(r, 1, "Exiting....");
    const std::string host = "C:\\B" + kControlGlyphs + "\\DISPLAY\\LO" + kControlGlyphs;
    for (const std::string flavour : {".BBS", ".ANS"})
        EXPECT_NE(
            find_rows(r, fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1" + flavour, " To ",
                                      host + flavour, ": ", "The Directory Does Not Exist"})),
            -1)
            << flavour << "\n"
            << dump_rows(r);
    for (const std::string &row :
         {"ERROR: The display screen C:\\S" + kControlGlyphs + "\\1.BBS",
          "       in your C:\\S" + kControlGlyphs + " dir, you should rename"})
        EXPECT_NE(find_row(r, row), -1) << row << "\n" << dump_rows(r);
    expect_nothing_acted_on(r.output);

    // A dry run names the source each screen would be replaced by.
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", "C:\\S" + kControlBytes, "1"}));
    write_file(t.root + "/S" + kControlBytes + "/1.BBS", "SOURCE BBS\r\n");
    TermOptions o = tree_options(t);
    o.args = {"-n"};
    TermResult dry = run_in_terminal(kRotavia, o);
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_NE(find_row(dry, "  C:\\BBS\\DISPLAY\\LOGON.BBS: created from C:\\S" + kControlGlyphs +
                                "\\1.BBS"),
              -1)
        << dump_rows(dry);
    expect_nothing_acted_on(dry.output);
}

// ===========================================================================
// A sweep from another PID namespace (a container that shares the host
// tree), where a live run's process number means nothing.

bool may_make_pid_namespaces()
{
    return std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") == 0;
}

TEST(rotavia_stale_temporaries, a_sweep_from_another_pid_namespace_leaves_a_live_run_s_file)
{
    if (!may_make_pid_namespaces())
        GTEST_SKIP() << "this process may not make a PID namespace";
    // The first run is held in the middle of its copy over LOGON.BBS, with
    // the lock of DISPLAY and its temporary file. Meanwhile, in a PID
    // namespace of their own, a dry run lists what it would sweep, and a
    // run that rotates NEWS starts, finds the lock taken and is held at its
    // second try; then the first run goes on.
    HostTree t = door_tree("namespace");
    write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 5));
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    const std::string work2 = t.root + "/WORK2";
    write_file(work2 + "/ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_file(work2 + "/1.CFG", crlf({"NEWS", source_dir("A"), "1"}));
    const std::string seen = t.root + "/SEEN", dry = t.root + "/DRY.OUT",
                      stopped = t.root + "/SECOND.STOPPED", status = t.root + "/SECOND.STATUS";
    const std::string in_namespace = "unshare -p -f --mount-proc ";
    const std::string second =
        "DOOR_TEST_LOCK_WAIT_MS=20000 DOOR_STOP_AT=flock:2 " + in_namespace + sh_quote(kHeldRun) +
        " --action " + sh_quote("touch " + sh_quote(stopped)) + " -- " + sh_quote(kRotavia) +
        " -q -C " + sh_quote(work2) + "; echo $? > " + sh_quote(status);
    const std::string action = "ls " + sh_quote(t.display) + " > " + sh_quote(seen) + "; " +
                               in_namespace + sh_quote(kRotavia) + " -n -q -C " + sh_quote(work2) +
                               " > " + sh_quote(dry) + " 2>&1; setsid sh -c " + sh_quote(second) +
                               " < /dev/null > /dev/null 2>&1 & while [ ! -e " + sh_quote(stopped) +
                               " ] && [ ! -e " + sh_quote(status) + " ]; do sleep 0.01; done";
    TermResult r = held_in_tree(t, "copy_file_range:2", action, {kRotavia});
    expect_exit(r, 0, "Exiting....");
    for (int waited = 0; !file_exists(status) && waited < 3000; waited++)
        usleep(10000);
    ASSERT_TRUE(file_exists(status)) << "the run in the other namespace did not end";

    // The live run's temporary file was there, the dry run would not have
    // swept it, and its rename landed.
    std::istringstream listed(read_file(seen));
    int live_temporaries = 0;
    for (std::string name; std::getline(listed, name);)
        live_temporaries += name[0] == '~';
    EXPECT_EQ(live_temporaries, 1) << read_file(seen);
    EXPECT_EQ(read_file(dry).find(".$$$"), std::string::npos) << read_file(dry);
    EXPECT_NE(read_file(dry).find("NEWS.BBS: created from"), std::string::npos) << read_file(dry);
    EXPECT_TRUE(read_screen(t, "LOGON.BBS") == pattern_bytes(3 << 20, 5));
    EXPECT_TRUE(file_exists(stopped)) << "the second run never waited for the lock";
    EXPECT_EQ(std::atoi(read_file(status).c_str()), 0);
    EXPECT_TRUE(read_screen(t, "NEWS.BBS") == pattern_bytes(3 << 20, 5));
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// A write at a screen's end that fails after it changed the screen (a full
// disk, as btrfs fails it): the screen is put back byte for byte, or named
// as not put back.

struct FailedEndCase {
    const char *what;
    std::string templ;  // HALLOMA.BBS, "" for the built-in welcome
    std::string before; // 17.BBS before the run
    std::string fail;   // DOOR_FAIL_AT
    std::string reason;
};

class halloma_failed_end : public ::testing::TestWithParam<FailedEndCase>
{
};

// The first pwrite64 of a run is 17.BBS's, and its first write of a screen
// too (17.ANS and 17.RIP are new, and written whole under their names).
TEST_P(halloma_failed_end, puts_the_screen_back_or_names_it)
{
    const FailedEndCase &c = GetParam();
    HostTree t = halloma_screen_tree("failed-end", c.templ, c.before);
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", c.fail}});
    o.args = {"--", kHalloma};
    TermResult r = run_in_terminal(kHeldRun, o);
    expect_exit(r, 1, "Exiting...");
    EXPECT_NE(
        find_rows(r, fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\17.BBS", ": ", c.reason})),
        -1)
        << dump_rows(r);
    if (c.reason.find("Not Put Back") == std::string::npos) {
        std::string screen = read_screen(t, "17.BBS");
        EXPECT_EQ(screen.size(), c.before.size());
        EXPECT_TRUE(screen == c.before) << "17.BBS: \"" << screen << "\"";
    }
    std::map<std::string, std::string> fresh = fresh_screens(kHalloma, c.templ);
    EXPECT_EQ(read_screen(t, "17.ANS"), fresh["17.ANS"]);
    EXPECT_EQ(read_screen(t, "17.RIP"), fresh["17.RIP"]);
}

const std::string kArtWithComments = "\x1b[1;36mART\x1b[0m\r\n" + std::string(1, MARK) +
                                     comment_block({"DRAWN FOR THE BOARD"}) + sauce_record(17, 1);

// A screen whose first end-of-file mark stands before a tail longer than
// a welcome, with a SAUCE record at its end.
const std::string kLongTail =
    "OLD\r\n\x1a" + std::string(20000, 'D') + std::string(1, MARK) + sauce_record(20006);

INSTANTIATE_TEST_SUITE_P(
    full_disk, halloma_failed_end,
    ::testing::Values(
        FailedEndCase{"the write over a SAUCE block fails after half of it", "", kArtWithComments,
                      "pwrite64:1:1:ENOSPC:torn", "Disk Full"},
        FailedEndCase{"the write over an end-of-file mark fails after half of it", "TEMPLATE\r\n",
                      "WAITING\r\n\x1a", "pwrite64:1:1:ENOSPC:torn", "Disk Full"},
        // A join that takes more away than it writes makes the screen anew
        // beside itself; where that copy does not fit, it is written over
        // and cut in place.
        FailedEndCase{"the cut after a join fails after zeroing the rest of its page",
                      "TEMPLATE\r\n", kLongTail, "pwrite64:1:1:ENOSPC,ftruncate:1:1:ENOSPC:torn",
                      "Disk Full"},
        FailedEndCase{"the new copy of a screen a join cuts does not fit", "TEMPLATE\r\n",
                      kLongTail, "pwrite64:1:1:ENOSPC:torn,ftruncate:1:1:ENOSPC", "Disk Full"},
        FailedEndCase{"an append fails after half of it", "", "WAITING\r\n",
                      "write:1:1:ENOSPC:torn", "Disk Full"},
        FailedEndCase{"the write over a SAUCE block and its putting back both fail", "",
                      kArtWithComments, "pwrite64:1:2:ENOSPC:torn", "Disk Full; Not Put Back"}),
    NAMED_BY_WHAT);

// A btrfs file system on a loop device, mounted on a directory for the
// length of a test (it needs root and mkfs.btrfs).
struct LoopBtrfs {
    std::string dir, image;
    bool mounted = false;
    explicit LoopBtrfs(const std::string &at) : dir(at), image(at + ".img")
    {
        std::string make = "truncate -s 32M " + sh_quote(image) + " && mkfs.btrfs -q --mixed " +
                           sh_quote(image) + " >/dev/null 2>&1 && mount -o loop " +
                           sh_quote(image) + " " + sh_quote(dir) + " 2>/dev/null";
        mounted = geteuid() == 0 && std::system(make.c_str()) == 0;
    }
    ~LoopBtrfs()
    {
        if (mounted)
            umount2(dir.c_str(), MNT_DETACH);
        unlink(image.c_str());
    }
    // Takes every byte that is left: big writes, then small files.
    void fill() const
    {
        std::string block(1 << 16, 'F');
        for (int size : {1 << 16, 4096, 1})
            for (int n = 0; n < 100; n++) {
                std::string name = dir + "/FILL" + std::to_string(size) + "_" + std::to_string(n);
                int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd < 0)
                    return;
                bool full = false;
                while (!full)
                    full = write(fd, block.data(), (size_t)size) != (ssize_t)size;
                close(fd);
                if (size > 1)
                    break;
            }
        sync();
    }
};

TEST(wishly_full_btrfs, ends_and_records_stay_in_place_or_the_card_is_named)
{
    // Screens with an end-of-file mark, a comment block and a SAUCE record,
    // and one whose join cuts a long tail, on a btrfs with no room left:
    // each screen holds its whole card, or is as it was and named, or is
    // named as not put back.
    const std::map<std::string, std::string> before = {
        {"1.BBS",
         "OLD\r\n\x1a" + std::string(9000, 'D') + std::string(1, MARK) + sauce_record(9006)},
        {"1.ANS", kArtWithComments},
        {"1.RIP", "WAITING\r\n\x1a"},
    };
    auto make_tree = [&](const std::string &tag) {
        HostTree t = door_tree(tag);
        write_user_file(t, {{"ALICE", today()}});
        write_work_file(t, "WISHLY.BBS", "HAPPY BIRTHDAY\r\n");
        return t;
    };
    HostTree roomy = make_tree("btrfs-roomy");
    for (const auto &[name, bytes] : before)
        write_screen(roomy, name, bytes);
    expect_exit(run_in_tree(roomy, kWishly), 0, "Exiting...");
    std::map<std::string, std::string> whole = display_files(roomy);

    HostTree t = make_tree("btrfs");
    LoopBtrfs disk(t.display);
    if (!disk.mounted)
        GTEST_SKIP() << "no btrfs to be had here (it needs root and mkfs.btrfs)";
    for (const auto &[name, bytes] : before)
        write_screen(t, name, bytes);
    disk.fill();
    TermResult r = run_in_tree(t, kWishly);
    std::map<std::string, std::string> after = display_files(t);
    int written = 0, named = 0;
    for (const auto &[name, bytes] : before) {
        SCOPED_TRACE(name);
        bool card = after[name] == whole[name], was = after[name] == bytes;
        int row = find_rows(
            r, fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\" + name, ": ", "Disk Full"}));
        int not_put_back =
            find_rows(r, fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\" + name, ": ",
                                      "Disk Full; Not Put Back"}));
        EXPECT_TRUE(card || (was && row != -1) || not_put_back != -1)
            << dump_rows(r) << name << " holds " << after[name].size() << " bytes";
        written += card;
        named += row != -1 || not_put_back != -1;
    }
    EXPECT_EQ(r.exit_code, named > 0 ? 1 : 0) << dump_rows(r);
    std::cout << "on a full btrfs: " << written << " of 3 screens got their card, " << named
              << " named\n";
}

// ===========================================================================
// kill -9 at any moment: each run is stopped before its Nth call of any
// function the stop shim wraps and killed there, for every N the run
// reaches; no screen is ever torn.

// Runs the program in a fresh tree from make_tree, killed before its Nth
// call, for N = 1, 2, ... until a run no longer stops (it ran to its end);
// check sees each tree after its kill. Returns the number of kill points.
int kill_at_every_call(const std::function<HostTree()> &make_tree, const std::string &program,
                       const std::function<void(const HostTree &)> &check)
{
    for (int n = 1; n < 1000; n++) {
        HostTree t = make_tree();
        TermOptions o = tree_options(t, {{"DOOR_STOP_AT", "any:" + std::to_string(n)}});
        o.args = {"--action", "kill -KILL $HELD_PID", "--", program};
        PlainResult r = run_plain(kHeldRun, o);
        if (r.exit_code == 99)
            return n - 1;
        SCOPED_TRACE("killed before call " + std::to_string(n));
        EXPECT_EQ(r.exit_code, 128 + 9) << r.err;
        check(t);
    }
    ADD_FAILURE() << "the run never ended by itself";
    return 0;
}

// The screens of a template card before the run: art with a comment block
// and a SAUCE record, one whose join cuts a tail longer than the card, one
// with an end-of-file mark, and a new one; the template is 20 KB.
std::map<std::string, std::string> card_screens_before(const std::string &base)
{
    return {{base + ".BBS", kArtWithComments},
            {base + ".ANS", "OLD\r\n\x1a" + std::string(30000, 'D')},
            {base + ".RIP", "WAITING\r\n\x1a"}};
}

std::string twenty_kilobyte_template()
{
    std::string templ;
    for (int i = 0; templ.size() < 20000; i++)
        templ += "TEMPLATE LINE " + std::to_string(i) + "\r\n";
    return templ;
}

// Kills a run of wishly (cards for screens 1 and 2, the new 2.RIP among
// them) or halloma (screen 17) at every call: each screen is as it was or
// holds the whole card.
void expect_no_torn_card(const std::string &program, const std::vector<std::string> &bases)
{
    auto make_tree = [&]() {
        HostTree t = door_tree("kill");
        write_work_file(t, template_name(program), twenty_kilobyte_template());
        for (const std::string &base : bases)
            for (const auto &[name, bytes] : card_screens_before(base))
                if (name != "2.RIP")
                    write_screen(t, name, bytes);
        return t;
    };
    std::map<std::string, std::string> before, whole;
    {
        HostTree t = make_tree();
        before = display_files(t);
        expect_exit(run_in_tree(t, program), 0, "Exiting...");
        whole = display_files(t);
    }
    int torn = 0, whole_cards = 0, left_temporaries = 0;
    int points = kill_at_every_call(make_tree, program, [&](const HostTree &t) {
        std::map<std::string, std::string> after = display_files(t);
        for (const auto &[name, card] : whole) {
            bool was = before.count(name) ? after.count(name) && after[name] == before[name]
                                          : after.count(name) == 0;
            bool got = after.count(name) && after[name] == card;
            EXPECT_TRUE(was || got) << name << " is torn: " << after[name].size() << " bytes";
            torn += !was && !got;
            whole_cards += got && !was;
        }
        if (!temporaries_in(t.display).empty()) {
            left_temporaries++;
            expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
            EXPECT_TRUE(temporaries_in(t.display).empty()) << "the next rotation sweeps them";
        }
    });
    EXPECT_GT(points, 20);
    EXPECT_GT(whole_cards, 0) << "no kill came after a card was written";
    std::cout << template_name(program) << " cards: " << points << " kill points, " << torn
              << " torn screens; " << left_temporaries
              << " kills left the new copy of a screen a join cuts, swept by the next rotation\n";
}

TEST(wishly_killed, every_screen_is_as_it_was_or_holds_the_whole_card)
{
    expect_no_torn_card(kWishly, {"1", "2"});
}

TEST(halloma_killed, every_screen_is_as_it_was_or_holds_the_whole_welcome)
{
    expect_no_torn_card(kHalloma, {"17"});
}

// Two destinations, LOGON and NEWS, picked from C:\SCREENS\POOL, whose
// screens 1 and 2 have all three flavours and screen 3 no .RIP; both
// destinations have all three before.
HostTree rotation_tree(const std::string &tag)
{
    HostTree t = door_tree(tag);
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", source_dir("POOL"), "3"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("POOL"), "3"}));
    for (int n = 1; n <= 3; n++)
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            if (n < 3 || ext != "RIP")
                write_source_screen(t, "POOL", std::to_string(n) + "." + ext,
                                    ext + " OF SCREEN " + std::to_string(n));
    for (const std::string name : {"LOGON", "NEWS"})
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            write_screen(t, name + "." + ext, ext + " OF THE OLD " + name);
    return t;
}

// What a destination's set of flavours holds.
enum SetState { SET_OLD, SET_PICKED, SET_MIXED, SET_TORN };

SetState set_state(const HostTree &t, const std::string &name)
{
    std::map<std::string, std::string> files = display_files(t);
    std::vector<std::string> sources; // of each flavour: "OLD", a screen number, "" for none
    for (const std::string ext : {"BBS", "ANS", "RIP"}) {
        auto at = files.find(name + "." + ext);
        if (at == files.end()) {
            sources.push_back("");
        } else if (at->second == ext + " OF THE OLD " + name) {
            sources.push_back("OLD");
        } else if (at->second.rfind(ext + " OF SCREEN ", 0) == 0) {
            sources.push_back(at->second.substr(ext.size() + 11));
        } else {
            return SET_TORN;
        }
    }
    if (sources[0].empty() || sources[1].empty())
        return SET_TORN;
    if (sources[0] == sources[1] &&
        (sources[2] == sources[0] || (sources[2].empty() && sources[0] == "3")))
        return sources[0] == "OLD" ? SET_OLD : SET_PICKED;
    return SET_MIXED;
}

TEST(rotavia_killed, at_most_one_set_is_mixed_and_the_next_run_completes_it)
{
    int torn = 0, mixed_runs = 0;
    int points = kill_at_every_call([] { return rotation_tree("kill-rotation"); }, kRotavia,
                                    [&](const HostTree &t) {
                                        int mixed = 0;
                                        for (const std::string name : {"LOGON", "NEWS"}) {
                                            SetState state = set_state(t, name);
                                            EXPECT_NE(state, SET_TORN) << name;
                                            torn += state == SET_TORN;
                                            mixed += state == SET_MIXED;
                                        }
                                        EXPECT_LE(mixed, 1);
                                        mixed_runs += mixed > 0;
                                        // The next run rotates every destination again, and sweeps
                                        // what the killed one left.
                                        expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
                                        for (const std::string name : {"LOGON", "NEWS"})
                                            EXPECT_EQ(set_state(t, name), SET_PICKED)
                                                << name << " after the next run";
                                        EXPECT_TRUE(temporaries_in(t.display).empty());
                                    });
    EXPECT_GT(points, 20);
    EXPECT_GT(mixed_runs, 0) << "no kill came between two flavours being put in place";
    std::cout << "rotations: " << points << " kill points, " << torn << " torn screens, "
              << mixed_runs << " runs with one mixed set\n";
}

TEST(rotavia_signals, stop_during_the_ans_copy_leaves_the_set_as_it_was)
{
    // The .BBS is copied (one call of copy_file_range), the .ANS is 3 MB:
    // SIGTERM comes in the middle of its copy.
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over a set" : "a new set");
        HostTree t = door_tree("stop-set");
        write_source_screen(t, "A", "1.ANS", pattern_bytes(3 << 20, 6));
        if (existing)
            for (const std::string ext : {"BBS", "ANS", "RIP"})
                write_screen(t, "LOGON." + ext, "OLD LOGON " + ext);
        std::map<std::string, std::string> before = display_files(t);
        TermResult r = held_in_tree(t, "copy_file_range:3", "kill -TERM $HELD_PID", {kRotavia});
        expect_exit(r, 143, "Exiting....");
        EXPECT_EQ(find_row(r, "C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS"), -1);
        EXPECT_EQ(display_files(t), before);
    }
}

// ===========================================================================
// A dry run over a huge screen holds what it plans with, not the screen.

TEST(halloma_dry_run, memory_stays_bounded_on_a_screen_of_300_megabytes)
{
    // 17.BBS is a sparse file of 300 MB: a dry run plans the welcome from
    // its size, its last bytes and (for a join) its first mark, and lists
    // the growth a small screen would show.
    for (const std::string templ : {"", "TEMPLATE\r\n"}) {
        SCOPED_TRACE(templ.empty() ? "built-in welcome" : "template");
        std::map<std::string, std::string> fresh = fresh_screens(kHalloma, templ);
        HostTree t = door_tree("dry-huge");
        if (!templ.empty())
            write_work_file(t, "HALLOMA.BBS", templ);
        write_screen(t, "17.BBS", "");
        ASSERT_EQ(truncate(screen_path(t, "17.BBS").c_str(), 300LL << 20), 0);
        const std::string peak = t.root + "/PEAK";
        TermOptions o = tree_options(t);
        o.args = {"--peak", peak, "--", kHalloma, "-n"};
        TermResult r = run_in_terminal(kHeldRun, o);
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        long kilobytes = std::atol(read_file(peak).c_str());
        EXPECT_GT(kilobytes, 0);
        EXPECT_LT(kilobytes, 100 * 1024) << "kilobytes at the most";
        EXPECT_NE(find_row(r, "  C:\\BBS\\DISPLAY\\17.BBS: " +
                                  std::to_string(fresh["17.BBS"].size()) + " bytes appended"),
                  -1)
            << dump_rows(r);
    }
}

// ===========================================================================
// Without /proc, a file without a name cannot be given one: new screens
// and new rotations are written under a temporary name or made new.

TEST(no_proc, new_screens_and_copies_are_still_written_whole)
{
    if (std::system("unshare -m sh -c 'umount -l /proc' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this process may not take /proc away in a mount namespace of its own";
    for (const std::string &program : {kWishly, kHalloma, kRotavia}) {
        SCOPED_TRACE(program);
        HostTree t = door_tree("no-proc");
        std::map<std::string, std::string> fresh;
        {
            HostTree with_proc = door_tree("with-proc");
            expect_exit(run_in_tree(with_proc, program), 0, exit_text_of(program));
            fresh = display_files(with_proc);
        }
        TermOptions o = tree_options(t);
        o.args = {"-m", "sh", "-c", "umount -l /proc && exec \"$0\"", program};
        TermResult r = run_in_terminal("/usr/bin/unshare", o);
        expect_exit(r, 0, exit_text_of(program));
        EXPECT_EQ(display_files(t), fresh);
    }
}

} // namespace
