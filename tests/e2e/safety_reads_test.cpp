// End-to-end tests of reads on a live host tree: read errors, sources
// that change under a copy, and reads that come back short.

#include "safety.h"

using namespace safety;

namespace
{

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
            EXPECT_EQ(display_names(t).count("LOGON.ANS"), 0u) << "the set is all or nothing";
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
    EXPECT_EQ(display_names(t).count("LOGON.ANS"), 0u) << "the set is all or nothing";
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

} // namespace
