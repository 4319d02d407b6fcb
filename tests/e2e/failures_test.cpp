// End-to-end tests of the failures a sysop must hear of: every screen that
// did not get its card, welcome or copy is named in light red with the
// reason, also by a quiet run, and the run ends with exit status 1; a dry
// run names the same screens; a user file whose reads keep failing ends
// its scan; and the sysop's own mistakes (an unmapped drive, a missing
// configuration after -C, LF line ends, an escape byte in an option) get
// words that name them. What the operator sees is read through the
// terminal emulator, rows and colours; races are played out on purpose.

#include "programs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace
{

// ---------------------------------------------------------------------------
// The host tree, set up for all three programs (tree_for_all_three).

HostTree door_tree(const std::string &tag)
{
    return tree_for_all_three("failures-" + tag);
}

std::string name_of(const std::string &program)
{
    return program == kWishly ? "wishly" : program == kHalloma ? "halloma" : "rotavia";
}

// The rows of the line that names one screen the run did not write as it
// meant: "Could Not Write <screen>: <reason>" for wishly and halloma,
// "Could Not Copy <source> To <screen>: <reason>" for rotavia.
std::vector<std::string> unwritten_rows(const std::string &program, const std::string &screen,
                                        const std::string &reason)
{
    const std::string dos = "C:\\BBS\\DISPLAY\\" + screen;
    if (program == kRotavia)
        return fitted_rows(
            {"Could Not Copy ", "C:\\SCREENS\\A\\1" + screen.substr(5), " To ", dos, ": ", reason});
    return fitted_rows({"Could Not Write ", dos, ": ", reason});
}

// The screens a run of the program writes in the door tree: the cards of
// ALICE and BOB, the welcome of caller 17, the three flavours of LOGON.
std::vector<std::string> screens_of(const std::string &program, bool only_the_first_bbs)
{
    if (only_the_first_bbs)
        return {program == kWishly ? "1.BBS" : program == kHalloma ? "17.BBS" : "LOGON.BBS"};
    if (program == kWishly)
        return concat({flavours("1"), flavours("2")});
    return flavours(program == kHalloma ? "17" : "LOGON");
}

// Every cell with text from line `from` on, for `count` lines, is light
// red.
void expect_light_red(const TermResult &r, int from, int count)
{
    EXPECT_TRUE(rows_in_colour(r, from, count, 12)) << dump_rows(r);
}

// ---------------------------------------------------------------------------
// What makes a screen unwritable, each played out on a fresh tree.

enum Cause {
    PERMISSION_DENIED, // DISPLAY belongs to another account
    NO_DISPLAY,        // the host directory has no DISPLAY
    DISK_FULL,         // DISPLAY is a small file system with no room left
    LINK,              // the .BBS screen is a symbolic link
    LOCK_HELD,         // another run holds the lock of DISPLAY, stopped
    READ_ONLY_BIT,     // the .BBS screen has no write permission bit
    READ_ONLY_REMOUNT, // DISPLAY's file system is made read-only mid-run
};

struct CauseCase {
    const char *what;
    Cause cause;
    std::string reason;
    bool only_the_first_bbs; // only the .BBS screen of the first card is lost
};

const CauseCase kCauses[] = {
    {"permission denied", PERMISSION_DENIED, "Access Denied", false},
    {"no DISPLAY directory", NO_DISPLAY, "The Directory Does Not Exist", false},
    {"disk full", DISK_FULL, "Disk Full", false},
    {"link", LINK, "A Link Or Not A Regular File", true},
    {"lock held too long", LOCK_HELD, "Another Run Held The Lock For 30 Seconds", false},
    {"read-only bit", READ_ONLY_BIT, "Read-Only", true},
    {"read-only remount", READ_ONLY_REMOUNT, "Read-Only", false},
};

// A small tmpfs mounted on a directory for the length of a test; mounting
// needs privileges a test may not have (mounted says whether it worked).
struct SmallDisk {
    std::string dir;
    bool mounted = false;
    explicit SmallDisk(const std::string &at) : dir(at)
    {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=96k,mode=0755") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(dir.c_str(), MNT_DETACH);
    }
    // Takes every page that is left.
    void fill() const
    {
        std::ofstream out(dir + "/FILLER", std::ios::binary);
        std::string page(4096, 'F');
        for (int i = 0; i < 1000 && out.write(page.data(), (std::streamsize)page.size()); i++)
            out.flush();
    }
};

// Another run of the suite (halloma for caller 99, from C:\WORK2) that has
// taken the lock of DISPLAY and stands still at its first write, until it
// is let go.
struct LockHolder {
    std::string held, release, done;
    explicit LockHolder(const HostTree &t)
        : held(t.root + "/HOLDER.HELD"), release(t.root + "/HOLDER.RELEASE"),
          done(t.root + "/HOLDER.DONE")
    {
        const std::string work2 = t.root + "/WORK2";
        write_file(work2 + "/HALLOMA.CFG", crlf({"C:\\BBS", "C:\\BBS\\NODE2", "F"}));
        write_file(t.bbs + "/NODE2/KESTRO.SYS", crlf({"99", "THE OTHER NODE"}));
        const std::string action = "touch " + sh_quote(held) + "; while [ ! -e " +
                                   sh_quote(release) + " ]; do sleep 0.01; done";
        const std::string command = "(DOS_DRIVE_C=" + sh_quote(t.root) + " DOOR_STOP_AT=write:1 " +
                                    sh_quote(kHeldRun) + " --action " + sh_quote(action) + " -- " +
                                    sh_quote(kHalloma) + " -q -C " + sh_quote(work2) +
                                    " >/dev/null 2>&1; touch " + sh_quote(done) + ") &";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (int waited = 0; !file_exists(held) && !file_exists(done) && waited < 2000; waited++)
            usleep(10000);
        EXPECT_TRUE(file_exists(held)) << "the other run never took the lock";
    }
    ~LockHolder()
    {
        write_file(release, "");
        for (int waited = 0; !file_exists(done) && waited < 2000; waited++)
            usleep(10000);
    }
};

// Makes the tree readable by any account, DISPLAY writable by its owner
// (root) alone.
void open_tree_to_all(const HostTree &t)
{
    for (const auto &e : fs::recursive_directory_iterator(t.root))
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    chmod(t.root.c_str(), 0755);
}

// Sets the tree up for the cause and runs the program in it on the
// terminal, with `args`. False (with a reason) when this system cannot
// play the cause out.
struct CauseRun {
    bool played = false;
    std::string why_not;
    TermResult result;
    std::map<std::string, std::string> left; // DISPLAY's files right after the run
};

const std::string kOldScreen = "OLD SCREEN\r\n";

CauseRun run_with_cause(const HostTree &t, Cause cause, const std::string &program,
                        const std::vector<std::string> &args)
{
    CauseRun run;
    TermOptions o = tree_options(t);
    o.args = args;
    std::string binary = program;
    const std::string first_bbs = screens_of(program, true)[0];
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<LockHolder> holder;
    switch (cause) {
    case PERMISSION_DENIED:
        if (geteuid() == 0) {
            if (access("/usr/bin/setpriv", X_OK) != 0) {
                run.why_not = "no setpriv to run as another account";
                return run;
            }
            open_tree_to_all(t);
            binary = "/usr/bin/setpriv";
            o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
            o.args.insert(o.args.end(), args.begin(), args.end());
        } else {
            chmod(t.display.c_str(), 0555);
        }
        break;
    case NO_DISPLAY:
        fs::remove_all(t.display);
        break;
    case DISK_FULL:
        disk = std::make_unique<SmallDisk>(t.display);
        if (!disk->mounted) {
            run.why_not = "this process may not mount a file system";
            return run;
        }
        disk->fill();
        break;
    case LINK:
        write_file(t.root + "/OUTSIDE.TXT", "NOT A SCREEN\r\n");
        fs::create_symlink(t.root + "/OUTSIDE.TXT", screen_path(t, first_bbs));
        break;
    case LOCK_HELD:
        // The screens are there before; the run leaves them as they are.
        for (const std::string &screen : screens_of(program, false))
            write_screen(t, screen, kOldScreen);
        holder = std::make_unique<LockHolder>(t);
        o.env.push_back({"DOOR_TEST_LOCK_WAIT_MS", "100"});
        break;
    case READ_ONLY_BIT:
        write_screen(t, first_bbs, "OLD SCREEN\r\n");
        chmod(screen_path(t, first_bbs).c_str(), 0444);
        break;
    case READ_ONLY_REMOUNT:
        disk = std::make_unique<SmallDisk>(t.display);
        if (!disk->mounted) {
            run.why_not = "this process may not mount a file system";
            return run;
        }
        // Held before it opens the lock file of DISPLAY, while the host's
        // machine makes the file system read-only.
        binary = kHeldRun;
        o.env.push_back({"DOOR_STOP_AT", "openat@kestro-doors.lock:1"});
        o.args = {"--action", "mount -o remount,ro " + sh_quote(t.display), "--", program};
        o.args.insert(o.args.end(), args.begin(), args.end());
        break;
    }
    run.result = run_in_terminal(binary, o);
    run.left = display_files(t);
    run.played = true;
    return run;
}

using CauseAndProgram = std::tuple<CauseCase, std::string>;

class lost_screen : public ::testing::TestWithParam<CauseAndProgram>
{
};

TEST_P(lost_screen, is_named_in_light_red_with_its_reason_and_the_run_exits_1)
{
    const CauseCase &c = std::get<0>(GetParam());
    const std::string &program = std::get<1>(GetParam());
    HostTree t = door_tree("lost");
    CauseRun run = run_with_cause(t, c.cause, program, {});
    if (!run.played)
        GTEST_SKIP() << run.why_not;
    const TermResult &r = run.result;
    expect_exit(r, 1, exit_text_of(program));

    // Each screen that was not written as meant is named, in light red,
    // where the run got to it; none else.
    std::vector<std::string> lost = screens_of(program, c.only_the_first_bbs);
    int after = 0;
    for (const std::string &screen : lost) {
        std::vector<std::string> rows = unwritten_rows(program, screen, c.reason);
        int at = find_rows(r, rows);
        ASSERT_NE(at, -1) << screen << "\n" << dump_rows(r);
        EXPECT_GT(at, after) << screen << " named out of order";
        expect_light_red(r, at, (int)rows.size());
        after = at;
    }
    int named = 0;
    for (const std::string &row : used_rows(r))
        named += row.rfind("Could Not ", 0) == 0;
    EXPECT_EQ(named, (int)lost.size()) << dump_rows(r);

    // Another run's lock leaves every screen as it was; a full disk leaves
    // no screen that was not there before, not even an empty one.
    if (c.cause == LOCK_HELD) {
        for (const std::string &screen : lost)
            EXPECT_EQ(run.left[screen], kOldScreen) << screen;
    }
    if (c.cause == DISK_FULL) {
        EXPECT_EQ(run.left, (std::map<std::string, std::string>{{"FILLER", run.left["FILLER"]}}));
    }

    if (program == kRotavia) {
        // No flavour of a set that lost one is put in place: no -=> line.
        for (const std::string &screen : flavours("LOGON")) {
            std::string made =
                "C:\\SCREENS\\A\\1" + screen.substr(5) + " -=> C:\\BBS\\DISPLAY\\" + screen;
            EXPECT_EQ(find_row(r, made), -1) << made << "\n" << dump_rows(r);
        }
    } else if (program == kWishly) {
        // The run goes on in white after the names.
        int bob = find_row(r, "Creating Birthday Card For BOB");
        ASSERT_NE(bob, -1) << dump_rows(r);
        EXPECT_TRUE(rows_in_colour(r, bob - 1, 2, 15)) << dump_rows(r);
    } else {
        // The welcome meant is still said.
        EXPECT_NE(find_row(r, "Using Internal Screen For Welcome Screen"), -1) << dump_rows(r);
    }
}

TEST_P(lost_screen, is_named_by_a_quiet_run_too)
{
    const CauseCase &c = std::get<0>(GetParam());
    const std::string &program = std::get<1>(GetParam());
    HostTree t = door_tree("lost-quiet");
    CauseRun run = run_with_cause(t, c.cause, program, {"-q"});
    if (!run.played)
        GTEST_SKIP() << run.why_not;
    const TermResult &r = run.result;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    // wishly names whose card it was, and for which day, before the
    // screens the card lost, halloma the caller: a quiet run shows no row
    // that would tell.
    std::vector<std::string> expected;
    if (program == kHalloma)
        expected = {"Could Not Welcome JOHN DOE:"};
    std::string card;
    for (const std::string &screen : screens_of(program, c.only_the_first_bbs)) {
        std::string user = screen[0] == '1' ? "ALICE" : "BOB";
        if (program == kWishly && user != card)
            expected =
                concat({expected, fitted_rows({"Could Not Card ", user, " For " + today() + ":"})});
        card = user;
        expected = concat({expected, unwritten_rows(program, screen, c.reason)});
    }
    EXPECT_EQ(used_rows(r), expected) << dump_rows(r);
    expect_light_red(r, 0, (int)expected.size());
}

INSTANTIATE_TEST_SUITE_P(causes, lost_screen,
                         ::testing::Combine(::testing::ValuesIn(kCauses),
                                            ::testing::Values(kWishly, kHalloma, kRotavia)),
                         [](const ::testing::TestParamInfo<CauseAndProgram> &info) {
                             return case_name(std::get<0>(info.param).what) + "_" +
                                    name_of(std::get<1>(info.param));
                         });

// A dry run sees what it can of the same causes, and names the same
// screens before its list; it exits as the run would, and changes nothing.
TEST(lost_screen_dry_run, names_the_screens_the_run_would_lose_then_lists_the_rest)
{
    for (const CauseCase &c : kCauses) {
        if (c.cause == DISK_FULL || c.cause == LOCK_HELD || c.cause == READ_ONLY_REMOUNT)
            continue; // a dry run takes no lock and writes nothing to fill
        for (const std::string &program : {kWishly, kHalloma, kRotavia}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(program));
            HostTree real = door_tree("dry-real"), dry = door_tree("dry");
            CauseRun wet = run_with_cause(real, c.cause, program, {});
            if (!wet.played)
                continue;
            CauseRun seen = run_with_cause(dry, c.cause, program, {"-n"});
            std::set<std::string> before = names_in(dry.display);
            const TermResult &r = seen.result;
            EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
            std::vector<std::string> named, wet_named;
            for (const std::string &row : used_rows(r))
                if (row.rfind("Could Not ", 0) == 0)
                    named.push_back(row);
            for (const std::string &row : used_rows(wet.result))
                if (row.rfind("Could Not ", 0) == 0)
                    wet_named.push_back(row);
            EXPECT_EQ(named, wet_named) << dump_rows(r);
            std::vector<std::string> rows = used_rows(r);
            int list = find_row(r, "Dry run: nothing was changed, and no file would have been.");
            if (list == -1)
                list = find_row(r, "Dry run: nothing was changed. These files would have been:");
            ASSERT_NE(list, -1) << dump_rows(r);
            EXPECT_EQ(r.row(list - 1), exit_text_of(program));
            EXPECT_EQ(names_in(dry.display), before);
        }
    }
}

