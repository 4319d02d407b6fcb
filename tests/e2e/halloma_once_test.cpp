// End-to-end tests of the runs of halloma that know what the runs before
// them did: --once, which welcomes a drop file once however often the host
// writes it and keeps the last one welcomed in HALLOMA.DAY, and --wait,
// which waits for a drop file the host is still writing. Each runs the
// program of this build tree in a host tree of its own; what the operator
// sees is read through the terminal emulator, and the host's rewrites of
// the drop file are played out at a held point of the run.

#include "programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{

const std::vector<std::string> kHallomaBanner =
    banner_rows("Halloma (Ambrelay) 10.00b For Kestro/Pro 10.00");

const std::string kJohnDoe = crlf({"17", "JOHN DOE", "HOST LINE 3"});

HostTree halloma_tree(const std::string &drop_file = kJohnDoe)
{
    HostTree t("days-halloma");
    write_work_file(t, "HALLOMA.CFG", crlf({t.host_dir, t.host_dir + "\\NODE1", "F"}));
    write_drop_file(t, drop_file);
    return t;
}

std::string welcome_file(const HostTree &t)
{
    return work_file(t, "HALLOMA.DAY");
}

// halloma with these arguments, on the terminal, through held_run with
// `held` (its arguments before halloma) when asked.
TermResult halloma(const HostTree &t, const std::vector<std::string> &args,
                   const EnvPairs &env = {}, const std::vector<std::string> &held = {})
{
    TermOptions o = tree_options(t, env);
    o.args = held;
    if (!held.empty())
        o.args.push_back(kHalloma);
    o.args.insert(o.args.end(), args.begin(), args.end());
    return run_in_terminal(held.empty() ? kHalloma : kHeldRun, o);
}

// The rows of a run that welcomes `name` with the built-in screen, after
// the rows of `before`.
std::vector<std::string> welcome_rows(const std::string &name,
                                      const std::vector<std::string> &before = {})
{
    return concat({kHallomaBanner,
                   before,
                   {without_trailing_spaces("Creating Welcome File For " + name),
                    "Using Internal Screen For Welcome Screen", ""},
                   kExitRows});
}

std::vector<std::string> welcomed_already_rows(const std::string &name)
{
    return concat(
        {kHallomaBanner, {"Welcome File For " + name + " Was Written Already", ""}, kExitRows});
}

const std::string kWaitRow = "Waiting Up To 60 Seconds For C:\\BBS\\NODE1\\KESTRO.SYS";

TEST(halloma_once, the_host_s_three_step_rewrite_of_the_drop_file_gets_one_welcome)
{
    // The host empties the drop file (the first "closed after write", which
    // starts a run), writes it whole (held at the run's first pause while it
    // waits), and writes the same bytes once more: two more runs.
    HostTree t = halloma_tree("");
    const std::string write_drop =
        "printf '17\\r\\nJOHN DOE\\r\\nHOST LINE 3\\r\\n' > " + sh_quote(drop_file_path(t));
    TermResult first = halloma(t, {"--once", "--wait=60"}, {{"DOOR_STOP_AT", "nanosleep:1"}},
                               {"--action", write_drop, "--"});
    EXPECT_EQ(first.exit_code, 0) << dump_rows(first);
    EXPECT_EQ(used_rows(first), welcome_rows("JOHN DOE", {kWaitRow})) << dump_rows(first);
    ASSERT_EQ(read_file(drop_file_path(t)), kJohnDoe);
    auto welcomed = display_files(t);
    EXPECT_EQ(welcomed.size(), 3u);
    for (const auto &screen : welcomed)
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;

    for (int run = 2; run <= 3; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        write_drop_file(t, kJohnDoe); // the same bytes, a new time stamp
        TermResult again = halloma(t, {"--once", "--wait=60"});
        EXPECT_EQ(again.exit_code, 0) << dump_rows(again);
        EXPECT_EQ(used_rows(again), welcomed_already_rows("JOHN DOE")) << dump_rows(again);
        EXPECT_EQ(display_files(t), welcomed);
    }
}

