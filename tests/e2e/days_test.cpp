// End-to-end tests of wishly --catch-up, which cards every day since the
// last run that completed and keeps the days it carded in WISHLY.DAY, and
// of the options one program takes alone. Each runs the program of this
// build tree in a host tree of its own, on today's date as DOOR_TEST_TODAY
// sets it; what the operator sees is read through the terminal emulator.
// (halloma --once and --wait: halloma_once_test.cpp.)

#include "programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace
{

// ===========================================================================
// wishly --catch-up

// A tree whose WISHLY.CFG names C:\BBS, greeting by first name, and whose
// user file holds `users`.
HostTree wishly_tree(const std::vector<FixtureUser> &users)
{
    // The order of `users` matters: the first entry is record 1 and its screens are 1.BBS, 1.ANS
    // and 1.RIP, the second is record 2, and so on. Tests that expect a screen name count on this
    // position, not on the user's name.
    HostTree t("days-wishly");
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    write_user_file(t, users);
    return t;
}

// WISHLY.DAY with these lines between its format line and END.
std::string days_record(const std::vector<std::string> &lines)
{
    return crlf(concat({{"WISHLY.DAY 2"}, lines, {"END"}}));
}

std::string days_file(const HostTree &t)
{
    return work_file(t, "WISHLY.DAY");
}

// wishly --catch-up on `today` (YYYY-MM-DD), on the terminal, through
// `binary` (held_run, with the arguments before wishly's own) when asked.
TermResult catch_up(const HostTree &t, const std::string &today,
                    const std::vector<std::string> &args = {}, const EnvPairs &env = {},
                    const std::vector<std::string> &held = {})
{
    TermOptions o = tree_options(t, env);
    o.env.push_back({"DOOR_TEST_TODAY", today});
    // The order of the arguments matters when the run is held: first the holder's own, such as
    // --action, a shell command and "--", then the path of wishly, then wishly's arguments.
    // Without `held` the list starts at --catch-up, as wishly is then the binary itself.
    o.args = held;
    if (!held.empty())
        o.args.push_back(kWishly);
    o.args.push_back("--catch-up");
    o.args.insert(o.args.end(), args.begin(), args.end());
    return run_in_terminal(held.empty() ? kWishly : kHeldRun, o);
}

// The rows of one user's card.
std::vector<std::string> card_rows(const std::string &name)
{
    // The empty last row belongs to the card. catch_up_rows looks at it to decide whether one more
    // empty row is due before the exit rows.
    return {"Creating Birthday Card For " + name, "Using Internal Screen For Happy Birthday Screen",
            ""};
}

// One day's rows: its row, then the cards of `names` in their order;
// ": None" when there are none.
std::vector<std::string> day_rows(const std::string &day, const std::vector<std::string> &names)
{
    // A day without cards is a single row with no empty row after it, so the row of the next day
    // follows at once. A day with cards ends in the empty row of its last card.
    if (names.empty())
        return {"Birthdays Of " + day + ": None"};
    std::vector<std::string> rows = {"Birthdays Of " + day};
    for (const std::string &name : names)
        rows = concat({rows, card_rows(name)});
    return rows;
}

// The rows of a catch-up run over a user file of `records` records: the
// banner, the scan, `days`, an empty row where the last day had no card,
// the exit.
std::vector<std::string> catch_up_rows(int records, const std::vector<std::string> &days)
{
    // The scan appears once, however many days are carded: one pass over the user file serves the
    // whole run. The number of records is both the progress reached and the total, as the row is
    // compared in its finished state.
    std::string total = std::to_string(records);
    std::vector<std::string> rows = {wishly_progress(records, total) + " - DONE", ""};
    rows = concat({kWishlyBanner, rows, days});
    // `rows` cannot be empty here, since the banner and the scan stand in it even when `days` is
    // empty. A last day such as "Birthdays Of 06/03/26: None" gets the empty row added; a last day
    // with cards has one already.
    if (rows.back() != "")
        rows.push_back("");
    return concat({rows, kExitRows});
}

// Without a WISHLY.DAY there is no earlier day to count from, so BOB's birthday of the day before
// gets no card and just ALICE's three screens appear. The two runs after it must leave both
// screens and record byte for byte as they were.
TEST(wishly_catch_up, second_run_on_the_same_day_adds_nothing_and_says_so)
{
    // The first run cards today only, whatever the days before.
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}, {"BOB", "12/29/70"}});
    TermResult first = catch_up(t, "2026-12-30");
    EXPECT_EQ(first.exit_code, 0) << dump_rows(first);
    EXPECT_EQ(used_rows(first), catch_up_rows(2, day_rows("12/30/26", {"ALICE"})))
        << dump_rows(first);
    // The second string holds one colour digit for each character of the row: "Birthdays Of
    // 12/30/26" has 21 characters, so there are 21 of them.
    expect_row(first, find_row(first, "Birthdays Of 12/30/26"),
               {"Birthdays Of 12/30/26", std::string(21, 'F')});
    EXPECT_EQ(display_names(t), (std::set<std::string>{"1.ANS", "1.BBS", "1.RIP"}));
    // A day whose cards were all written leaves no DAY or CARD lines. It is folded into COMPLETED,
    // and that line alone tells the next run that today is done.
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-30"}));
    // The screens are kept as they are after the first run, so that the later runs can be held
    // against the exact bytes and not just against a count of cards.
    auto screens = display_files(t);
    for (const auto &screen : screens)
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;

    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "loud");
        TermResult again = catch_up(
            t, "2026-12-30", quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
        EXPECT_EQ(again.exit_code, 0) << dump_rows(again);
        // There is no progress row among these: with nothing left to card, the run goes from the
        // banner straight to the row of the day, without a scan of the user file.
        std::vector<std::string> rows =
            concat({kWishlyBanner, {"Birthdays Of 12/30/26: Carded Already", ""}, kExitRows});
        EXPECT_EQ(used_rows(again), quiet ? std::vector<std::string>{} : rows) << dump_rows(again);
        // Row 4, counted from 0, is the first one below the banner. The colour string is built
        // from the length of that row, so that it covers the row exactly.
        if (!quiet)
            expect_row(again, 4, {rows[4], std::string(rows[4].size(), 'F')});
        EXPECT_EQ(display_files(t), screens);
        EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-30"}));
    }
}

// Days missed since the last run that completed, and who is carded.
struct MissedDaysCase {
    // `what` describes the case and gives the generated test its name through NAMED_BY_WHAT.
    const char *what;
    // Both dates are written YYYY-MM-DD, as WISHLY.DAY and DOOR_TEST_TODAY have them, while the
    // days below are written MM/DD/YY, as the screen shows them. `completed` itself is not carded
    // again: the first day due is the one after it.
    std::string today, completed;
    std::vector<FixtureUser> users;
    // Each day's row and the names carded on it, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> days;
    // The default lets the cases that do not care about leap days leave this member out of their
    // initializer.
    std::string leap_line = ""; // WISHLY.CFG's third line, "" for none
};

class wishly_missed_days : public ::testing::TestWithParam<MissedDaysCase>
{
};

// The case gives the record a past COMPLETED day, runs the program once, and compares rows,
// screens and record with what `days` predicts. A second run on the same date then shows that the
// new record really stops the cards from being written twice.
TEST_P(wishly_missed_days, each_day_is_carded_once_in_day_order)
{
    const MissedDaysCase &c = GetParam();
    HostTree t = wishly_tree(c.users);
    if (!c.leap_line.empty())
        write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F", c.leap_line}));
    write_file(days_file(t), days_record({"COMPLETED " + c.completed}));
    TermResult r = catch_up(t, c.today);
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    std::vector<std::string> days;
    std::set<std::string> screens;
    // The expected screens come from the position of each name in `users`. In the case over the
    // year's end BEA and GUS are entries 2 and 7, so 12/29/26 adds 2.BBS, 2.ANS, 2.RIP and the
    // same three for 7. ADA, born on the completed day, and FAY, born the day after today, add
    // none.
    for (const auto &day : c.days) {
        days = concat({days, day_rows(day.first, day.second)});
        for (const std::string &name : day.second)
            for (size_t k = 0; k < c.users.size(); k++)
                if (c.users[k].name == name)
                    for (const std::string &f : flavours(std::to_string(k + 1)))
                        screens.insert(f);
    }
    EXPECT_EQ(used_rows(r), catch_up_rows((int)c.users.size(), days)) << dump_rows(r);
    // The set is compared whole, so a screen too many fails as well as one too few. That is how a
    // user whose day is not due is noticed.
    EXPECT_EQ(display_names(t), screens);
    for (const auto &screen : display_files(t))
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
    // After a full catch-up the record holds today alone: the days between are not listed, even
    // those that had cards.
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED " + c.today}));

    // The next run that day has nothing left to do.
    TermResult again = catch_up(t, c.today);
    // Only the last day is named in this row, since the days before it are covered by the
    // COMPLETED line.
    EXPECT_NE(find_row(again, "Birthdays Of " + c.days.back().first + ": Carded Already"), -1)
        << dump_rows(again);
    for (const auto &screen : display_files(t))
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
}