// ---------------------------------------------------------------------------
// rotavia: a flavour that the source lacks and that cannot be removed.

TEST(rotavia_removal, a_destination_flavour_that_stays_is_named_and_a_missing_one_is_not)
{
    HostTree t = door_tree("removal");
    fs::remove(source_screen_path(t, "A", "1.ANS"));
    fs::remove(source_screen_path(t, "A", "1.RIP"));
    fs::create_directory(screen_path(t, "LOGON.ANS")); // no LOGON.RIP at all
    TermResult r = run_in_tree(t, kRotavia);
    expect_exit(r, 1, exit_text_of(kRotavia));
    std::vector<std::string> rows = used_rows(r);
    ASSERT_GE(rows.size(), 4u);
    // It is found before anything goes in place: the .BBS stays as it was.
    EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
              (std::vector<std::string>{
                  "Could Not Remove C:\\BBS\\DISPLAY\\LOGON.ANS: A Link Or Not A Regular File", "",
                  "", "Exiting...."}))
        << dump_rows(r);
    expect_light_red(r, (int)rows.size() - 4, 1);
    EXPECT_TRUE(fs::is_directory(screen_path(t, "LOGON.ANS")));
    EXPECT_EQ(display_names(t), (std::set<std::string>{"LOGON.ANS"}));
}