TEST(halloma_once, a_drop_file_written_in_pieces_with_a_run_at_each_piece_gets_one_welcome)
{
    // The host writes the drop file a byte at a time, and a run starts
    // after each piece (a watch sees each close after a write); a run
    // that waits is held at its first pause while the host writes the
    // rest. Every run keys the welcome on the caller's number and name,
    // which it waited for, so the first welcomes and the others find it
    // written, whatever the later lines held when they read it.
    HostTree t = halloma_tree("");
    const std::string write_whole =
        "printf '17\\r\\nJOHN DOE\\r\\nHOST LINE 3\\r\\n' > " + sh_quote(drop_file_path(t));
    for (size_t piece = 0; piece <= kJohnDoe.size(); piece++) {
        SCOPED_TRACE("a run after " + std::to_string(piece) + " bytes");
        write_drop_file(t, kJohnDoe.substr(0, piece));
        TermResult r = halloma(t, {"--once", "--wait=60"}, {{"DOOR_STOP_AT", "nanosleep:1"}},
                               {"--action", write_whole, "--"});
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 99) << dump_rows(r); // 99: did not wait
        EXPECT_NE(find_row(r, piece == 0 ? "Creating Welcome File For JOHN DOE"
                                         : "Welcome File For JOHN DOE Was Written Already"),
                  -1)
            << dump_rows(r);
    }
    auto welcomed = display_files(t);
    EXPECT_EQ(welcomed.size(), 3u);
    for (const auto &screen : welcomed)
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
}

TEST(halloma_once, two_runs_at_once_take_turns_and_write_one_welcome)
{
    // The first run is held at its welcome's lock while a second starts on
    // the same drop file: the second waits for the first's run and ends
    // before reading HALLOMA.DAY, touching no screen, also where an editor
    // saved HALLOMA.CFG by rename meanwhile.
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "HALLOMA.CFG saved by rename" : "HALLOMA.CFG as it was");
        HostTree t = halloma_tree(kJohnDoe);
        const std::string second = "cd " + sh_quote(t.work) + " && " +
                                   (renamed ? saved_by_rename("HALLOMA.CFG") : "") +
                                   "DOOR_TEST_LOCK_WAIT_MS=200 " + sh_quote(kHalloma) +
                                   " -q --once > second.out; echo $? > " + "second.status";
        TermResult first =
            halloma(t, {"--once"}, {{"DOOR_STOP_AT", "lock@DISPLAY/kestro-doors.lock:1"}},
                    {"--action", second, "--"});
        EXPECT_EQ(first.exit_code, 0) << dump_rows(first);
        EXPECT_EQ(used_rows(first), welcome_rows("JOHN DOE")) << dump_rows(first);
        EXPECT_EQ(read_file(work_file(t, "second.status")), "1\n");
        EXPECT_NE(read_file(work_file(t, "second.out"))
                      .find("ERROR: Another run of Halloma kept HALLOMA.CFG for 30 seconds."),
                  std::string::npos)
            << read_file(work_file(t, "second.out"));
        auto welcomed = display_files(t);
        EXPECT_EQ(welcomed.size(), 3u);
        for (const auto &screen : welcomed)
            EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
    }
}

// A directory of the lock file's name beside HALLOMA.CFG: the lock of a
// whole run cannot be had, and the run ends before it touches a record or
// a screen.
TEST(halloma_once, a_lock_file_that_cannot_be_opened_ends_the_run_at_once)
{
    HostTree t = halloma_tree(kJohnDoe);
    fs::create_directories(work_file(t, kLockFileName));
    TermResult r = halloma(t, {"--once"});
    expect_run_lock_file_refused(r, "HALLOMA.CFG");
    EXPECT_TRUE(display_names(t).empty());
    EXPECT_FALSE(file_exists(work_file(t, "HALLOMA.DAY")));
}