// Each case starts the day after `completed` and ends on `today`. From 2027-02-27 to 2027-03-01
// that is 28 February and 1 March, so ADA, born on 29 February, needs a day in a common year: 28
// February unless LEAPDAY says otherwise, and none at all with LEAPDAY=02/29. A leap year has the
// day itself and the setting does not count. Names on one day follow the user file: ADA before CY.
// The year 2100 appears as "00", as does 2000, though just one of them is a leap year.
INSTANTIATE_TEST_SUITE_P(
    gaps, wishly_missed_days,
    ::testing::Values(
        MissedDaysCase{"three days over the year's end",
                       "2027-01-01",
                       "2026-12-28",
                       {{"ADA", "12/28/70"},
                        {"BEA", "12/29/70"},
                        {"CY", "12/31/80"},
                        {"DEE", "12/30/75"},
                        {"EVE", "01/01/90"},
                        {"FAY", "01/02/90"},
                        {"GUS", "12/29/99"}},
                       {{"12/29/26", {"BEA", "GUS"}},
                        {"12/30/26", {"DEE"}},
                        {"12/31/26", {"CY"}},
                        {"01/01/27", {"EVE"}}}},
        MissedDaysCase{"a day without birthdays",
                       "2026-06-03",
                       "2026-06-01",
                       {{"ADA", "06/03/70"}, {"BEA", "6/2/70"}},
                       {{"06/02/26", {}}, {"06/03/26", {"ADA"}}}},
        MissedDaysCase{"the last day without birthdays",
                       "2026-06-03",
                       "2026-06-01",
                       {{"ADA", "06/02/70"}},
                       {{"06/02/26", {"ADA"}}, {"06/03/26", {}}}},
        MissedDaysCase{"across 29 February of a leap year",
                       "2028-03-01",
                       "2028-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/28", {"CY"}}, {"02/29/28", {"ADA"}}, {"03/01/28", {"BEA"}}}},
        MissedDaysCase{"across the end of February of a common year",
                       "2027-03-01",
                       "2027-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/27", {"ADA", "CY"}}, {"03/01/27", {"BEA"}}}},
        MissedDaysCase{"across the end of February of 2100, no leap year",
                       "2100-03-01",
                       "2100-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/00", {"ADA", "CY"}}, {"03/01/00", {"BEA"}}}},
        MissedDaysCase{"a common year carding 29 February on 1 March",
                       "2027-03-01",
                       "2027-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/27", {"CY"}}, {"03/01/27", {"ADA", "BEA"}}},
                       "leapday=03/01"},
        MissedDaysCase{"a common year carding 29 February on 28 February, said",
                       "2027-03-01",
                       "2027-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/27", {"ADA", "CY"}}, {"03/01/27", {"BEA"}}},
                       "LEAPDAY = 02/28"},
        MissedDaysCase{"a common year carding 29 February only on that day",
                       "2027-03-01",
                       "2027-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/27", {"CY"}}, {"03/01/27", {"BEA"}}},
                       "LEAPDAY=02/29"},
        MissedDaysCase{"a leap year, whatever the setting says",
                       "2028-03-01",
                       "2028-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/28", {"CY"}}, {"02/29/28", {"ADA"}}, {"03/01/28", {"BEA"}}},
                       "LEAPDAY=03/01"},
        MissedDaysCase{"a third line that is no setting",
                       "2027-03-01",
                       "2027-02-27",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/28/27", {"ADA", "CY"}}, {"03/01/27", {"BEA"}}},
                       "OUR BOARD'S CARDS, SET UP 1994"},
        MissedDaysCase{"across 29 February of 2000, a leap year",
                       "2000-03-01",
                       "2000-02-28",
                       {{"ADA", "02/29/80"}, {"BEA", "03/01/80"}, {"CY", "02/28/80"}},
                       {{"02/29/00", {"ADA"}}, {"03/01/00", {"BEA"}}}}),
    NAMED_BY_WHAT);

// Without --catch-up a 29 February birthday is carded on a 29 February
// only, whatever the setting; a setting of an unknown value ends a
// --catch-up run before any card, and a plain run does not read it.
TEST(wishly_leap_day, a_plain_run_cards_29_february_on_that_day_alone)
{
    // ADA is record 1 and CY record 2. CY, born on 28 February, is the control: a card for CY on a
    // day when ADA gets none shows that the run did card people.
    const std::vector<FixtureUser> users = {{"ADA", "02/29/80"}, {"CY", "02/28/80"}};
    // Four third lines and four dates make 16 runs, each in a fresh tree, so that no screen of an
    // earlier run can be taken for one of this run. "LEAPDAY=SOON" is no known value and must
    // still let a plain run end with exit code 0.
    for (const std::string line : {"", "LEAPDAY=02/28", "LEAPDAY = 03/01", "LEAPDAY=SOON"}) {
        for (const char *today : {"2027-02-28", "2027-03-01", "2028-02-28", "2028-02-29"}) {
            SCOPED_TRACE(line + " on " + today);
            HostTree t = wishly_tree(users);
            write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F", line}));
            // The options are built here and not by catch_up(), which would add --catch-up to the
            // arguments.
            TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", today}});
            TermResult r = run_in_terminal(kWishly, o);
            EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
            // ADA is due on 2028-02-29 alone, so neither 2027-02-28 nor 2027-03-01 gives her a
            // card. For CY the year does not matter: substr(5) drops "2027-" and leaves the month
            // and day to compare.
            bool ada = std::string(today) == "2028-02-29",
                 cy = std::string(today).substr(5) == "02-28";
            EXPECT_EQ(find_row(r, "Creating Birthday Card For ADA") != -1, ada) << dump_rows(r);
            EXPECT_EQ(find_row(r, "Creating Birthday Card For CY") != -1, cy) << dump_rows(r);
            EXPECT_EQ(display_names(t).count("1.BBS"), ada ? 1u : 0u);
        }
    }
    // From here on the run is a --catch-up, which does read the setting and has to refuse one it
    // does not know.
    HostTree t = wishly_tree(users);
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F", "leapday = 28 feb"}));
    TermResult r = catch_up(t, "2027-02-28");
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    std::vector<std::string> message =
        concat({fitted_rows({"ERROR: WISHLY.CFG holds a leap-day setting Wishly does not know: ",
                             "LEAPDAY = 28 FEB"}),
                {"       Line 3 may be LEAPDAY=02/28, LEAPDAY=03/01 or LEAPDAY=02/29."}});
    EXPECT_EQ(used_rows(r), error_exit_rows(kWishlyBanner, message)) << dump_rows(r);
    EXPECT_TRUE(rows_in_colour(r, (int)kWishlyBanner.size(), (int)message.size(), 12))
        << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
    // No record may be left either: one that named today would make the next run, with the setting
    // mended, pass over today's cards.
    EXPECT_FALSE(fs::exists(days_file(t)));
}

// A quiet catch-up names the user and the day of each card it lost
// before that card's screens, in light red, and nothing else.
TEST(wishly_catch_up, a_quiet_run_names_the_user_and_the_day_of_a_lost_card)
{
    // Three users on three days, of whom ADA has no trouble and must not appear. BEA loses one
    // screen and CY two, which shows that the heading comes once for each card and not once for
    // each screen.
    HostTree t = wishly_tree({{"ADA", "12/28/70"}, {"BEA", "12/29/70"}, {"CY", "12/30/70"}});
    write_file(days_file(t), days_record({"COMPLETED 2026-12-27"}));
    for (const char *screen : {"2.ANS", "3.BBS", "3.RIP"}) {
        // The screen has to exist before it can be made read-only. Its old line also makes it a
        // screen to append to, not one to create.
        write_screen(t, screen, "OLD SCREEN\r\n");
        chmod(screen_path(t, screen).c_str(), 0444);
    }
    TermResult r = catch_up(t, "2026-12-30", {"-q"});
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    // The rows go by day, and within a card the screens go in the order BBS, ANS, RIP. CY's 3.ANS
    // was written and is not mentioned.
    const std::vector<std::string> rows = {
        "Could Not Card BEA For 12/29/26:",
        "Could Not Write C:\\BBS\\DISPLAY\\2.ANS: Read-Only",
        "Could Not Card CY For 12/30/26:",
        "Could Not Write C:\\BBS\\DISPLAY\\3.BBS: Read-Only",
        "Could Not Write C:\\BBS\\DISPLAY\\3.RIP: Read-Only",
    };
    EXPECT_EQ(used_rows(r), rows) << dump_rows(r);
    EXPECT_TRUE(rows_in_colour(r, 0, (int)rows.size(), 12)) << dump_rows(r);
    // A loud run names them in the rows of their day and card, as before.
    TermResult loud = catch_up(t, "2026-12-30");
    // The three screens are still read-only, so the same cards fail in this run too. The heading
    // is therefore missing because the run is loud, not because nothing was lost.
    EXPECT_EQ(find_row(loud, "Could Not Card BEA For 12/29/26:"), -1) << dump_rows(loud);
}