// ---------------------------------------------------------------------------
// A user file whose reads keep failing: the scan ends. (How each run of
// failed blocks is named is tested with the other read errors, in
// safety_reads_test.)

TermResult wishly_with_failing_reads(const HostTree &t, const std::string &fail,
                                     const std::vector<std::string> &args = {})
{
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", fail}});
    o.args = {"--", kWishly};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return run_in_terminal(kHeldRun, o);
}

TEST(wishly_dead_disk, sixteen_failed_blocks_in_a_row_end_the_run_with_an_error)
{
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "loud");
        HostTree t = door_tree("gone");
        write_user_file(t, generated_users(5000, 100));
        TermResult r = wishly_with_failing_reads(t, "pread64:3:1000000:ENOTCONN",
                                                 quiet ? std::vector<std::string>{"-q"}
                                                       : std::vector<std::string>{});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
        const std::vector<std::string> end = {
            "Could Not Read User Records 257 To 4352 Of USERS.DAT",
            "ERROR: C:\\BBS\\MWORK\\USERS.DAT cannot be read: Read Or Write Error.",
            "       The scan stopped after 4096 records in a row could not be read."};
        std::vector<std::string> rows = used_rows(r);
        if (quiet) {
            EXPECT_EQ(rows, end) << dump_rows(r);
        } else {
            EXPECT_EQ(rows, concat({kWishlyBanner,
                                    {wishly_progress(100, "5000")},
                                    generated_card_rows(100),
                                    {wishly_progress(200, "5000")},
                                    generated_card_rows(200),
                                    {wishly_progress(256, "5000")},
                                    end,
                                    kExitRows}))
                << dump_rows(r);
        }
        int at = find_rows(r, end);
        ASSERT_NE(at, -1);
        expect_light_red(r, at, 3);
        // The cards written before the disk went stay.
        EXPECT_EQ(display_names(t), (std::set<std::string>{"100.ANS", "100.BBS", "100.RIP",
                                                           "200.ANS", "200.BBS", "200.RIP"}));
    }
}

