// End-to-end tests of what rotavia promises of a destination's set: all or
// nothing when a copy meets a full disk or a failed flush, at every copy
// of the run; the flushes of each set before it goes in place, per set and
// not per file; and nothing lost to a power cut after a run that ended
// with status 0. What the sysop sees is read through the terminal
// emulator.

#include "host_run.h"
#include "loop_disk.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

const std::string kRotavia = ROTAVIA_BIN;
const std::string kHeldRun = HELD_RUN_BIN;
const std::string kStrace = STRACE_BIN;
const std::string kPowerCut = POWER_CUT_BIN;

// The rows before the destinations' lines: two empty rows, the banner's
// six and an empty row.
const int kBannerRowsOfRotavia = 9;

// The old set of a destination: its three flavours.
std::map<std::string, std::string> old_set(const std::string &base)
{
    std::map<std::string, std::string> set;
    for (const std::string &name : flavours(base))
        set[name] = "OLD " + name + "\r\n";
    return set;
}

// A tree of `destinations` destinations D1, D2, ..., each with its old
// set in DISPLAY and its own source set C:\SCREENS\S<k> of a .BBS and an
// .ANS of `size` bytes, no .RIP: a run puts in place two flavours of each
// and removes its .RIP.
HostTree sets_tree(const std::string &tag, int destinations, size_t size)
{
    HostTree t("rotavia-sets-" + tag);
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", std::to_string(destinations)}));
    for (int k = 1; k <= destinations; k++) {
        std::string set = "S" + std::to_string(k), base = "D" + std::to_string(k);
        write_work_file(t, std::to_string(k) + ".CFG", crlf({base, "C:\\SCREENS\\" + set, "1"}));
        write_source_screen(t, set, "1.BBS", pattern_bytes(size, 2 * k));
        write_source_screen(t, set, "1.ANS", pattern_bytes(size, 2 * k + 1));
    }
    return t;
}

void write_old_sets(const HostTree &t, int destinations)
{
    for (int k = 1; k <= destinations; k++)
        for (const auto &[name, bytes] : old_set("D" + std::to_string(k)))
            write_screen(t, name, bytes);
}

// What destination k holds: "old" (its old set whole), "new" (the pick
// whole, its .RIP gone), or what mixes them.
std::string set_state(const HostTree &t, int k)
{
    const std::string base = "D" + std::to_string(k), set = "S" + std::to_string(k);
    std::map<std::string, std::string> now;
    std::set<std::string> names = display_names(t);
    for (const std::string &name : flavours(base))
        if (names.count(name))
            now[name] = read_screen(t, name);
    if (now == old_set(base))
        return "old";
    std::map<std::string, std::string> picked = {
        {base + ".BBS", read_file(source_screen_path(t, set, "1.BBS"))},
        {base + ".ANS", read_file(source_screen_path(t, set, "1.ANS"))}};
    if (now == picked)
        return "new";
    std::string mixed = "mixed:";
    for (const auto &[name, bytes] : now)
        mixed += " " + name +
                 (old_set(base)[name] == bytes                  ? " old"
                  : picked.count(name) && picked[name] == bytes ? " new"
                                                                : " other");
    return mixed;
}

// The lines of destination k, as the run shows them when its set goes in
// place.
std::vector<std::string> put_in_place_rows(int k)
{
    const std::string base = "C:\\BBS\\DISPLAY\\D" + std::to_string(k),
                      set = "C:\\SCREENS\\S" + std::to_string(k);
    return {set + "\\1.BBS -=> " + base + ".BBS", set + "\\1.ANS -=> " + base + ".ANS",
            "Removed " + base + ".RIP: " + set + "\\1.RIP Is Not There"};
}

// The rows of a copy that failed.
std::vector<std::string> copy_failed_rows(int k, const std::string &flavour,
                                          const std::string &reason)
{
    return fitted_rows({"Could Not Copy ", "C:\\SCREENS\\S" + std::to_string(k) + "\\1" + flavour,
                        " To ", "C:\\BBS\\DISPLAY\\D" + std::to_string(k) + flavour, ": ", reason});
}