// The record keeps success for each flavour of each card, not for the day as a whole. This lets
// the second run fill in one missing screen of ALICE and leave her other two and all of BOB's
// alone.
TEST(wishly_catch_up, a_run_after_a_partly_failed_one_writes_only_the_cards_that_failed)
{
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}, {"BOB", "12/30/71"}});
    write_screen(t, "1.ANS", "OLD SCREEN\r\n");
    chmod(screen_path(t, "1.ANS").c_str(), 0444);
    TermResult first = catch_up(t, "2026-12-30");
    EXPECT_EQ(first.exit_code, 1) << dump_rows(first);
    EXPECT_NE(find_row(first, "Could Not Write C:\\BBS\\DISPLAY\\1.ANS: Read-Only"), -1)
        << dump_rows(first);
    // Today is not complete, so COMPLETED stays at the day before, although no earlier run wrote a
    // record. Under DAY each card lists the flavours that landed: ALICE's lacks ANS, the screen
    // that was read-only, and BOB's has all three.
    EXPECT_EQ(read_file(days_file(t)),
              days_record({"COMPLETED 2026-12-29", "DAY 2026-12-30", "CARD 1 BBS,RIP ALICE",
                           "CARD 2 BBS,ANS,RIP BOB"}));
    auto after_first = display_files(t);

    chmod(screen_path(t, "1.ANS").c_str(), 0644);
    TermResult second = catch_up(t, "2026-12-30");
    EXPECT_EQ(second.exit_code, 0) << dump_rows(second);
    // ALICE has a row because one flavour of hers was still missing. BOB's card was whole in the
    // record, so he is not named at all.
    EXPECT_EQ(used_rows(second), catch_up_rows(2, day_rows("12/30/26", {"ALICE"})))
        << dump_rows(second);
    auto after_second = display_files(t);
    // The built-in card has the same bytes in each flavour. 1.BBS did not exist before and so
    // holds the card alone, which makes it the yardstick for what was appended to the old line in
    // 1.ANS.
    EXPECT_EQ(after_second["1.ANS"], "OLD SCREEN\r\n" + after_second["1.BBS"]);
    // 1.ANS is taken out of both maps, as it is the one screen that should differ. What is left
    // must be equal, so a second card in any other screen would show.
    after_second.erase("1.ANS");
    after_first.erase("1.ANS");
    EXPECT_EQ(after_second, after_first);
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-30"}));
}

// A recorded card counts for a user when both the record number and the name match. CAROL has
// ALICE's number but not her name, so she is still due a card, while BOB matches in both and is
// passed over.
TEST(wishly_catch_up, a_card_recorded_under_another_name_is_another_user_s)
{
    // Record 1 was ALICE's when her card was written; CAROL has it now.
    HostTree t = wishly_tree({{"CAROL", "12/30/70"}, {"BOB", "12/30/71"}});
    write_file(days_file(t), days_record({"COMPLETED 2026-12-29", "DAY 2026-12-30",
                                          "CARD 1 BBS,ANS,RIP ALICE", "CARD 2 BBS,ANS,RIP BOB"}));
    TermResult r = catch_up(t, "2026-12-30");
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    EXPECT_EQ(used_rows(r), catch_up_rows(2, day_rows("12/30/26", {"CAROL"}))) << dump_rows(r);
    // BOB's screens do not exist in this tree, and the run does not make them. It goes by what
    // WISHLY.DAY says of a finished card, not by whether the screens are there.
    EXPECT_EQ(display_names(t), (std::set<std::string>{"1.ANS", "1.BBS", "1.RIP"}));
}

TEST(wishly_catch_up, names_that_are_no_plain_text_are_kept_as_they_were)
{
    // A name with a control byte and a "%" is written escaped and read back
    // as the same name: the card is not written again.
    const std::string name = "50% \x01 OFF";
    HostTree t = wishly_tree({{name, "12/30/70"}});
    write_screen(t, "1.RIP", "OLD\r\n");
    // One failed screen is needed to get the name into the file: had all three been written, the
    // day would be folded into COMPLETED and no CARD line would hold the name.
    chmod(screen_path(t, "1.RIP").c_str(), 0444);
    TermResult first = catch_up(t, "2026-12-30");
    EXPECT_EQ(first.exit_code, 1) << dump_rows(first);
    // "%" is written as %25 and the byte 0x01 as %01, each with two hexadecimal digits, while the
    // spaces stay as they are. The name is the last field of its line, which is why it can hold
    // spaces.
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-29", "DAY 2026-12-30",
                                                    "CARD 1 BBS,ANS 50%25 %01 OFF"}));
    chmod(screen_path(t, "1.RIP").c_str(), 0644);
    TermResult second = catch_up(t, "2026-12-30");
    EXPECT_EQ(second.exit_code, 0) << dump_rows(second);
    // Had the name been read back as a different one, the card would count as another user's, and
    // 1.BBS and 1.ANS would hold two cards now.
    for (const auto &screen : display_files(t))
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
}

// A record the run cannot go by: the run ends with an error before any card.
struct BadRecordCase {
    const char *what;
    // These are the exact bytes of the file, not a list of lines, so that a case can end in the
    // middle of a line or have no line at all.
    std::string bytes; // WISHLY.DAY's
    std::vector<std::string> message;
};

std::vector<std::string> damaged_at(int line)
{
    return {"ERROR: WISHLY.DAY is damaged at line " + std::to_string(line) +
                ". No card was written: mend the file,",
            "       or remove it to card today's birthdays only."};
}

class wishly_bad_record : public ::testing::TestWithParam<BadRecordCase>
{
};

// Both users have a birthday that a usable record could make due, so an empty display directory
// shows that the run stopped. The record must also keep its bytes, since the operator is told to
// mend it.
TEST_P(wishly_bad_record, ends_the_run_with_an_error_and_writes_no_card)
{
    const BadRecordCase &c = GetParam();
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}, {"BOB", "12/29/70"}});
    write_file(days_file(t), c.bytes);
    TermResult r = catch_up(t, "2026-12-30");
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    EXPECT_EQ(used_rows(r), error_exit_rows(kWishlyBanner, c.message)) << dump_rows(r);
    // The message starts at row 4, just below the banner, and each of its rows is light red.
    EXPECT_TRUE(rows_in_colour(r, 4, (int)c.message.size(), 12)) << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
    EXPECT_EQ(read_file(days_file(t)), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    records, wishly_bad_record,
    ::testing::Values(
        BadRecordCase{"empty file", "", damaged_at(1)},
        BadRecordCase{"no record", "HELLO\r\n", damaged_at(1)},
        BadRecordCase{"another version", crlf({"WISHLY.DAY 3", "COMPLETED 2026-12-29", "END"}),
                      damaged_at(1)},
        BadRecordCase{"no END", crlf({"WISHLY.DAY 1", "COMPLETED 2026-12-29"}), damaged_at(3)},
        BadRecordCase{"cut short inside a card",
                      "WISHLY.DAY 1\r\nCOMPLETED 2026-12-28\r\nDAY 2026-12-29\r\nCARD 1 B",
                      damaged_at(4)},
        BadRecordCase{"a line after END", days_record({"COMPLETED 2026-12-29"}) + "CARD\r\n",
                      damaged_at(4)},
        BadRecordCase{"no COMPLETED", days_record({"DAY 2026-12-29"}), damaged_at(2)},
        BadRecordCase{"no such day", days_record({"COMPLETED 2026-02-29"}), damaged_at(2)},
        BadRecordCase{"a day of another form", days_record({"COMPLETED 12/29/26"}), damaged_at(2)},
        BadRecordCase{"a day not after the last one",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-28"}), damaged_at(3)},
        BadRecordCase{"days out of order",
                      days_record({"COMPLETED 2026-12-27", "DAY 2026-12-29", "DAY 2026-12-28"}),
                      damaged_at(4)},
        BadRecordCase{"a card before any day",
                      days_record({"COMPLETED 2026-12-29", "CARD 1 BBS ALICE"}), damaged_at(3)},
        BadRecordCase{"an empty line", days_record({"COMPLETED 2026-12-28", "", "DAY 2026-12-29"}),
                      damaged_at(3)},
        BadRecordCase{"a flavour that does not exist",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 1 BBS,TXT BEA"}),
                      damaged_at(4)},
        BadRecordCase{"a card of no flavour",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 1 - BEA"}),
                      damaged_at(4)},
        BadRecordCase{"a record number with a leading zero",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 01 BBS BEA"}),
                      damaged_at(4)},
        BadRecordCase{"records out of order",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 2 BBS BEA",
                                   "CARD 1 BBS ADA"}),
                      damaged_at(5)},
        BadRecordCase{"a broken escape",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 1 BBS BE%4"}),
                      damaged_at(4)},
        BadRecordCase{"a card without a name field",
                      days_record({"COMPLETED 2026-12-28", "DAY 2026-12-29", "CARD 1 BBS"}),
                      damaged_at(4)},
        // A planned screen's size with what its write replaces: a count
        // from 1 to the size and a hash of 16 hexadecimal capitals.
        BadRecordCase{"a planned screen replacing none of its bytes",
                      days_record({"COMPLETED 2026-12-29", "PLAN",
                                   "WRITE 2026-12-30 1 BBS 179/0/0123456789ABCDEF ALICE"}),
                      damaged_at(4)},
        BadRecordCase{"a planned screen replacing more than its bytes",
                      days_record({"COMPLETED 2026-12-29", "PLAN",
                                   "WRITE 2026-12-30 1 BBS 179/180/0123456789ABCDEF ALICE"}),
                      damaged_at(4)},
        BadRecordCase{"a planned screen's hash in small letters",
                      days_record({"COMPLETED 2026-12-29", "PLAN",
                                   "WRITE 2026-12-30 1 BBS 179/166/0123456789abcdef ALICE"}),
                      damaged_at(4)},
        BadRecordCase{
            "a planned screen's count without its hash",
            days_record({"COMPLETED 2026-12-29", "PLAN", "WRITE 2026-12-30 1 BBS 179/166 ALICE"}),
            damaged_at(4)},
        BadRecordCase{"fewer planned screens than flavours",
                      days_record({"COMPLETED 2026-12-29", "PLAN",
                                   "WRITE 2026-12-30 1 BBS,ANS,RIP 179 ALICE"}),
                      damaged_at(4)},
        BadRecordCase{
            "more planned screens than flavours",
            days_record({"COMPLETED 2026-12-29", "PLAN", "WRITE 2026-12-30 1 BBS 179,- ALICE"}),
            damaged_at(4)},
        BadRecordCase{"today's cards from the future",
                      days_record({"COMPLETED 2026-12-31"}),
                      {"ERROR: WISHLY.DAY holds the cards of 12/31/26, after today, 12/30/26.",
                       "       No card was written. Set the clock right, or remove the file to",
                       "       card today's birthdays only."}},
        BadRecordCase{"a partly carded day from the future",
                      days_record({"COMPLETED 2026-12-29", "DAY 2027-01-05", "CARD 1 BBS ADA"}),
                      {"ERROR: WISHLY.DAY holds the cards of 01/05/27, after today, 12/30/26.",
                       "       No card was written. Set the clock right, or remove the file to",
                       "       card today's birthdays only."}}),
    NAMED_BY_WHAT);