// ---------------------------------------------------------------------------
// Configuration files and the drop file with LF line ends, as a Unix editor
// writes them: read as with CR LF.

// The bytes with every CR LF made a bare LF.
std::string lf_only(const std::string &crlf_text)
{
    std::string s;
    for (size_t i = 0; i < crlf_text.size(); i++)
        if (!(crlf_text[i] == '\r' && i + 1 < crlf_text.size() && crlf_text[i + 1] == '\n'))
            s += crlf_text[i];
    return s;
}

TEST(lf_line_ends, configuration_and_drop_files_read_as_with_cr_lf)
{
    for (const std::string &program : {kWishly, kHalloma, kRotavia}) {
        SCOPED_TRACE(name_of(program));
        HostTree crlf_tree = door_tree("crlf"), lf_tree = door_tree("lf");
        for (const char *name : {"WISHLY.CFG", "HALLOMA.CFG", "ROTAVIA.MAS", "1.CFG"})
            write_work_file(lf_tree, name, lf_only(read_file(work_file(lf_tree, name))));
        write_drop_file(lf_tree, lf_only(read_file(drop_file_path(lf_tree))));
        ASSERT_EQ(read_file(drop_file_path(lf_tree)), "17\nJOHN DOE\n");
        TermResult with_crlf = run_in_tree(crlf_tree, program);
        TermResult with_lf = run_in_tree(lf_tree, program);
        expect_exit(with_lf, 0, exit_text_of(program));
        EXPECT_EQ(used_rows(with_lf), used_rows(with_crlf)) << dump_rows(with_lf);
        for (const std::string &name : display_names(crlf_tree))
            EXPECT_EQ(read_screen(lf_tree, name), read_screen(crlf_tree, name)) << name;
        EXPECT_EQ(display_names(lf_tree), display_names(crlf_tree));
    }
}