TEST(halloma_once, a_drop_file_naming_another_caller_or_name_is_welcomed_again)
{
    const struct {
        const char *what;
        std::string second; // the drop file of the second run
        std::string name;   // whom it welcomes, "" for nobody
        std::string screen; // its screens' number
    } cases[] = {
        {"the same bytes", kJohnDoe, "", "17"},
        {"the same caller and name, other later lines",
         crlf({"17", "JOHN DOE", "HOST LINE 3 OF CALL 2"}), "", "17"},
        {"the same caller, another name", crlf({"17", "JOHN DOE JR", "HOST LINE 3"}), "JOHN DOE JR",
         "17"},
        {"another caller", crlf({"18", "JANE ROE", "HOST LINE 3"}), "JANE ROE", "18"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = halloma_tree();
        EXPECT_EQ(halloma(t, {"--once"}).exit_code, 0);
        write_drop_file(t, c.second);
        TermResult r = halloma(t, {"--once"});
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        EXPECT_EQ(used_rows(r),
                  c.name.empty() ? welcomed_already_rows("JOHN DOE") : welcome_rows(c.name))
            << dump_rows(r);
        for (const std::string &screen : flavours(c.screen))
            EXPECT_EQ(cards_in(read_screen(t, screen)), c.screen == "17" && !c.name.empty() ? 2 : 1)
                << screen;
        // The record names the drop file welcomed last.
        std::vector<std::string> lines = split_lines(read_file(welcome_file(t)));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "HALLOMA.DAY 2");
        EXPECT_EQ(lines[1].rfind("CALLER " + c.screen + " BBS,ANS,RIP ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[1].size(), std::string("CALLER " + c.screen + " BBS,ANS,RIP ").size() + 16);
        EXPECT_EQ(lines[2], "END");
    }
}

TEST(halloma_once, a_welcome_lost_in_one_flavour_is_written_there_the_next_time)
{
    HostTree t = halloma_tree();
    write_screen(t, "17.RIP", "OLD\r\n");
    chmod(screen_path(t, "17.RIP").c_str(), 0444);
    TermResult first = halloma(t, {"--once"});
    EXPECT_EQ(first.exit_code, 1) << dump_rows(first);
    EXPECT_NE(find_row(first, "Could Not Write C:\\BBS\\DISPLAY\\17.RIP: Read-Only"), -1)
        << dump_rows(first);
    auto after_first = display_files(t);

    chmod(screen_path(t, "17.RIP").c_str(), 0644);
    TermResult second = halloma(t, {"--once"});
    EXPECT_EQ(second.exit_code, 0) << dump_rows(second);
    EXPECT_EQ(used_rows(second), welcome_rows("JOHN DOE")) << dump_rows(second);
    auto after_second = display_files(t);
    EXPECT_EQ(after_second["17.RIP"], "OLD\r\n" + after_second["17.ANS"]);
    after_second.erase("17.RIP");
    after_first.erase("17.RIP");
    EXPECT_EQ(after_second, after_first);

    TermResult third = halloma(t, {"--once"});
    EXPECT_EQ(used_rows(third), welcomed_already_rows("JOHN DOE")) << dump_rows(third);
}

TEST(halloma_once, a_record_it_cannot_go_by_ends_the_run_before_any_screen)
{
    const std::string hash = "0123456789ABCDEF";
    auto damaged = [](int line) {
        return std::vector<std::string>{"ERROR: HALLOMA.DAY is damaged at line " +
                                            std::to_string(line) +
                                            ". No welcome was written: mend the",
                                        "       file, or remove it to welcome this caller."};
    };
    const struct {
        const char *what;
        std::string bytes; // "" for a directory in its place
        std::vector<std::string> message;
    } cases[] = {
        {"no record", "JUNK\r\n", damaged(1)},
        {"no END", crlf({"HALLOMA.DAY 1", "CALLER 17 BBS " + hash}), damaged(3)},
        {"two callers",
         crlf({"HALLOMA.DAY 1", "CALLER 17 BBS " + hash, "CALLER 18 BBS " + hash, "END"}),
         damaged(3)},
        {"a short hash", crlf({"HALLOMA.DAY 1", "CALLER 17 BBS 0123", "END"}), damaged(2)},
        {"a hash in small letters",
         crlf({"HALLOMA.DAY 1", "CALLER 17 BBS 0123456789abcdef", "END"}), damaged(2)},
        {"a number with a leading zero", crlf({"HALLOMA.DAY 1", "CALLER 017 BBS " + hash, "END"}),
         damaged(2)},
        {"a number out of range", crlf({"HALLOMA.DAY 1", "CALLER 32768 BBS " + hash, "END"}),
         damaged(2)},
        {"no flavour", crlf({"HALLOMA.DAY 1", "CALLER 17 - " + hash, "END"}), damaged(2)},
        {"two spaces", crlf({"HALLOMA.DAY 1", "CALLER 17  BBS " + hash, "END"}), damaged(2)},
        {"a directory",
         "",
         {"ERROR: HALLOMA.DAY could not be read: A Link Or Not A Regular File.",
          "       No welcome was written. Check the file and its permissions."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = halloma_tree();
        if (c.bytes.empty())
            fs::create_directory(welcome_file(t));
        else
            write_file(welcome_file(t), c.bytes);
        TermResult r = halloma(t, {"--once"});
        EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
        EXPECT_EQ(used_rows(r), error_exit_rows(kHallomaBanner, c.message)) << dump_rows(r);
        EXPECT_TRUE(rows_in_colour(r, 4, 2, 12)) << dump_rows(r);
        EXPECT_TRUE(display_names(t).empty());
        if (!c.bytes.empty()) {
            EXPECT_EQ(read_file(welcome_file(t)), c.bytes);
        }
    }
}

TEST(halloma_wait, a_junk_drop_file_is_refused_at_once_and_a_whole_first_line_read_at_once)
{
    // With an hour to wait, a first line that can never become a caller's
    // number is refused without waiting, and one that is whole is read;
    // the terminal's timeout would end a run that waited.
    const std::vector<std::string> refused = {
        "ERROR: C:\\BBS\\NODE1\\KESTRO.SYS does not name a caller. Its first line must",
        "       be a whole number from -32768 to 32767."};
    const struct {
        const char *what;
        std::string bytes;
        bool welcomed;
    } cases[] = {
        {"letters on a whole line", crlf({"abc", "JOHN DOE"}), false},
        {"letters, no line end yet", "abc", false},
        {"a fraction, no line end yet", "17.6", false},
        {"a number too big to become one", "32769", false},
        {"an empty first line", crlf({"", "JOHN DOE"}), false},
        {"a whole first line and an empty name line", "17\r\n\r\n", true},
        {"an end-of-file mark after the number", "17\x1a", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = halloma_tree(c.bytes);
        TermResult r = halloma(t, {"--wait=3600"});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.welcomed ? 0 : 1) << dump_rows(r);
        std::vector<std::string> rows =
            c.welcomed ? welcome_rows("") : error_exit_rows(kHallomaBanner, refused);
        EXPECT_EQ(used_rows(r), rows) << dump_rows(r);
        EXPECT_EQ(display_names(t).size(), c.welcomed ? 3u : 0u);
    }
}

TEST(halloma_wait, a_drop_file_still_empty_when_the_wait_is_over_is_refused_as_before)
{
    HostTree t = halloma_tree("");
    TermResult r = halloma(t, {"--wait=1"});
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    EXPECT_EQ(used_rows(r),
              error_exit_rows(
                  kHallomaBanner,
                  {"Waiting Up To 1 Second For C:\\BBS\\NODE1\\KESTRO.SYS",
                   "ERROR: C:\\BBS\\NODE1\\KESTRO.SYS is empty. It must name the caller on its",
                   "       first line, a whole number from -32768 to 32767."}))
        << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
}

TEST(halloma_wait, a_stop_signal_ends_the_wait_at_once)
{
    for (const std::string &drop : {std::string(), std::string("17")}) {
        SCOPED_TRACE("drop file \"" + drop + "\"");
        HostTree t = halloma_tree(drop);
        TermResult r = halloma(t, {"--once", "--wait=3600"}, {{"DOOR_STOP_AT", "nanosleep:1"}},
                               {"--action", "kill -TERM $HELD_PID", "--"});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 128 + SIGTERM) << dump_rows(r);
        EXPECT_EQ(used_rows(r),
                  concat({kHallomaBanner,
                          {"Waiting Up To 3600 Seconds For C:\\BBS\\NODE1\\KESTRO.SYS"},
                          kExitRows}))
            << dump_rows(r);
        EXPECT_TRUE(display_names(t).empty());
        EXPECT_FALSE(file_exists(welcome_file(t)));
    }
}

// ===========================================================================
// HALLOMA.DAY itself: its temporary files swept, a record too long to be
// one.

TEST(halloma_record, temporary_files_beside_it_that_no_run_holds_are_swept)
{
    // A killed run's temporary file beside the record goes at the next run;
    // one that a live run holds (here this test, by its lock) stays.
    HostTree t = halloma_tree();
    write_file(work_file(t, "~99999_1.$$$"), "KILLED RUN");
    write_file(work_file(t, "~99998_1.$$$"), "LIVE RUN");
    int held = open(work_file(t, "~99998_1.$$$").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    TermResult r = halloma(t, {"--once"});
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    EXPECT_FALSE(file_exists(work_file(t, "~99999_1.$$$")));
    EXPECT_EQ(read_file(work_file(t, "~99998_1.$$$")), "LIVE RUN");
    close(held);
}

TEST(halloma_record, one_longer_than_64_mib_is_damaged_and_never_read)
{
    // A sparse record of 2 GiB that begins as a record should: refused by
    // its length, before anything is read into memory.
    HostTree t = halloma_tree();
    write_file(welcome_file(t), "HALLOMA.DAY 2\r\n");
    fs::resize_file(welcome_file(t), 2LL << 30);
    TermResult r = halloma(t, {"--once"});
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    EXPECT_EQ(used_rows(r),
              error_exit_rows(
                  kHallomaBanner,
                  {"ERROR: HALLOMA.DAY is damaged by its length. No welcome was written: mend the",
                   "       file, or remove it to welcome this caller."}))
        << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
    EXPECT_EQ(fs::file_size(welcome_file(t)), 2ULL << 30);
}

} // namespace
// halloma --once --keep=DAYS: welcomes that leave their screens again.

// halloma --once --keep=DAYS on `today` (YYYY-MM-DD), quiet where asked.
TermResult keeping_halloma(const HostTree &t, const std::string &today, const std::string &days,
                           bool quiet = false)
{
    std::vector<std::string> args = {"--once", "--keep=" + days};
    if (quiet)
        args.insert(args.begin(), "-q");
    return halloma(t, args, {{"DOOR_TEST_TODAY", today}});
}

TEST(halloma_keep, a_welcome_stays_for_its_days_and_leaves_after_them_as_it_came)
{
    HostTree t = halloma_tree();
    write_screen(t, "17.BBS", "OLD\r\n");
    const struct {
        const char *today;
        const char *drop_file; // the caller of the day's call
        int welcomes;          // in each of 17's screens after the run
        bool took;             // the run takes 17's welcome out
    } days[] = {
        {"2026-12-28", "JOHN DOE", 1, false},
        {"2026-12-29", "JOHN DOE", 1, false}, // the same call: welcomed already
        {"2026-12-30", "JANE DOE", 2, false}, // another name: welcomed again
        {"2026-12-31", "JANE DOE", 1, true},  // the first welcome is due
        {"2027-01-02", "JANE DOE", 0, true},
    };
    for (const auto &day : days) {
        SCOPED_TRACE(day.today);
        write_drop_file(t, crlf({"17", day.drop_file}));
        TermResult r = keeping_halloma(t, day.today, "2");
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        for (const std::string &name : flavours("17"))
            EXPECT_EQ(cards_in(read_screen(t, name)), day.welcomes) << name;
        int row = find_row(r, "Took Welcome Of 12/28/26 Out Of C:\\BBS\\DISPLAY\\17.BBS");
        if (std::string(day.today) == "2027-01-02")
            row = find_row(r, "Took Welcome Of 12/30/26 Out Of C:\\BBS\\DISPLAY\\17.BBS");
        EXPECT_EQ(row != -1, day.took) << dump_rows(r);
        if (row != -1) {
            EXPECT_TRUE(rows_in_colour(r, row, 3, 15)) << dump_rows(r);
        }
    }
    EXPECT_EQ(read_screen(t, "17.BBS"), "OLD\r\n");
    EXPECT_EQ(read_file(welcome_file(t)).find("KEEP"), std::string::npos);
}

TEST(halloma_keep, a_welcome_after_a_birthday_card_is_found_after_the_card_left_before_it)
{
    // Caller 17 is user 17 too: her card comes first, her welcome after it;
    // wishly takes the card out, which moves the welcome back by its
    // length, and halloma finds it there and takes it out in its turn.
    HostTree t = halloma_tree();
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    std::vector<FixtureUser> users(17, FixtureUser{"SOMEONE", "06/01/70"});
    users[16] = {"JOHN DOE", "12/28/70"};
    write_user_file(t, users);
    write_screen(t, "17.BBS", "OLD\r\n");
    auto wishly = [&](const std::string &today) {
        TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", today}});
        o.args = {"-q", "--catch-up", "--keep=1"};
        return run_plain(kWishly, o);
    };
    ASSERT_EQ(wishly("2026-12-28").exit_code, 0);
    ASSERT_EQ(keeping_halloma(t, "2026-12-28", "3", true).exit_code, 0);
    for (const std::string &name : flavours("17"))
        EXPECT_EQ(cards_in(read_screen(t, name)), 2) << name;
    std::string welcome = read_screen(t, "17.ANS").substr(1421);

    PlainResult took = wishly("2026-12-30");
    EXPECT_EQ(took.exit_code, 0) << took.out;
    EXPECT_EQ(took.out, "") << "quiet: the card leaves without a word";
    EXPECT_EQ(read_screen(t, "17.ANS"), welcome) << "the welcome is what is left";
    EXPECT_EQ(read_screen(t, "17.BBS").substr(0, 5), "OLD\r\n");

    TermResult r = keeping_halloma(t, "2027-01-01", "3", true);
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    EXPECT_EQ(used_rows(r), std::vector<std::string>{}) << dump_rows(r);
    for (const char *name : {"17.ANS", "17.RIP"})
        EXPECT_EQ(read_screen(t, name), "") << name;
    EXPECT_EQ(read_screen(t, "17.BBS"), "OLD\r\n");
}

TEST(halloma_keep, a_welcome_the_sysop_edited_is_left_and_named_and_keep_asks_for_once)
{
    HostTree t = halloma_tree();
    ASSERT_EQ(keeping_halloma(t, "2026-12-28", "0", true).exit_code, 0);
    std::string edited = read_screen(t, "17.BBS");
    edited[edited.find("Glad") + 1] = 'L';
    write_screen(t, "17.BBS", edited);
    TermResult r = keeping_halloma(t, "2026-12-29", "0", true);
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    EXPECT_EQ(used_rows(r),
              (std::vector<std::string>{"Left Welcome Of 12/28/26 In C:\\BBS\\DISPLAY\\17.BBS: It "
                                        "Changed Since"}))
        << dump_rows(r);
    EXPECT_TRUE(rows_in_colour(r, 0, 1, 14)) << dump_rows(r);
    EXPECT_EQ(read_screen(t, "17.BBS"), edited);
    EXPECT_EQ(read_screen(t, "17.ANS"), "");

    PlainResult alone = run_plain(kHalloma, [&] {
        TermOptions o = tree_options(t);
        o.args = {"--keep=2"};
        return o;
    }());
    EXPECT_EQ(alone.exit_code, 1);
    EXPECT_NE(alone.out.find("--keep takes welcomes out again by HALLOMA.DAY"), std::string::npos)
        << alone.out;
}