// The program may read WISHLY.DAY through a link but will not replace the link, and it needs to be
// able to replace the file before it cards anyone. Without that, cards would be written that no
// record knows of, and the next run would write them again.
TEST(wishly_catch_up, a_record_it_cannot_read_or_replace_ends_the_run_before_any_card)
{
    // `make` puts the obstacle in place in a fresh tree. It gets the tree as an argument because
    // the paths differ from one tree to the next.
    const struct {
        const char *what;
        std::function<void(const HostTree &)> make;
        std::vector<std::string> message;
    } cases[] = {
        {"a directory",
         [](const HostTree &t) { fs::create_directory(days_file(t)); },
         {"ERROR: WISHLY.DAY could not be read: A Link Or Not A Regular File.",
          "       No card was written. Check the file and its permissions."}},
        // Read through the link, but never written through it.
        {"a link",
         [](const HostTree &t) {
             // The target is a valid record outside the work directory. Reading it succeeds, so
             // the run gets as far as the write, which is the step under test.
             write_file(t.root + "/ELSEWHERE.DAY", days_record({"COMPLETED 2026-12-29"}));
             fs::create_symlink(t.root + "/ELSEWHERE.DAY", days_file(t));
         },
         {"ERROR: WISHLY.DAY could not be written: A Link Or Not A Regular File.",
          "       No card was written, as the run could not keep the days it carded."}},
        {"read-only",
         [](const HostTree &t) {
             write_file(days_file(t), days_record({"COMPLETED 2026-12-29"}));
             chmod(days_file(t).c_str(), 0444);
         },
         {"ERROR: WISHLY.DAY could not be written: Read-Only.",
          "       No card was written, as the run could not keep the days it carded."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = wishly_tree({{"ALICE", "12/30/70"}});
        c.make(t);
        TermResult r = catch_up(t, "2026-12-30");
        EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
        // A record that cannot be read ends the run before the scan; one
        // that cannot be replaced, when its plan is written after the scan.
        std::vector<std::string> before = kWishlyBanner;
        // The first row of the message tells the cases apart: "could not be written" contains the
        // word, "could not be read" does not. In the first case the progress row of the one user
        // and an empty row come before the error.
        if (c.message[0].find("written") != std::string::npos)
            before = concat({before, {wishly_progress(1, "1") + " - DONE", ""}});
        EXPECT_EQ(used_rows(r), error_exit_rows(before, c.message)) << dump_rows(r);
        EXPECT_TRUE(display_names(t).empty());
        if (fs::is_symlink(days_file(t))) {
            // The record behind the link must still have its old COMPLETED day, not today's.
            EXPECT_EQ(read_file(t.root + "/ELSEWHERE.DAY"), days_record({"COMPLETED 2026-12-29"}));
        }
    }
}

// The last 31 days include today: 11/30/26, the 29 days from 12/01/26 to 12/29/26, and 12/30/26.
// ADA and BEA have their birthdays before these days and get no card in any case, while CY and DEE
// stand on the first and the last of them.
TEST(wishly_catch_up, a_gap_longer_than_31_days_cards_the_last_31_and_names_the_days_lost)
{
    // 12/30/26 less 31 days is 11/29/26: a run that last completed that day
    // catches up on every day since; one that completed before it loses the
    // days up to 11/29/26.
    const std::vector<FixtureUser> users = {
        {"ADA", "11/15/70"}, {"BEA", "11/29/70"}, {"CY", "11/30/70"}, {"DEE", "12/30/70"}};
    // With COMPLETED 2026-11-28 the days due start at 11/29/26, one too many, and that one day is
    // named alone. With 2026-11-01 they start at 11/02/26, and the 28 lost days are named as a
    // span from the first to the last.
    const struct {
        const char *what;
        std::string completed;
        std::string lost; // the line that names the days lost, "" for none
        std::vector<std::string> carded;
    } cases[] = {
        {"31 days", "2026-11-29", "", {"CY", "DEE"}},
        {"32 days",
         "2026-11-28",
         "Could Not Card Birthdays Of 11/29/26: More Than 31 Days Ago",
         {"CY", "DEE"}},
        {"59 days",
         "2026-11-01",
         "Could Not Card Birthdays Of 11/02/26 To 11/29/26: More Than 31 Days Ago",
         {"CY", "DEE"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The line about lost days has to appear in a quiet run as well. Each pass gets a tree of
        // its own, as the first would otherwise leave a record that says today is done.
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(quiet ? "quiet" : "loud");
            HostTree t = wishly_tree(users);
            write_file(days_file(t), days_record({"COMPLETED " + c.completed}));
            TermResult r =
                catch_up(t, "2026-12-30",
                         quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
            // Losing days counts as a failure for the exit code even though each card of the last
            // 31 days was written.
            EXPECT_EQ(r.exit_code, c.lost.empty() ? 0 : 1) << dump_rows(r);
            if (quiet) {
                EXPECT_EQ(used_rows(r), c.lost.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.lost})
                    << dump_rows(r);
            } else {
                std::vector<std::string> days = day_rows("11/30/26", {"CY"});
                // These are the days between CY's and DEE's, each with a row that ends in ":
                // None". The format pads the day to two digits, so the first is "12/01/26".
                for (int d = 1; d <= 29; d++) {
                    char day[16];
                    snprintf(day, sizeof day, "12/%02d/26", d);
                    days = concat({days, day_rows(day, {})});
                }
                days = concat({days, day_rows("12/30/26", {"DEE"})});
                std::vector<std::string> rows = catch_up_rows(4, days);
                // The lost days are told before the scan, so their row goes in at index 4, between
                // the banner and the progress row.
                if (!c.lost.empty())
                    rows.insert(rows.begin() + 4, c.lost);
                EXPECT_EQ(used_rows(r), rows) << dump_rows(r);
            }
            // -1 stands for "no such row". The ASSERT below ends the test if the row is missing,
            // so that the colour check never gets -1 as a row.
            int at = c.lost.empty() ? -1 : find_row(r, c.lost);
            if (!c.lost.empty()) {
                ASSERT_NE(at, -1) << dump_rows(r);
                EXPECT_TRUE(rows_in_colour(r, at, 1, 12)) << dump_rows(r);
            }
            EXPECT_EQ(display_names(t), (std::set<std::string>{"3.ANS", "3.BBS", "3.RIP", "4.ANS",
                                                               "4.BBS", "4.RIP"}));
            // COMPLETED moves on to today even when days were lost. They are given up for good: a
            // later run neither cards them nor names them again.
            EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-30"}));
        }
    }
}

// Before it writes cards, a run puts a PLAN of them into WISHLY.DAY. After a kill the next run
// compares each planned screen with its file: a card that landed is left alone, one that did not
// is written, and a screen that changed in some other way gets a card and a warning.
TEST(wishly_catch_up, after_a_kill_each_planned_card_is_told_by_its_screen)
{
    // Killed before BEA's first screen is opened: ADA's card landed, BEA's
    // and CY's were not begun, and then the host writes CY's old 3.BBS. The
    // next run leaves ADA's screens, writes BEA's and CY's, and names 3.BBS,
    // whose card cannot be told, in yellow.
    HostTree t = wishly_tree({{"ADA", "12/30/70"}, {"BEA", "12/30/71"}, {"CY", "12/30/72"}});
    write_screen(t, "3.BBS", "OLD\r\n");
    // The run is held at its first openat of 2.BBS, and the action kills it there. SIGKILL cannot
    // be caught, so the program has no chance to tidy up or to write a last record.
    TermResult killed = catch_up(t, "2026-12-30", {}, {{"DOOR_STOP_AT", "openat@2.BBS:1"}},
                                 {"--action", "kill -9 $HELD_PID", "--"});
    EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << dump_rows(killed);
    // The PLAN line must be in the file at this moment; otherwise the run below would be an
    // ordinary first run and prove nothing about recovery.
    EXPECT_NE(read_file(days_file(t)).find("\r\nPLAN\r\n"), std::string::npos);
    // These are the screens as the killed run left them. ADA's three are compared with them later,
    // byte for byte.
    auto landed = display_files(t);
    // The screen now holds 17 bytes: "OLD" and "HOST WROTE", each with its line end. That is
    // neither the 5 bytes it had before the card nor those 5 bytes with a card after them, so the
    // file cannot show what happened to the card.
    write_screen(t, "3.BBS", "OLD\r\nHOST WROTE\r\n");

    TermResult r = catch_up(t, "2026-12-30");
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    const std::string untold =
        "Could Not Tell Whether C:\\BBS\\DISPLAY\\3.BBS Got Its Card: It Changed Since";
    int row = find_row(r, untold);
    EXPECT_NE(row, -1) << dump_rows(r);
    // Yellow and exit code 0 go together here: the doubt is reported as a notice and does not
    // count as a failure.
    EXPECT_TRUE(rows_in_colour(r, row, 1, 14)) << dump_rows(r);
    EXPECT_EQ(find_row(r, "Creating Birthday Card For ADA"), -1) << dump_rows(r);
    for (const std::string &name : flavours("1"))
        EXPECT_EQ(read_screen(t, name), landed[name]) << name;
    // This covers 3.BBS too. The card was written again there, and one card is right because the
    // killed run never reached that screen.
    for (const auto &screen : display_files(t))
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
    // rfind with position 0 tests whether the text starts with this string: the card went after
    // the host's line and replaced none of it.
    EXPECT_EQ(read_screen(t, "3.BBS").rfind("OLD\r\nHOST WROTE\r\n", 0), 0u);
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2026-12-30"}));
}

TEST(wishly_catch_up, a_stop_signal_while_cards_are_written_keeps_the_cards_written)
{
    // Held as the second card links its first screen in (the lock kept from
    // the first card), where a signal comes: the second card is still
    // written whole, the third is not begun, and WISHLY.DAY says so; the
    // next run writes the third alone.
    HostTree t = wishly_tree({{"ADA", "12/30/70"}, {"BEA", "12/30/71"}, {"CY", "12/30/72"}});
    // linkat is the call that gives a new screen its name, so here BEA's first screen is prepared
    // but not yet visible. SIGTERM, unlike SIGKILL, lets the program finish the card in hand.
    TermResult stopped = catch_up(t, "2026-12-30", {}, {{"DOOR_STOP_AT", "linkat@2.BBS:1"}},
                                  {"--action", "kill -TERM $HELD_PID", "--"});
    EXPECT_EQ(stopped.exit_code, 128 + SIGTERM) << dump_rows(stopped);
    // The day's row is followed by the cards of ADA and BEA, with no row for CY. The exit rows are
    // still shown, so this is an orderly end in spite of the exit code 143, which is 128 + 15.
    EXPECT_EQ(used_rows(stopped),
              concat({kWishlyBanner,
                      {wishly_progress(3, "3") + " - DONE", "", "Birthdays Of 12/30/26"},
                      card_rows("ADA"),
                      card_rows("BEA"),
                      kExitRows}))
        << dump_rows(stopped);
    // The PLAN is gone and what was done stands in its place: today stays open under DAY with the
    // two whole cards, and COMPLETED remains the day before. CY has no line and is therefore still
    // due.
    EXPECT_EQ(read_file(days_file(t)),
              days_record({"COMPLETED 2026-12-29", "DAY 2026-12-30", "CARD 1 BBS,ANS,RIP ADA",
                           "CARD 2 BBS,ANS,RIP BEA"}));
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"1.ANS", "1.BBS", "1.RIP", "2.ANS", "2.BBS", "2.RIP"}));

    TermResult rest = catch_up(t, "2026-12-30");
    EXPECT_EQ(rest.exit_code, 0) << dump_rows(rest);
    EXPECT_EQ(used_rows(rest), catch_up_rows(3, day_rows("12/30/26", {"CY"}))) << dump_rows(rest);
    // Three users with three flavours each make nine screens.
    EXPECT_EQ(display_names(t).size(), 9u);
    for (const auto &screen : display_files(t))
        EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
}