// ---------------------------------------------------------------------------
// A drive without a mapping, and a file that was not found: the messages
// name the drive and its variable, and the native path looked for.

struct UnmappedCase {
    const char *what;
    std::string program;
    std::function<void(const HostTree &)> setup;
    std::vector<std::string> rows; // from the first that names the drive
};

TEST(unmapped_drive, is_named_with_its_variable_before_any_not_found)
{
    const UnmappedCase cases[] = {
        {"wishly's host directory",
         kWishly,
         [](const HostTree &t) {
             write_work_file(t, "WISHLY.CFG", crlf({"D:\\BBS", "F"}));
         },
         {"ERROR: Drive D: is not mapped. Set DOS_DRIVE_D to the directory of drive D:,",
          "       or check line 1 in your WISHLY.CFG file."}},
        {"halloma's drop file",
         kHalloma,
         [](const HostTree &t) {
             write_work_file(t, "HALLOMA.CFG", crlf({"C:\\BBS", "d:\\node1", "F"}));
         },
         {"ERROR: Drive D: is not mapped. Set DOS_DRIVE_D to the directory of drive D:,",
          "       or check line 2 in your HALLOMA.CFG file."}},
        {"rotavia's source directory",
         kRotavia,
         [](const HostTree &t) {
             write_work_file(t, "1.CFG", crlf({"LOGON", "D:\\SCREENS\\A", "1"}));
         },
         {"ERROR: Drive D: is not mapped. Set DOS_DRIVE_D to the directory of drive D:,",
          "       or check line 2 in your 1.CFG file."}},
        {"halloma's screens", kHalloma,
         [](const HostTree &t) {
             write_work_file(t, "HALLOMA.CFG", crlf({"D:\\BBS", "C:\\BBS\\NODE1", "F"}));
         },
         concat({fitted_rows({"Could Not Write ", "D:\\BBS\\DISPLAY\\17.BBS", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"}),
                 fitted_rows({"Could Not Write ", "D:\\BBS\\DISPLAY\\17.ANS", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"}),
                 fitted_rows({"Could Not Write ", "D:\\BBS\\DISPLAY\\17.RIP", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"})})},
        {"rotavia's screens", kRotavia,
         [](const HostTree &t) {
             write_work_file(t, "ROTAVIA.MAS", crlf({"d:\\bbs", "1"}));
         },
         concat({fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.BBS", " To ",
                              "d:\\bbs\\DISPLAY\\LOGON.BBS", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"}),
                 fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.ANS", " To ",
                              "d:\\bbs\\DISPLAY\\LOGON.ANS", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"}),
                 fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1.RIP", " To ",
                              "d:\\bbs\\DISPLAY\\LOGON.RIP", ": ",
                              "Drive D: Is Not Mapped (Set DOS_DRIVE_D)"})})},
    };
    for (const UnmappedCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = door_tree("unmapped");
        c.setup(t);
        TermResult r = run_in_tree(t, c.program);
        expect_exit(r, 1, exit_text_of(c.program));
        int at = find_rows(r, c.rows);
        ASSERT_NE(at, -1) << dump_rows(r);
        expect_light_red(r, at, (int)c.rows.size());
        std::vector<std::string> rows = used_rows(r);
        for (const std::string &row : rows)
            EXPECT_EQ(row.find("was not found"), std::string::npos) << row;
        // The message is the last thing before the exit sequence (and, after
        // screens, the empty line that ends the program's report).
        bool error = c.rows[0].rfind("ERROR: ", 0) == 0;
        EXPECT_EQ((int)rows.size(), at + (int)c.rows.size() + (error ? 2 : 3)) << dump_rows(r);
    }
}

TEST(not_found, names_the_native_path_looked_for)
{
    // The host's tree in small letters, the configuration in capitals:
    // the directories are found regardless of case, the file is not there.
    HostTree t = door_tree("not-found");
    fs::remove_all(t.bbs + "/NODE1");
    fs::create_directories(t.bbs + "/node1");
    TermResult r = run_in_tree(t, kHalloma);
    expect_exit(r, 1, exit_text_of(kHalloma));
    std::vector<std::string> rows = used_rows(r);
    std::vector<std::string> message =
        concat({{"ERROR: C:\\BBS\\NODE1\\KESTRO.SYS was not found. Check line 2 in your",
                 "       HALLOMA.CFG file."},
                looked_for_rows(t.bbs + "/node1/KESTRO.SYS")});
    int at = find_rows(r, message);
    ASSERT_NE(at, -1) << dump_rows(r);
    expect_light_red(r, at, (int)message.size());

    // A native path that is the DOS name with other separators adds
    // nothing: no line for it (rotavia takes its paths as written).
    write_work_file(t, "1.CFG", crlf({"LOGON", t.root + "/SCREENS/B", "1"}));
    r = run_in_tree(t, kRotavia);
    expect_exit(r, 1, exit_text_of(kRotavia));
    rows = used_rows(r);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3], "       them to 1.BBS, 1.ANS, and 1.RIP.") << dump_rows(r);
}

// A configuration file missing from the directory of -C: the message names
// that directory by its real path; without -C (or with -C naming the same
// directory), "your current directory".
TEST(missing_configuration, names_the_directory_of_minus_c)
{
    const struct {
        std::string program, file, damage;
        std::vector<std::string> here, there; // "<dir>" stands for the real path
    } cases[] = {
        {kWishly,
         "WISHLY.CFG",
         "WISHLY.CFG",
         {"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is",
          "       in your current directory when Wishly loads."},
         {"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is",
          "       in <dir> when Wishly loads."}},
        {kHalloma,
         "HALLOMA.CFG",
         "HALLOMA.CFG",
         {"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is",
          "       in your current directory when Halloma loads."},
         {"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is",
          "       in <dir> when Halloma loads."}},
        {kRotavia,
         "ROTAVIA.MAS",
         "ROTAVIA.MAS",
         {"ERROR: ROTAVIA.MAS is missing. This file must be in the current",
          "       directory when Rotavia runs."},
         {"ERROR: ROTAVIA.MAS is missing. This file must be in the directory",
          "       <dir> when Rotavia runs."}},
        {kRotavia,
         "1.CFG",
         "1.CFG",
         {"ERROR: 1.CFG is missing. Check your setup and make sure this file is",
          "       in your current directory when Rotavia loads."},
         {"ERROR: 1.CFG is missing. Check your setup and make sure this file is",
          "       in <dir> when Rotavia loads."}},
    };
    for (const auto &c : cases) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, {"-C", "."}, {"-C", "../WORK"}, {"-C", "../WORK/"}}) {
            SCOPED_TRACE(c.file + (args.empty() ? "" : " -C " + args[1]));
            HostTree t = door_tree("no-config");
            fs::remove(work_file(t, c.damage));
            TermOptions o = tree_options(t);
            o.args = args;
            bool elsewhere = !args.empty() && args[1] != ".";
            if (elsewhere)
                o.cwd = t.root + "/BBS";
            TermResult r = run_in_terminal(c.program, o);
            expect_exit(r, 1, exit_text_of(c.program));
            std::vector<std::string> expected = elsewhere ? c.there : c.here;
            for (std::string &line : expected)
                if (line.find("<dir>") != std::string::npos)
                    line.replace(line.find("<dir>"), 5, fs::canonical(t.work).string());
            EXPECT_NE(find_rows(r, expected), -1) << dump_rows(r);
        }
    }
}

// ---------------------------------------------------------------------------
// Bytes of the command line in a refusal: shown as glyphs, never acted on.

TEST(refusal, control_bytes_of_an_argument_are_shown_and_the_terminal_is_left_as_it_was)
{
    const struct {
        std::vector<std::string> args;
        std::string problem; // the first line's text after "<program>: "
    } cases[] = {
        {{"--\x1b[2J\x1b[H..."}, "unknown option '--\u2190[2J\u2190[H...'"},
        {{"-\x1b"}, "unknown option '-\u2190'"},
        {{"--quiet=\x07\x1b]0;title\x07"},
         "option '--quiet=\u2022\u2190]0;title\u2022' takes no value"},
        {{"-C", "NO\x1b[2J\xc2\x9b"
                "1m"},
         "cannot enter the directory 'NO\u2190[2J\u252c\u00a21m': The Directory Does Not Exist"},
        {{"--\xc3\xa9t\xc3\xa9"}, "unknown option '--\u00e9t\u00e9'"},
    };
    for (const std::string &program : {kWishly, kHalloma, kRotavia}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(name_of(program) + " " + c.problem);
            HostTree t = door_tree("refusal");
            TermOptions o = tree_options(t);
            o.args = {"-c", "printf 'the rows before\\nstay as they were\\n'; exec \"$0\" \"$@\"",
                      program};
            o.args.insert(o.args.end(), c.args.begin(), c.args.end());
            TermResult r = run_in_terminal("/bin/sh", o);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(
                used_rows(r),
                (std::vector<std::string>{
                    "the rows before", "stay as they were", name_of(program) + ": " + c.problem,
                    "Try '" + name_of(program) + " --help' for more information."}))
                << dump_rows(r);
            EXPECT_EQ(r.output.find("\x1b"), std::string::npos);
        }
    }
    // Where the terminal shows no glyphs, a question mark stands for them.
    HostTree t = door_tree("refusal-plain");
    TermOptions o = tree_options(t, {{"LC_ALL", "C"}});
    o.args = {"--\x1b[2J\x9b"};
    PlainResult p = run_plain(kWishly, o);
    EXPECT_EQ(p.exit_code, 2);
    EXPECT_EQ(p.err,
              "wishly: unknown option '--?[2J?'\nTry 'wishly --help' for more information.\n");
}

} // namespace