// A run with the stop shim's rules in DOOR_FAIL_AT, on the terminal.
TermResult run_failing(const HostTree &t, const std::string &fail,
                       const std::vector<std::string> &args = {})
{
    TermOptions o = tree_options(t, {{"DOOR_FAIL_AT", fail}});
    o.args = {"--", kRotavia};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return run_in_terminal(kHeldRun, o);
}

// ---------------------------------------------------------------------------
// A full disk at each write of a copy, in the kernel and through a buffer:
// every destination whole and old, or whole and new, never mixed; each
// copy that failed named, the others' lines only where their set went in
// place; a quiet run shows the failures alone.

struct FullDiskCase {
    const char *what;
    std::string extra; // rules before the failing one
    std::string call;  // the write that fails at its nth turn
    int writes;        // of a flavour's copy
    bool quiet;
};

class rotavia_full_disk : public ::testing::TestWithParam<FullDiskCase>
{
};

TEST_P(rotavia_full_disk, at_each_write_every_set_is_whole_old_or_whole_new)
{
    const FullDiskCase &c = GetParam();
    const int destinations = 3;
    int failed_points = 0;
    bool completed = false;
    for (int n = 1; n <= 60 && !completed; n++) {
        SCOPED_TRACE("the write that fails: " + c.call + " " + std::to_string(n));
        HostTree t = sets_tree("full", destinations, 100000);
        write_old_sets(t, destinations);
        TermResult r =
            run_failing(t, c.extra + c.call + ":" + std::to_string(n) + ":1:ENOSPC",
                        c.quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
        ASSERT_FALSE(r.timed_out);
        std::vector<std::string> expected;
        for (int k = 1; k <= destinations; k++) {
            std::string state = set_state(t, k);
            ASSERT_TRUE(state == "old" || state == "new") << "D" << k << ": " << state;
            if (state == "new" && !c.quiet)
                expected = concat({expected, put_in_place_rows(k), {""}});
            if (state == "old") {
                // The flavour whose copy met the full disk is named.
                std::vector<std::string> bbs = copy_failed_rows(k, ".BBS", "Disk Full"),
                                         ans = copy_failed_rows(k, ".ANS", "Disk Full");
                bool first = find_rows(r, bbs) != -1;
                expected = concat({expected, first ? bbs : ans});
                if (!c.quiet)
                    expected.push_back("");
            }
        }
        completed = r.exit_code == 0;
        failed_points += !completed;
        std::vector<std::string> rows = used_rows(r);
        if (!c.quiet) {
            ASSERT_GE(rows.size(), (size_t)kBannerRowsOfRotavia + 2);
            rows = std::vector<std::string>(rows.begin() + kBannerRowsOfRotavia, rows.end() - 2);
        }
        EXPECT_EQ(rows, expected) << dump_rows(r);
        for (int line = 0; line < (int)r.lines.size(); line++) {
            if (r.row(line).rfind("Could Not ", 0) == 0) {
                EXPECT_TRUE(rows_in_colour(r, line, 1, 12)) << r.row(line);
            }
        }
        EXPECT_EQ(r.exit_code, completed ? 0 : 1) << dump_rows(r);
        EXPECT_TRUE(temporaries_in(t.display).empty());
    }
    EXPECT_TRUE(completed) << "a run with room enough was never reached";
    // Each write of each of the two flavours of each destination.
    EXPECT_EQ(failed_points, destinations * 2 * c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    writes, rotavia_full_disk,
    ::testing::Values(FullDiskCase{"in the kernel", "", "copy_file_range", 1, false},
                      FullDiskCase{"through a buffer, quiet", "copy_file_range:1:1000000:EXDEV,",
                                   "pwrite64", 2, true}),
    NAMED_BY_WHAT);

// A listed pick without a .BBS whose two copies both fail: the
// destination keeps its .BBS, and both failures are named, by a quiet run
// too.
TEST(rotavia_full_disk_listed, a_pick_without_a_bbs_keeps_the_destinations_bbs)
{
    HostTree t("rotavia-sets-listed");
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", "C:\\SCREENS\\POOL", "0", "SET LIST"}));
    write_source_screen(t, "POOL", "4.ANS", "NEW ANS\r\n");
    write_source_screen(t, "POOL", "4.RIP", "NEW RIP\r\n");
    std::map<std::string, std::string> before = old_set("LOGON");
    for (const auto &[name, bytes] : before)
        write_screen(t, name, bytes);
    TermResult r = run_failing(t, "copy_file_range:1:1000000:ENOSPC", {"-q"});
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> named =
        concat({fitted_rows({"Could Not Copy ", "C:\\SCREENS\\POOL\\4.ANS", " To ",
                             "C:\\BBS\\DISPLAY\\LOGON.ANS", ": ", "Disk Full"}),
                fitted_rows({"Could Not Copy ", "C:\\SCREENS\\POOL\\4.RIP", " To ",
                             "C:\\BBS\\DISPLAY\\LOGON.RIP", ": ", "Disk Full"})});
    EXPECT_EQ(used_rows(r), named) << dump_rows(r);
    EXPECT_TRUE(rows_in_colour(r, 0, (int)named.size(), 12)) << dump_rows(r);
    EXPECT_EQ(display_files(t), before);
}

// A real full tmpfs, with room for none, part or all of the set: the
// destination is whole and old until the whole set fits, then whole and
// new.
TEST(rotavia_full_tmpfs, room_for_part_of_the_set_leaves_it_as_it_was)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const long page = 4096;
    bool became_new = false;
    for (long free_pages = 0; free_pages <= 8; free_pages++) {
        SCOPED_TRACE(std::to_string(free_pages) + " pages free");
        HostTree t = sets_tree("tmpfs", 1, 3 * page - 100); // three pages a flavour
        struct Mounted {
            std::string dir;
            ~Mounted() { umount2(dir.c_str(), MNT_DETACH); }
        };
        if (mount("tmpfs", t.display.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "this process may not mount a tmpfs";
        Mounted mounted{t.display};
        write_old_sets(t, 1);
        struct statvfs vfs;
        ASSERT_EQ(statvfs(t.display.c_str(), &vfs), 0);
        long filler = (long)vfs.f_bavail * (long)vfs.f_frsize / page - free_pages;
        {
            std::ofstream out(t.display + "/FILLER", std::ios::binary);
            out << std::string((size_t)(filler * page), 'F');
        }
        TermResult r = run_in_tree(t, kRotavia);
        std::string state = set_state(t, 1);
        EXPECT_TRUE(state == "old" || state == "new") << state;
        EXPECT_FALSE(became_new && state == "old") << "more room, and the set stayed old";
        became_new = became_new || state == "new";
        EXPECT_EQ(r.exit_code, state == "new" ? 0 : 1) << dump_rows(r);
        if (state == "old") {
            EXPECT_TRUE(find_rows(r, copy_failed_rows(1, ".BBS", "Disk Full")) != -1 ||
                        find_rows(r, copy_failed_rows(1, ".ANS", "Disk Full")) != -1)
                << dump_rows(r);
        }
        EXPECT_TRUE(temporaries_in(t.display).empty());
    }
    EXPECT_TRUE(became_new) << "the whole set never fitted";
}

// ---------------------------------------------------------------------------
// Flushes.

// A flush that fails before the set goes in place leaves it as it was,
// each copy named; the flush of the directory at the run's end that fails
// is named, and the run exits 1.
TEST(rotavia_flush, a_failed_flush_is_named_and_keeps_the_set_or_fails_the_run)
{
    const struct {
        const char *what;
        std::string fail;
        std::string state;
        std::vector<std::string> rows; // in a quiet run
    } cases[] = {
        {"the set's flush", "syncfs:1:1:EIO", "old",
         concat({copy_failed_rows(1, ".BBS", "Read Or Write Error"),
                 copy_failed_rows(1, ".ANS", "Read Or Write Error")})},
        {"the set's flush, the disk full", "syncfs:1:1:ENOSPC", "old",
         concat(
             {copy_failed_rows(1, ".BBS", "Disk Full"), copy_failed_rows(1, ".ANS", "Disk Full")})},
        {"the directory's flush",
         "fsync:1:1:EIO",
         "new",
         {"Could Not Flush C:\\BBS\\DISPLAY: Read Or Write Error"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = sets_tree("flush", 1, 1000);
        write_old_sets(t, 1);
        TermResult r = run_failing(t, c.fail, {"-q"});
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> rows = c.rows; // a line of 80 columns leaves an empty row
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        EXPECT_EQ(used_rows(r), rows) << dump_rows(r);
        EXPECT_TRUE(rows_in_colour(r, 0, (int)c.rows.size(), 12)) << dump_rows(r);
        EXPECT_EQ(set_state(t, 1), c.state);
        EXPECT_TRUE(temporaries_in(t.display).empty());
    }
}

// The flush calls of a run, in order, with the renames and links that put
// copies in place, as strace shows them.
std::vector<std::string> flushes_and_names(const std::string &log)
{
    static const std::regex call(R"(^(?:\d+ +)?(syncfs|fsync|fdatasync|renameat2?|linkat)\()");
    std::vector<std::string> calls;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, call))
            calls.push_back(m[1] == "renameat2" || m[1] == "linkat" ? "renameat" : m[1].str());
    }
    return calls;
}

// One flush of the file system for each set, before its copies go in
// place, and one flush of DISPLAY at the run's end: not one a file. A set
// of one file flushes that file.
TEST(rotavia_flush, one_flush_a_set_before_it_goes_in_place_and_one_of_the_directory)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over the old sets" : "into an empty DISPLAY");
        HostTree t = sets_tree("flush-order", 3, 5000);
        write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "4"}));
        write_work_file(t, "4.CFG", crlf({"ALONE", "C:\\SCREENS\\ONE", "1"}));
        write_source_screen(t, "ONE", "1.BBS", "ONE FLAVOUR\r\n");
        if (existing)
            write_old_sets(t, 3);
        const std::string log = t.root + "/strace.log";
        TermOptions o = tree_options(t, {{"ASAN_OPTIONS", "detect_leaks=0"}});
        o.args = {"-f", "-qq", "-e", "trace=syncfs,fsync,fdatasync,renameat,renameat2,linkat",
                  "-o", log,   "--", kRotavia};
        TermResult r = run_in_terminal(kStrace, o);
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        const std::vector<std::string> set = {"syncfs", "renameat", "renameat"};
        EXPECT_EQ(flushes_and_names(read_file(log)),
                  concat({set, set, set, {"fsync", "renameat"}, {"fsync"}}));
        for (int k = 1; k <= 3; k++)
            EXPECT_EQ(set_state(t, k), "new");
    }
}