// One lock covers a whole run, from before WISHLY.DAY is read until the cards are written. If two
// runs could both read the record first, each would find the same cards missing and both would
// write them.
TEST(wishly_catch_up, two_runs_at_once_take_turns_and_write_each_card_once)
{
    // The first run is held at its first card's lock while a second starts:
    // the second waits for the first's run (shortened here to a fifth of a
    // second) and ends before reading WISHLY.DAY, writing nothing; the
    // first then cards, and a third run finds every card written. An
    // editor that saved WISHLY.CFG by rename meanwhile changes nothing.
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "WISHLY.CFG saved by rename" : "WISHLY.CFG as it was");
        HostTree t = wishly_tree({{"ADA", "12/30/70"}, {"BEA", "12/30/71"}});
        // This is one shell command that runs while the first run is held. It changes to the work
        // directory, saves WISHLY.CFG by rename if asked, starts wishly with its two test
        // variables, and puts output and exit code into files. The code has to be saved that way
        // because `first` is the result of the other run.
        const std::string second =
            "cd " + sh_quote(t.work) + " && " + (renamed ? saved_by_rename("WISHLY.CFG") : "") +
            "DOOR_TEST_TODAY=2026-12-30 DOOR_TEST_LOCK_WAIT_MS=200 " + sh_quote(kWishly) +
            " -q --catch-up > second.out; echo $? > " + "second.status";
        // The first run is stopped at the lock of the display directory, which it takes after the
        // lock for the whole run. The second one therefore finds that earlier lock held for all of
        // its waiting time.
        TermResult first =
            catch_up(t, "2026-12-30", {}, {{"DOOR_STOP_AT", "lock@DISPLAY/kestro-doors.lock:1"}},
                     {"--action", second, "--"});
        EXPECT_EQ(first.exit_code, 0) << dump_rows(first);
        EXPECT_EQ(used_rows(first), catch_up_rows(2, day_rows("12/30/26", {"ADA", "BEA"})))
            << dump_rows(first);
        EXPECT_EQ(read_file(work_file(t, "second.status")), "1\n");
        // The message speaks of 30 seconds although the test cut the wait to 200 milliseconds: its
        // text is fixed and does not follow DOOR_TEST_LOCK_WAIT_MS.
        EXPECT_NE(read_file(work_file(t, "second.out"))
                      .find("ERROR: Another run of Wishly kept WISHLY.CFG for 30 seconds."),
                  std::string::npos)
            << read_file(work_file(t, "second.out"));
        // Two users make six screens. With one card in each, the second run added nothing and the
        // first was not disturbed by it.
        EXPECT_EQ(display_names(t).size(), 6u);
        for (const auto &screen : display_files(t))
            EXPECT_EQ(cards_in(screen.second), 1) << screen.first;

        TermResult third = catch_up(t, "2026-12-30");
        EXPECT_EQ(third.exit_code, 0) << dump_rows(third);
        EXPECT_NE(find_row(third, "Birthdays Of 12/30/26: Carded Already"), -1) << dump_rows(third);
        for (const auto &screen : display_files(t))
            EXPECT_EQ(cards_in(screen.second), 1) << screen.first;
    }
}

