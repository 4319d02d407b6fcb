// End-to-end tests of a run's bounds: memory on a huge screen, and a
// system without /proc.

#include "safety.h"

using namespace safety;

namespace
{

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