// ---------------------------------------------------------------------------
// Power cuts on a loop-mounted ext4 and xfs. Right after a run that ended
// with status 0: every set put in place is there, whole, and every
// flavour removed stays gone, for new screens and for screens replaced.
// At each call inside a run: every screen is whole, old or new, never
// empty or cut short; every destination keeps its screen; at most the one
// being put in place is mixed; and a run to the end then puts every set in
// place.

class rotavia_power_cut : public ::testing::TestWithParam<std::string>
{
};

// Cuts the power of the disk, then mounts it again.
void cut_power(LoopDisk &disk)
{
    ASSERT_EQ(std::system((sh_quote(kPowerCut) + " " + sh_quote(disk.dir)).c_str()), 0);
    ASSERT_TRUE(disk.remount()) << "the file system could not be mounted again";
}

TEST_P(rotavia_power_cut, after_a_run_that_ended_with_status_0_nothing_is_lost)
{
    const std::string type = GetParam();
    LoopDisk disk(type, "rotavia-cut-" + type);
    if (!disk.mounted)
        GTEST_SKIP() << "no " << type << " on a loop device to be had here (it needs root, "
                     << "loop devices and mkfs." << type << ")";
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over the old sets" : "into an empty DISPLAY");
        const int destinations = 4;
        HostTree t = sets_tree("power-cut", destinations, 70000);
        if (existing)
            write_old_sets(t, destinations);
        disk.flush();
        TermResult r = run_in_tree(t, kRotavia);
        ASSERT_EQ(r.exit_code, 0) << dump_rows(r);
        cut_power(disk);
        for (int k = 1; k <= destinations; k++)
            EXPECT_EQ(set_state(t, k), "new") << "D" << k;
        EXPECT_TRUE(temporaries_in(t.display).empty());
    }
}