// A directory of the lock file's name beside WISHLY.CFG: the lock of a
// whole run cannot be had, and the run ends before it touches a record or
// a screen.
TEST(wishly_catch_up, a_lock_file_that_cannot_be_opened_ends_the_run_at_once)
{
    // ADA's birthday is today, so a run that went on without the lock would leave both screens and
    // a record to be found below.
    HostTree t = wishly_tree({{"ADA", "12/30/70"}});
    fs::create_directories(work_file(t, kLockFileName));
    TermResult r = catch_up(t, "2026-12-30");
    expect_run_lock_file_refused(r, "WISHLY.CFG");
    EXPECT_TRUE(display_names(t).empty());
    EXPECT_FALSE(file_exists(days_file(t)));
}

// A dry run shows the same rows as a real one and then a list of the files it would have changed.
// The record is in that list too, because the real run would have replaced it.
TEST(wishly_catch_up, a_dry_run_lists_the_record_beside_the_cards_and_changes_nothing)
{
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}});
    write_file(days_file(t), days_record({"COMPLETED 2026-12-28"}));
    write_screen(t, "1.BBS", "OLD\r\n");
    const std::string before = read_file(days_file(t));
    TermResult r = catch_up(t, "2026-12-30", {"-n"});
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    // The length in the list comes from the record the run would have left: 14 bytes for the
    // format line, 22 for COMPLETED and 5 for END, 41 in all. The date has the same length as the
    // old one, so nothing but the contents would differ.
    std::string after = days_record({"COMPLETED 2026-12-30"});
    // 1.BBS exists and is appended to, while the other two would be created. The number is the
    // length of the card in all three, without the old line of 1.BBS.
    std::vector<std::string> list = {"Dry run: nothing was changed. These files would have been:",
                                     "  C:\\BBS\\DISPLAY\\1.BBS: 1421 bytes appended",
                                     "  C:\\BBS\\DISPLAY\\1.ANS: created with 1421 bytes",
                                     "  C:\\BBS\\DISPLAY\\1.RIP: created with 1421 bytes",
                                     "  WISHLY.DAY: replaced with " + std::to_string(after.size()) +
                                         " bytes"};
    EXPECT_EQ(used_rows(r), concat({catch_up_rows(1, concat({day_rows("12/29/26", {}),
                                                             day_rows("12/30/26", {"ALICE"})})),
                                    list}))
        << dump_rows(r);
    // The record must still say 2026-12-28: had it moved on, the next real run would pass over
    // ALICE's card.
    EXPECT_EQ(read_file(days_file(t)), before);
    EXPECT_EQ(display_names(t), (std::set<std::string>{"1.BBS"}));
    EXPECT_EQ(read_screen(t, "1.BBS"), "OLD\r\n");
}

// ===========================================================================
// WISHLY.DAY itself: its temporary files swept, a record too long to be one.

TEST(wishly_record, temporary_files_beside_it_that_no_run_holds_are_swept)
{
    // A killed run's temporary file beside the record goes at the next run;
    // one that a live run holds (here this test, by its lock) stays.
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}});
    write_file(work_file(t, "~99999_1.$$$"), "KILLED RUN");
    write_file(work_file(t, "~99998_1.$$$"), "LIVE RUN");
    // The descriptor is kept open for the whole run below, as an flock lasts until it is released
    // or the last descriptor of that open is closed.
    int held = open(work_file(t, "~99998_1.$$$").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // LOCK_NB makes the call fail at once instead of waiting, so a lock held by someone else would
    // show here as a failed ASSERT and not as a test that hangs.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    TermResult r = catch_up(t, "2026-12-30");
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    // The two files have names of the same form and both lie beside the record, so the lock alone
    // decides which one goes.
    EXPECT_FALSE(file_exists(work_file(t, "~99999_1.$$$")));
    EXPECT_EQ(read_file(work_file(t, "~99998_1.$$$")), "LIVE RUN");
    close(held);
}

// 2 GiB is 32 times the limit of 64 MiB. The length is checked first, so the message speaks of the
// length and names no line, unlike the other damaged records.
TEST(wishly_record, one_longer_than_64_mib_is_damaged_and_never_read)
{
    // A sparse record of 2 GiB that begins as a record should: refused by
    // its length, before anything is read into memory.
    HostTree t = wishly_tree({{"ALICE", "12/30/70"}});
    write_file(days_file(t), "WISHLY.DAY 2\r\nCOMPLETED 2026-12-29\r\n");
    // The file grows without its new part being written, so it takes up hardly any disk space
    // where sparse files are supported. The LL is needed: 2 << 30 does not fit into a 32-bit int.
    fs::resize_file(days_file(t), 2LL << 30);
    TermResult r = catch_up(t, "2026-12-30");
    EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
    EXPECT_EQ(
        used_rows(r),
        error_exit_rows(
            kWishlyBanner,
            {"ERROR: WISHLY.DAY is damaged by its length. No card was written: mend the file,",
             "       or remove it to card today's birthdays only."}))
        << dump_rows(r);
    EXPECT_TRUE(display_names(t).empty());
    // The record is left at its full length, neither cut nor replaced. The ULL makes the number
    // unsigned, like the value of file_size, so that the comparison does not mix signs.
    EXPECT_EQ(fs::file_size(days_file(t)), 2ULL << 30);
}

// ===========================================================================
// Marks kept on real art: a screen that ends in an end-of-file mark, NUL
// padding and a SAUCE record gets each card writer's card before the mark,
// and keeps the mark, the padding and the record (its size field set).

