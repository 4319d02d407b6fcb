// End-to-end tests of a write at a screen's end that fails after it
// changed the screen (a full disk, as btrfs fails it).

#include "safety.h"

using namespace safety;

namespace
{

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

// A card's removal that fails at any of its writes (a full disk: the copy
// of the screen beside it, the SAUCE record's size in it, its flush): the
// screen is as it was byte for byte, no copy is left beside it, the card
// is named and stays due, and the next run takes it out; the other
// flavours' removals go on.
TEST(wishly_keep_full_disk, a_removal_failing_at_any_write_leaves_the_screen_and_the_card_due)
{
    for (const char *fail : {"copy_file_range:1:1:ENOSPC", "pwrite64:1:1:ENOSPC:torn",
                             "pwrite64:2:1:ENOSPC:torn", "fsync:1:1:ENOSPC"}) {
        SCOPED_TRACE(fail);
        HostTree t = door_tree("keep-full");
        write_user_file(t, {{"ADA", "12/28/70"}});
        const std::string art = "ART\r\n\x1a" + sauce_record(5);
        write_screen(t, "1.BBS", art);
        auto wishly = [&](const char *today, const EnvPairs &env, bool held) {
            TermOptions o = tree_options(t, env);
            o.env.push_back({"DOOR_TEST_TODAY", today});
            o.args = {"--catch-up", "--keep=0"};
            if (held)
                o.args.insert(o.args.begin(), {"--", kWishly});
            return run_in_terminal(held ? kHeldRun : kWishly, o);
        };
        expect_exit(wishly("2026-12-28", {}, false), 0, "Exiting...");
        const std::string carded = read_screen(t, "1.BBS");
        ASSERT_NE(carded, art);

        TermResult r = wishly("2026-12-29", {{"DOOR_FAIL_AT", fail}}, true);
        expect_exit(r, 1, "Exiting...");
        int row = find_rows(r, fitted_rows({"Could Not Take Card Of 12/28/26 Out Of ",
                                            "C:\\BBS\\DISPLAY\\1.BBS", ": ", "Disk Full"}));
        EXPECT_NE(row, -1) << dump_rows(r);
        EXPECT_TRUE(rows_in_colour(r, row, 1, 12)) << dump_rows(r);
        EXPECT_EQ(read_screen(t, "1.BBS"), carded);
        EXPECT_EQ(read_screen(t, "1.ANS"), "");
        EXPECT_TRUE(temporaries_in(t.display).empty());

        expect_exit(wishly("2026-12-30", {}, false), 0, "Exiting...");
        EXPECT_EQ(read_screen(t, "1.BBS"), art) << "due again, and taken out";
    }
}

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

} // namespace