// Whether each flavour of destination k that is there holds its old or
// its new bytes whole, and its .BBS is there.
bool flavours_whole(const HostTree &t, int k, std::string &what)
{
    const std::string base = "D" + std::to_string(k), set = "S" + std::to_string(k);
    std::map<std::string, std::string> old = old_set(base);
    std::set<std::string> names = display_names(t);
    what.clear();
    for (const std::string &name : flavours(base)) {
        if (!names.count(name))
            continue;
        std::string bytes = read_screen(t, name);
        std::string source = source_screen_path(t, set, "1" + name.substr(name.size() - 4));
        if (bytes != old[name] && bytes != read_file(source))
            what += " " + name + " holds " + std::to_string(bytes.size()) + " other bytes";
    }
    if (!names.count(base + ".BBS"))
        what += " no " + base + ".BBS";
    return what.empty();
}

TEST_P(rotavia_power_cut, at_each_call_of_a_run_every_screen_is_whole_old_or_new)
{
#ifdef DOOR_SANITIZED
    GTEST_SKIP() << "the shim's counts of calls are the sanitizers' as much as the run's";
#endif
    const std::string type = GetParam();
    LoopDisk disk(type, "rotavia-cuts-" + type);
    if (!disk.mounted)
        GTEST_SKIP() << "no " << type << " on a loop device to be had here (it needs root, "
                     << "loop devices and mkfs." << type << ")";
    const int destinations = 2;
    int points = 0;
    std::map<std::string, int> left;
    for (int n = 1;; n++) {
        SCOPED_TRACE("cut before call " + std::to_string(n));
        HostTree t = sets_tree("cuts", destinations, 70000);
        write_old_sets(t, destinations);
        disk.flush();
        TermOptions o = tree_options(t, {{"DOOR_STOP_AT", "any:" + std::to_string(n)}});
        o.args = {"--action", sh_quote(kPowerCut) + " " + sh_quote(disk.dir), "--", kRotavia};
        PlainResult held = run_plain(kHeldRun, o);
        ASSERT_TRUE(disk.remount());
        if (held.exit_code == 99)
            break; // the run ended before its nth call
        points++;
        int mixed = 0;
        std::string states;
        for (int k = 1; k <= destinations; k++) {
            std::string what, state = set_state(t, k);
            EXPECT_TRUE(flavours_whole(t, k, what)) << "D" << k << ":" << what;
            mixed += state != "old" && state != "new";
            states += (k > 1 ? ", " : "") + (state.rfind("mixed", 0) == 0 ? "mixed" : state);
        }
        EXPECT_LE(mixed, 1);
        left[states]++;
        PlainResult after = run_plain(kRotavia, tree_options(t));
        EXPECT_EQ(after.exit_code, 0) << after.out;
        for (int k = 1; k <= destinations; k++)
            EXPECT_EQ(set_state(t, k), "new") << "D" << k << " after a run to the end";
        EXPECT_TRUE(temporaries_in(t.display).empty());
    }
    std::printf("rotavia on %s: %d power cuts inside a run; they left:\n", type.c_str(), points);
    for (const auto &state : left)
        std::printf("  %3d x %s\n", state.second, state.first.c_str());
    EXPECT_GT(points, 20);
}

INSTANTIATE_TEST_SUITE_P(cuts, rotavia_power_cut, ::testing::Values("ext4", "xfs"));

} // namespace