TEST(card_writers, keep_a_mark_and_its_nul_padding_before_a_sauce_record)
{
    // The art is 12 bytes: 7 for the colour sequence, 3 for the letters and 2 for the line end.
    // The size field of its SAUCE record starts with this number and has to grow by the length of
    // the card.
    const std::string art = "\x1b[1;31mART\r\n";
    // The string is made from a count and a character, because a literal of NUL bytes would be
    // taken as an empty string.
    const std::string padding(37, '\0');
    const struct {
        const char *what;
        bool halloma;
        std::string ans_template; // "" for the built-in screen
    } cases[] = {
        {"wishly, built-in screen", false, ""},
        {"wishly, template", false, "\x1b[1;33mHAPPY\r\n\x1a" + padding + sauce_record(13)},
        {"halloma, built-in screen", true, ""},
        {"halloma, template", true, "\x1b[1;33mWELCOME\r\n\x1a" + padding + sauce_record(15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Screens 1 (of the art) and 2 (new) get the same card.
        HostTree t("padded-art");
        // Both configuration files are written whatever the case, as either program may be run in
        // this tree. HALLOMA.CFG has the node directory as an additional line, where the drop file
        // is looked for.
        write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
        write_work_file(t, "HALLOMA.CFG", crlf({t.host_dir, t.host_dir + "\\NODE1", "F"}));
        write_user_file(t, {{"ADA", "12/30/70"}, {"BEA", "12/30/71"}});
        if (!c.ans_template.empty())
            write_work_file(t, c.halloma ? "HALLOMA.ANS" : "WISHLY.ANS", c.ans_template);
        write_screen(t, "1.ANS", art + "\x1a" + padding + sauce_record((uint32_t)art.size()));
        // halloma welcomes one caller in each run, so it runs twice with a new drop file each
        // time. wishly finds both users in the user file and needs just one run.
        if (c.halloma) {
            for (const char *caller : {"1", "2"}) {
                write_drop_file(t, crlf({caller, "ADA"}));
                EXPECT_EQ(run_in_tree(t, kHalloma).exit_code, 0);
            }
        } else {
            EXPECT_EQ(catch_up(t, "2026-12-30").exit_code, 0);
        }
        // 2.ANS did not exist before, so it is taken as the card's own bytes. The ASSERT makes
        // sure it really holds one card before it serves as the measure for 1.ANS.
        const std::string card = read_screen(t, "2.ANS");
        ASSERT_EQ(cards_in(card), 1);
        // The card goes between the art and the mark, because what follows the end-of-file mark is
        // not shown. The 37 NUL bytes stay between mark and record, and the new size is 12 plus
        // the length of the card.
        EXPECT_EQ(read_screen(t, "1.ANS"), art + card + "\x1a" + padding +
                                               sauce_record((uint32_t)(art.size() + card.size())));
    }
}

// ===========================================================================
// wishly --catch-up --keep=DAYS: cards that leave their screens again.

// A tree whose users ADA (record 1) and BEA (record 2) are born on 28 and
// 29 December; ADA's .BBS held a line before her card.
HostTree keep_tree()
{
    HostTree t = wishly_tree({{"ADA", "12/28/70"}, {"BEA", "12/29/70"}});
    // Just this one screen has something in it. After a removal it must be back to these 9 bytes,
    // while the screens that did not exist before end up empty.
    write_screen(t, "1.BBS", "OLD ONE\r\n");
    return t;
}

// The KEEP lines of WISHLY.DAY.
std::vector<std::string> keep_lines(const HostTree &t)
{
    // WISHLY.DAY has one KEEP line for each screen that holds a kept card, so one user's card in
    // three flavours gives three lines. The order of the file is kept.
    std::vector<std::string> lines;
    for (const std::string &line : split_lines(read_file(days_file(t)), "\r\n"))
        if (line.rfind("KEEP ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// A card leaves on the first run on which it is more than two days old. ADA's of 12/28 is two days
// old on 12/30 and stays; on 12/31 it is three days old and goes. BEA's of 12/29 follows one day
// later.
TEST(wishly_keep, a_card_stays_for_its_days_and_leaves_after_them_as_it_came)
{
    HostTree t = keep_tree();
    // The rows are steps of one story and not separate cases: each run starts from the screens and
    // the record that the run before left in the same tree.
    const struct {
        const char *today;
        int ada, bea;                  // the cards in each of their screens after the run
        std::vector<std::string> took; // the screens whose card the run takes out
    } days[] = {
        {"2026-12-28", 1, 0, {}},
        {"2026-12-29", 1, 1, {}},
        {"2026-12-30", 1, 1, {}},
        {"2026-12-31", 0, 1, {"1.BBS", "1.ANS", "1.RIP"}},
        {"2027-01-01", 0, 0, {"2.BBS", "2.ANS", "2.RIP"}},
        {"2027-01-02", 0, 0, {}},
    };
    for (const auto &day : days) {
        SCOPED_TRACE(day.today);
        TermResult r = catch_up(t, day.today, {"--keep=2"});
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        for (const std::string &name : flavours("1"))
            EXPECT_EQ(cards_in(read_screen(t, name)), day.ada) << name;
        // On the first day BEA has no card yet and her screens do not exist, so there is nothing
        // to read. Later they stay in place as empty files even after her card has left.
        for (const std::string &name : flavours("2"))
            if (file_exists(screen_path(t, name))) {
                EXPECT_EQ(cards_in(read_screen(t, name)), day.bea) << name;
            }
        // The date in the message is that of the birthday the card was for, not that of the
        // removal. Screen numbers starting with 1 are ADA's, of 12/28/26, and the others are
        // BEA's.
        std::vector<std::string> took;
        for (const std::string &name : day.took)
            took.push_back("Took Card Of " + std::string(name[0] == '1' ? "12/28/26" : "12/29/26") +
                           " Out Of C:\\BBS\\DISPLAY\\" + name);
        int first = took.empty() ? -1 : find_row(r, took[0]);
        // The three rows must stand directly below one another in the order BBS, ANS, RIP, so the
        // search for all of them ends at the row where the first one is.
        EXPECT_EQ(took.empty() ? -1 : find_rows(r, took), first) << dump_rows(r);
        if (first != -1) {
            EXPECT_TRUE(rows_in_colour(r, first, 3, 15)) << dump_rows(r);
        }
        // Three KEEP lines for each card still in place: over the six days that is 3, 6, 6, 3, 0
        // and 0. A card taken out loses its lines in the same run.
        EXPECT_EQ(keep_lines(t).size(), (size_t)(3 * (day.ada + day.bea)));
    }
    // What came before each card is all that is left.
    EXPECT_EQ(read_screen(t, "1.BBS"), "OLD ONE\r\n");
    // Screens that the cards created are emptied but not removed.
    for (const char *name : {"1.ANS", "1.RIP", "2.BBS", "2.ANS", "2.RIP"})
        EXPECT_EQ(read_screen(t, name), "") << name;
    EXPECT_EQ(read_file(days_file(t)), days_record({"COMPLETED 2027-01-02"}));
}

// What becomes of ADA's screens between the day of her card and the day
// it is due to leave.
struct KeptCardCase {
    // Here `what` is used as the test name as it stands, so it may hold nothing but letters,
    // digits and underscores.
    const char *what;
    std::function<void(const HostTree &)> meanwhile;
    std::vector<std::string> notices;         // the rows a quiet run shows, in yellow
    // A screen the case leaves out is not compared in the loop over this map. "-" is no possible
    // content of these screens, so it can stand for a missing file.
    std::map<std::string, std::string> after; // the screens after it ("-": missing)
};

class wishly_kept_card : public ::testing::TestWithParam<KeptCardCase>
{
};

TEST_P(wishly_kept_card, is_taken_out_where_its_bytes_are_else_left_and_named)
{
    const KeptCardCase &c = GetParam();
    HostTree t = keep_tree();
    // The setup is an ASSERT because the rest makes no sense without ADA's three cards. The run is
    // quiet, like the one that follows, so that nothing but notices can reach the screen.
    ASSERT_EQ(catch_up(t, "2026-12-28", {"-q", "--keep=2"}).exit_code, 0);
    c.meanwhile(t);
    // On 12/31 ADA's card is three days old and due to leave. The run also catches up on 12/29 and
    // gives BEA a card to keep, which is why the record may still have KEEP lines and the check
    // below looks just for record 1.
    TermResult r = catch_up(t, "2026-12-31", {"-q", "--keep=2"});
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    // A card that leaves as planned says nothing in a quiet run. Each row here is about a screen
    // whose card could not be taken out, and it still gives exit code 0.
    EXPECT_EQ(used_rows(r), c.notices) << dump_rows(r);
    if (!c.notices.empty()) {
        EXPECT_TRUE(rows_in_colour(r, 0, (int)c.notices.size(), 14)) << dump_rows(r);
    }
    // This file exists in just one case, the one where a link replaced the screen. Its card must
    // still be there, since taking it out would mean writing to the file behind the link.
    if (file_exists(t.root + "/ELSEWHERE")) {
        EXPECT_EQ(cards_in(read_file(t.root + "/ELSEWHERE")), 1) << "a link is never followed";
    }
    for (const auto &[name, bytes] : c.after) {
        if (bytes == "-")
            EXPECT_FALSE(file_exists(screen_path(t, name))) << name;
        else
            EXPECT_EQ(read_screen(t, name), bytes) << name;
    }
    // ADA's cards are gone from the record, told or not: the next run says
    // nothing and changes nothing.
    for (const std::string &line : keep_lines(t))
        EXPECT_EQ(line.find(" 1 "), std::string::npos) << line;
    // A screen that was left with its card is not tried again: the record has let go of it, so the
    // second run finds nothing due and must leave these bytes alone.
    std::map<std::string, std::string> screens = display_files(t);
    TermResult again = catch_up(t, "2026-12-31", {"-q", "--keep=2"});
    EXPECT_EQ(used_rows(again), std::vector<std::string>{}) << dump_rows(again);
    EXPECT_EQ(display_files(t), screens);
}

// A screen's bytes with one byte of its card changed.
void edit_card(const HostTree &t, const std::string &name)
{
    // The first "Happy" is in the card, as the text before it does not have the word. Changing one
    // letter keeps the length and position of the card the same, so the change can be noticed by
    // the content only. The screen must hold a card, or there is no position to change.
    std::string bytes = read_screen(t, name);
    size_t at = bytes.find("Happy");
    bytes[at] = 'h';
    write_screen(t, name, bytes);
}

void append_to(const HostTree &t, const std::string &name, const std::string &bytes)
{
    // The whole screen is written again with the new bytes at its end, as a host would leave it
    // after adding a line below the card.
    write_screen(t, name, read_screen(t, name) + bytes);
}

// In the first case the card lies between "OLD ONE" and "HOST LINE", and cutting it out must join
// the two. In the other three one screen cannot be dealt with and is named, while the remaining
// two lose their cards as usual: trouble with one screen does not hold up the others.
INSTANTIATE_TEST_SUITE_P(
    meanwhile, wishly_kept_card,
    ::testing::Values(
        KeptCardCase{"the_host_wrote_after_it",
                     [](const HostTree &t) { append_to(t, "1.BBS", "HOST LINE\r\n"); },
                     {},
                     {{"1.BBS", "OLD ONE\r\nHOST LINE\r\n"}, {"1.ANS", ""}, {"1.RIP", ""}}},
        KeptCardCase{"the_sysop_edited_it",
                     [](const HostTree &t) { edit_card(t, "1.ANS"); },
                     {"Left Card Of 12/28/26 In C:\\BBS\\DISPLAY\\1.ANS: It Changed Since"},
                     {{"1.BBS", "OLD ONE\r\n"}, {"1.RIP", ""}}},
        KeptCardCase{"its_screen_is_gone",
                     [](const HostTree &t) { remove(screen_path(t, "1.RIP").c_str()); },
                     {"Forgot Card Of 12/28/26 In C:\\BBS\\DISPLAY\\1.RIP: The Screen Is Gone"},
                     {{"1.BBS", "OLD ONE\r\n"}, {"1.ANS", ""}, {"1.RIP", "-"}}},
        KeptCardCase{"a_link_took_its_screens_place",
                     [](const HostTree &t) {
                         // The real screen moves away with its card unharmed, and a link of the
                         // old name points to it. Read through the link, the bytes are those the
                         // record expects, so the link itself is the one reason to leave the card.
                         std::string elsewhere = t.root + "/ELSEWHERE";
                         rename(screen_path(t, "1.ANS").c_str(), elsewhere.c_str());
                         symlink(elsewhere.c_str(), screen_path(t, "1.ANS").c_str());
                     },
                     {"Left Card Of 12/28/26 In C:\\BBS\\DISPLAY\\1.ANS: A Link Or Not A "
                      "Regular File"},
                     {{"1.BBS", "OLD ONE\r\n"}, {"1.RIP", ""}}}),
    [](const ::testing::TestParamInfo<KeptCardCase> &info) {
        return std::string(info.param.what);
    });

// A removal depends on --keep being given in that very run. A dry run and a run without the option
// both leave ADA's card and its three KEEP lines, although the card has been due to leave since
// 12/31.
TEST(wishly_keep, a_dry_run_lists_the_removals_and_a_run_without_keep_keeps_the_record_s_cards)
{
    HostTree t = keep_tree();
    ASSERT_EQ(catch_up(t, "2026-12-28", {"-q", "--keep=2"}).exit_code, 0);
    std::map<std::string, std::string> screens = display_files(t);
    std::vector<std::string> kept = keep_lines(t);
    ASSERT_EQ(kept.size(), 3u);

    TermResult dry = catch_up(t, "2026-12-31", {"-n", "--keep=2"});
    EXPECT_EQ(dry.exit_code, 0) << dump_rows(dry);
    // The length cut out is that of the card alone, the same in each flavour. The 9 bytes that
    // 1.BBS had before are not part of it.
    std::vector<std::string> list = {"  C:\\BBS\\DISPLAY\\1.BBS: 1421 bytes cut out",
                                     "  C:\\BBS\\DISPLAY\\1.ANS: 1421 bytes cut out",
                                     "  C:\\BBS\\DISPLAY\\1.RIP: 1421 bytes cut out"};
    EXPECT_NE(find_rows(dry, list), -1) << dump_rows(dry);
    EXPECT_NE(find_row(dry, "Took Card Of 12/28/26 Out Of C:\\BBS\\DISPLAY\\1.BBS"), -1)
        << dump_rows(dry);
    EXPECT_EQ(display_files(t), screens);
    EXPECT_EQ(keep_lines(t), kept);

    // Without --keep, nothing leaves (BEA's card comes and is not kept),
    // and the record keeps its cards as they were, to leave when a run with
    // --keep comes.
    TermResult plain = catch_up(t, "2026-12-31", {"-q"});
    EXPECT_EQ(plain.exit_code, 0) << dump_rows(plain);
    for (const std::string &name : flavours("1"))
        EXPECT_EQ(read_screen(t, name), screens[name]) << name;
    // The lines of the record must be the same as before, with none for BEA: a card written in a
    // run without --keep is not marked for removal, so it stays for good.
    EXPECT_EQ(keep_lines(t), kept);
    // This run comes a day after the card was due. It still takes it out, so a removal that was
    // missed is made up for and not forgotten.
    EXPECT_EQ(catch_up(t, "2027-01-01", {"-q", "--keep=2"}).exit_code, 0);
    EXPECT_EQ(read_screen(t, "1.BBS"), "OLD ONE\r\n");
    EXPECT_TRUE(keep_lines(t).empty());

    // --keep asks for --catch-up.
    TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", "2027-01-01"}});
    // This is a mistake in how two options go together, not an unknown option: the run ends with
    // exit code 1 and the text comes on standard output, where the refusals tested below give 2
    // and use standard error.
    o.args = {"--keep=2"};
    PlainResult alone = run_plain(kWishly, o);
    EXPECT_EQ(alone.exit_code, 1);
    EXPECT_NE(alone.out.find("--keep takes cards out again by WISHLY.DAY"), std::string::npos)
        << alone.out;
}

// ===========================================================================
// The options of one program only.

TEST(own_options, belong_to_their_program_and_take_only_the_values_they_name)
{
    // The numbers are tested just outside their ranges: 367 for --keep, and -1 and 3601 for
    // --wait. The value of 20 nines is larger than a 64-bit integer can hold and must be refused
    // like the others, quoted in full and not as some wrapped number. An empty value after "=" is
    // a bad number, while no "=" at all is a missing value.
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string refusal; // the first line on stderr
    } cases[] = {
        {kRotavia, {"--catch-up"}, "rotavia: unknown option '--catch-up'"},
        {kRotavia, {"--once"}, "rotavia: unknown option '--once'"},
        {kRotavia, {"--wait=5"}, "rotavia: unknown option '--wait=5'"},
        {kWishly, {"--once"}, "wishly: unknown option '--once'"},
        {kWishly, {"--wait=5"}, "wishly: unknown option '--wait=5'"},
        {kHalloma, {"--catch-up"}, "halloma: unknown option '--catch-up'"},
        {kWishly, {"--catch-up=yes"}, "wishly: option '--catch-up=yes' takes no value"},
        {kHalloma, {"--once=1"}, "halloma: option '--once=1' takes no value"},
        {kHalloma, {"--wait"}, "halloma: option '--wait' needs a value"},
        {kWishly,
         {"--catch-up", "--keep=367"},
         "wishly: option '--keep' takes a whole number from 0 to 366, not '367'"},
        {kHalloma,
         {"--wait="},
         "halloma: option '--wait' takes a whole number from 0 to 3600, not ''"},
        {kHalloma,
         {"--wait=ten"},
         "halloma: option '--wait' takes a whole number from 0 to 3600, not 'ten'"},
        {kHalloma,
         {"--wait=-1"},
         "halloma: option '--wait' takes a whole number from 0 to 3600, not '-1'"},
        {kHalloma,
         {"--wait=3601"},
         "halloma: option '--wait' takes a whole number from 0 to 3600, not '3601'"},
        {kHalloma,
         {"--wait=99999999999999999999"},
         "halloma: option '--wait' takes a whole number from 0 to 3600, not "
         "'99999999999999999999'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        // The tree is complete for each of the three programs, so a program that accepted the
        // option would have what it needs to write cards. An empty display directory therefore
        // means that the option stopped it.
        HostTree t = tree_for_all_three("days-options");
        TermOptions o = tree_options(t);
        o.args = c.args;
        PlainResult r = run_plain(c.program, o);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // at(0) throws if there is no line at all, which the test framework reports as a failure.
        // Further lines on standard error are not looked at.
        EXPECT_EQ(split_lines(r.err, "\n").at(0), c.refusal);
        EXPECT_TRUE(display_names(t).empty());
        EXPECT_FALSE(file_exists(work_file(t, "WISHLY.DAY")));
        EXPECT_FALSE(file_exists(work_file(t, "HALLOMA.DAY")));
    }

    // --help shows a program's own options, and only its own.
    const struct {
        std::string program;
        std::vector<std::string> shown, not_shown;
    } helps[] = {
        {kWishly,
         {"      --catch-up       card each day since the last completed run (WISHLY.DAY)",
          "      --keep=DAYS      take a card out again once older than DAYS (with --catch-up)"},
         {"--once", "--wait"}},
        {kHalloma,
         {"      --once           welcome a drop file's caller once only (HALLOMA.DAY)",
          "      --wait=SECONDS   wait up to SECONDS for a drop file still being written",
          "      --keep=DAYS      take a welcome out again once older than DAYS (with --once)"},
         {"--catch-up"}},
        {kRotavia, {}, {"--catch-up", "--once", "--wait", "--keep"}},
    };
    for (const auto &h : helps) {
        SCOPED_TRACE(h.program);
        // There is no tree here: --help has to work without any configuration.
        TermOptions o;
        o.args = {"--help"};
        PlainResult r = run_plain(h.program, o);
        EXPECT_EQ(r.exit_code, 0);
        std::vector<std::string> lines = split_lines(r.out, "\n");
        // The line of -C is the anchor: a program's own options come right after it and right
        // before -h. The order and text of the lines between are part of the test.
        auto directory = std::find(lines.begin(), lines.end(),
                                   "  -C, --directory=DIR  run as if started in DIR");
        ASSERT_NE(directory, lines.end()) << r.out;
        // The range taken is as long as `shown`. For rotavia it is empty, and the check after it
        // then requires -h directly below -C, so an option too many would show there.
        EXPECT_EQ(std::vector<std::string>(directory + 1, directory + 1 + h.shown.size()), h.shown)
            << r.out;
        EXPECT_EQ(*(directory + 1 + h.shown.size()), "  -h, --help           show this text");
        // The whole text is searched, not just the list of options, so another program's option
        // may not be mentioned in a usage line or an example either.
        for (const std::string &other : h.not_shown)
            EXPECT_EQ(r.out.find(other), std::string::npos) << other;
    }
}

} // namespace
