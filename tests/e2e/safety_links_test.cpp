// End-to-end tests of a live host tree: symbolic links, pipes and devices
// where screens are written, links anywhere in a path followed only where
// their owner could reach the target, and names planted for temporary
// files.

#include "safety.h"

using namespace safety;

namespace
{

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
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(screen_path(t, base + ".ANS"))), !rotavia);
    std::set<std::string> special = both_spellings(entry);
    for (const std::string &p : {outside.file("TARGET.TXT"), outside.file("MISSING.TXT")})
        special.merge(both_spellings(p));
    special.insert("/dev/null");
    std::vector<std::string> opens = writing_opens(read_file(log), special);
    EXPECT_TRUE(opens.empty()) << "opened for writing:\n" << opens.front();

    // The other flavours are written as in any run; rotavia's set is all or
    // nothing, and none of its flavours is put in place.
    std::map<std::string, std::string> screens = display_files(t);
    if (rotavia) {
        for (const char *row : {"C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS",
                                "C:\\SCREENS\\A\\1.ANS -=> C:\\BBS\\DISPLAY\\LOGON.ANS",
                                "C:\\SCREENS\\A\\1.RIP -=> C:\\BBS\\DISPLAY\\LOGON.RIP"})
            EXPECT_EQ(find_row(r, row), -1) << row << "\n" << dump_rows(r);
        EXPECT_EQ(screens.count("LOGON.ANS") + screens.count("LOGON.RIP"), 0u);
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
        run_in_terminal(kStrace, traced_options(t, log, {{"DOOR_STOP_AT", "lock:1"}},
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

} // namespace
