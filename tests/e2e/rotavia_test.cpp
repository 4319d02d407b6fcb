// End-to-end tests of rotavia: each runs the program of this build tree in a
// host tree of its own (drive C: mapped onto a temporary directory), the way
// a sysop's event scheduler does, and looks at what the operator sees on an
// 80x25 terminal and at the bytes of the destination screens.

#include "programs.h"
#include "resource_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace
{

// The banner's first line: after the empty line and the line end that the
// terminal reset writes. Its six rows and an empty line come before the
// destinations' report lines.
const int kBannerLine = 2;
const int kTailLine = kBannerLine + 7;

// ---------------------------------------------------------------------------
// The host tree: ROTAVIA.MAS and the destination files 1.CFG, 2.CFG... in
// the working directory, source screens under C:\SCREENS.

void write_master(const HostTree &t, const std::vector<std::string> &lines)
{
    write_work_file(t, "ROTAVIA.MAS", crlf(lines));
}

void write_destination(const HostTree &t, int k, const std::vector<std::string> &lines)
{
    write_work_file(t, std::to_string(k) + ".CFG", crlf(lines));
}

// A destination file naming a screen, its source directory and count.
std::vector<std::string> destination(const std::string &screen, const std::string &source,
                                     const std::string &count)
{
    return {screen, source, count};
}

// The report line of one copied flavour.
std::string report(const std::string &source, const std::string &target)
{
    return source + " -=> " + target;
}

// The line of a destination flavour removed, as the pick lacks it.
std::string removed(const std::string &target, const std::string &source)
{
    return "Removed " + target + ": " + source + " Is Not There";
}

// The rows after the banner and its empty line, up to the last with text.
std::vector<std::string> tail_rows(const TermResult &r)
{
    std::vector<std::string> rows = used_rows(r);
    if (rows.size() <= (size_t)kTailLine)
        return {};
    return std::vector<std::string>(rows.begin() + kTailLine, rows.end());
}

// The run showed its banner, then exactly `rows`, then ended through the
// exit sequence: an empty row and "Exiting...." in light blue, with exit
// status 1 when the rows hold an error message or name a flavour that did
// not get its copy, and 0 when they do not.
void expect_run(const TermResult &r, std::vector<std::string> rows)
{
    bool error = false;
    for (const std::string &row : rows)
        error = error || row.rfind("ERROR: ", 0) == 0 || row.rfind("Could Not ", 0) == 0;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, error ? 1 : 0);
    EXPECT_EQ(r.row(kBannerLine).substr(0, 6), "R\xC2\xB7"
                                               "A\xC2\xB7")
        << dump_rows(r);
    rows.push_back("");
    rows.push_back("Exiting....");
    EXPECT_EQ(tail_rows(r), rows) << dump_rows(r);
    int last = kTailLine + (int)rows.size() - 1;
    for (int col = 0; col < 11; col++)
        EXPECT_EQ(r.colour(last, col), 9) << "column " << col << " of the exit line";
}

// The six banner rows as the operator should see them: a compass in a
// frame of letters (red, light red and bright white, with red middle
// dots), the title beside its first three rows. Blanks are not looked at.
const std::vector<ExpectedRow> kBannerRows = {
    {"R·A·N·D·O·M     Rotavia Ver. 10.0c Display Screen Rotater",
     "F4C44444C4F.....F777777.F77F.BB9B9.F777777.F77777.F777777"},
    {"O   ┌▲┐   O     For Kestro or Kestro Pro Version 10.0+",
     "F...FFF...C.....F77.F77777.FF.F77777.F77.F777777.BB9B9"},
    {"T  <─┼─>  D     By The Quillmoor Door Works Team",
     "4..FC4CF..4.....F7.F77.F77777777.F777.F7777.F777"},
    {"O   └▼┘   E", "4...FFF...4"},
    {"R  SP·IN  R", "C..CCCCC..C"},
    {"S·C·R·E·E·N", "F4C44444C4F"},
};

// ---------------------------------------------------------------------------
// The banner.

TEST(rotavia_banner, rows_and_colours_on_a_colour_terminal)
{
    HostTree t("rotavia-banner");
    write_master(t, {"C:\\BBS", "0"});
    TermResult r = run_in_tree(t, kRotavia);
    EXPECT_EQ(r.row(0), "");
    EXPECT_EQ(r.row(1), "");
    for (size_t i = 0; i < kBannerRows.size(); i++)
        expect_row(r, kBannerLine + (int)i, kBannerRows[i]);
    EXPECT_EQ(r.row(kBannerLine + 6), "");
    expect_run(r, {});
}

TEST(rotavia_banner, same_rows_without_colour)
{
    HostTree t("rotavia-banner-plain");
    write_master(t, {"C:\\BBS", "0"});
    TermResult r = run_in_tree(t, kRotavia, {{"NO_COLOR", "1"}});
    for (size_t i = 0; i < kBannerRows.size(); i++)
        expect_row(r, kBannerLine + (int)i, kBannerRows[i], false);
    EXPECT_EQ(tail_rows(r), (std::vector<std::string>{"", "Exiting...."}));

    // Redirected to a file, the same lines.
    PlainResult p = run_plain_in_tree(t, kRotavia, {{"NO_COLOR", "1"}});
    EXPECT_EQ(p.exit_code, 0);
    std::vector<std::string> expected = {"", ""};
    for (const ExpectedRow &row : kBannerRows)
        expected.push_back(row.text);
    for (const char *line : {"", "", "Exiting...."})
        expected.push_back(line);
    // Every line, the last too, ends in a line end.
    EXPECT_TRUE(p.out.empty() || p.out.back() == '\n') << p.out;
    std::vector<std::string> lines;
    for (const std::string &line : split_lines(p.out, "\n"))
        lines.push_back(without_trailing_spaces(line));
    EXPECT_EQ(lines, expected) << p.out;
}

// ---------------------------------------------------------------------------
// Errors that end the run.

struct ErrorCase {
    const char *what;
    std::function<void(const HostTree &)> setup;
    std::vector<std::string> rows; // after the banner, before the exit sequence
    int error_row;                 // where in `rows` the error starts
    std::string looked_for = "";   // below the tree's root: a screen that was not found
};

class rotavia_errors : public ::testing::TestWithParam<ErrorCase>
{
};

const std::string kLongDir = "C:\\SCREENS\\" + std::string(50, 'L');

TEST_P(rotavia_errors, error_is_shown_in_light_red_after_what_was_done)
{
    const ErrorCase &c = GetParam();
    HostTree t("rotavia-errors");
    write_screen(t, "LOGON.BBS", "old logon");
    write_source_screen(t, "A", "1.BBS", "screen one");
    write_source_screen(t, "B", "2.BBS", "screen two of B");
    c.setup(t);
    TermResult r = run_in_tree(t, kRotavia);
    std::vector<std::string> rows = c.rows;
    if (!c.looked_for.empty())
        rows = concat({rows, looked_for_rows(t.root + c.looked_for)});
    expect_run(r, rows);
    for (size_t i = (size_t)c.error_row; i < rows.size(); i++) {
        size_t first = rows[i].find_first_not_of(' ');
        EXPECT_EQ(r.colour(kTailLine + (int)i, (int)first), 12) << "error row " << rows[i];
    }
    // Nothing of the destination that stopped the run was touched.
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "old logon");
}

INSTANTIATE_TEST_SUITE_P(
    stops, rotavia_errors,
    ::testing::Values(
        ErrorCase{"master file missing",
                  [](const HostTree &) {},
                  {"ERROR: ROTAVIA.MAS is missing. This file must be in the current",
                   "       directory when Rotavia runs."},
                  0},
        ErrorCase{"master file with one line",
                  [](const HostTree &t) { write_master(t, {"C:\\BBS"}); },
                  {"ERROR: ROTAVIA.MAS does not have enough lines. Check your setup and make",
                   "       sure this file is set up correctly."},
                  0},
        ErrorCase{"master file empty",
                  [](const HostTree &t) { write_work_file(t, "ROTAVIA.MAS", ""); },
                  {"ERROR: ROTAVIA.MAS does not have enough lines. Check your setup and make",
                   "       sure this file is set up correctly."},
                  0},
        ErrorCase{"first destination file missing",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                  },
                  {"ERROR: 1.CFG is missing. Check your setup and make sure this file is",
                   "       in your current directory when Rotavia loads."},
                  0},
        ErrorCase{"3.CFG missing with five destinations",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "5"});
                      write_destination(t, 1, destination("ONE", "C:\\SCREENS\\A", "1"));
                      write_destination(t, 2, destination("TWO", "C:\\SCREENS\\A", "1"));
                      write_destination(t, 4, destination("LOGON", "C:\\SCREENS\\A", "1"));
                  },
                  {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\ONE.BBS"), "",
                   report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\TWO.BBS"), "",
                   "ERROR: 3.CFG is missing. Check your setup and make sure this file is",
                   "       in your current directory when Rotavia loads."},
                  4},
        ErrorCase{"destination file with two lines",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(t, 1, {"LOGON", "C:\\SCREENS\\A"});
                  },
                  {"ERROR: 1.CFG does not have enough lines. Check your setup and make",
                   "       sure this file is set up correctly."},
                  0},
        ErrorCase{"second destination file empty",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "2"});
                      write_destination(t, 1, destination("ONE", "C:\\SCREENS\\A", "1"));
                      write_work_file(t, "2.CFG", "");
                  },
                  {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\ONE.BBS"), "",
                   "ERROR: 2.CFG does not have enough lines. Check your setup and make",
                   "       sure this file is set up correctly."},
                  2},
        ErrorCase{"first source screen missing while another exists",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\B", "2"));
                  },
                  {"ERROR: The display screen C:\\SCREENS\\B\\1.BBS",
                   "       is missing. This File MUST exist for Rotavia to run correctly.",
                   "       If you have another n.BBS (and optionally n.ANS and n.RIP) file",
                   "       in your C:\\SCREENS\\B dir, you should rename",
                   "       them to 1.BBS, 1.ANS, and 1.RIP."},
                  0,
                  "/SCREENS/B/1.BBS"},
        ErrorCase{"long source directory wraps by pieces",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(t, 1, destination("LOGON", kLongDir, "1"));
                  },
                  {"ERROR: The display screen", kLongDir + "\\1.BBS",
                   "       is missing. This File MUST exist for Rotavia to run correctly.",
                   "       If you have another n.BBS (and optionally n.ANS and n.RIP) file",
                   "       in your " + kLongDir, " dir, you should rename",
                   "       them to 1.BBS, 1.ANS, and 1.RIP."},
                  0,
                  "/SCREENS/" + std::string(50, 'L') + "/1.BBS"}),
    NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// The master file and the destination files.

struct CountCase {
    const char *what;
    const char *count;
};

class rotavia_no_destination : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(rotavia_no_destination, count_below_one_reads_no_destination_file)
{
    HostTree t("rotavia-count");
    write_master(t, {"C:\\BBS", GetParam().count});
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    write_source_screen(t, "A", "1.BBS", "screen one");
    expect_run(run_in_tree(t, kRotavia), {});
    EXPECT_EQ(display_names(t), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(counts, rotavia_no_destination,
                         ::testing::Values(CountCase{"zero", "0"}, CountCase{"negative", "-3"},
                                           CountCase{"not a number", "ALL"}, CountCase{"empty", ""},
                                           CountCase{"point five", "0.5"}),
                         NAMED_BY_WHAT);

TEST(rotavia_destinations, fractional_count_runs_while_k_is_at_most_n)
{
    HostTree t("rotavia-fraction");
    write_master(t, {"C:\\BBS", "2.5"});
    write_source_screen(t, "A", "1.BBS", "screen one");
    write_destination(t, 1, destination("ONE", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("TWO", "C:\\SCREENS\\A", "1"));
    write_destination(t, 3, destination("THREE", "C:\\SCREENS\\MISSING", "1"));
    expect_run(run_in_tree(t, kRotavia),
               {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\ONE.BBS"), "",
                report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\TWO.BBS"), ""});
    EXPECT_EQ(display_names(t), (std::set<std::string>{"ONE.BBS", "TWO.BBS"}));
}

TEST(rotavia_destinations, quotes_commas_and_spaces_in_values)
{
    HostTree t("rotavia-values");
    write_master(t, {"\"C:\\BBS\"", "4"});
    write_source_screen(t, "A", "1.BBS", "screen one");
    // A quoted value keeps its comma.
    write_destination(t, 1, destination("\"WEL,COME\"", "C:\\SCREENS\\A", "1"));
    // A comma ends a value; spaces around a value are not part of it.
    write_work_file(t, "2.CFG", "  LOGON   ,C:\\SCREENS\\A  \r\n 1\r\nignored\r\n");
    // Spaces after a closing quote are skipped with the line end.
    write_work_file(t, "3.CFG", "\"NEWS\"   \r\n\"C:\\SCREENS\\A\"\r\n1\r\n");
    // An unquoted comma shifts every later value: the source is "X".
    write_destination(t, 4, {"MENU,X", "C:\\SCREENS\\A", "1"});
    TermResult r = run_in_tree(t, kRotavia);
    expect_run(r, {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\WEL,COME.BBS"), "",
                   report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\LOGON.BBS"), "",
                   report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\NEWS.BBS"), "",
                   "ERROR: The display screen X\\1.BBS",
                   "       is missing. This File MUST exist for Rotavia to run correctly.",
                   "       If you have another n.BBS (and optionally n.ANS and n.RIP) file",
                   "       in your X dir, you should rename",
                   "       them to 1.BBS, 1.ANS, and 1.RIP."});
    EXPECT_EQ(display_names(t), (std::set<std::string>{"WEL,COME.BBS", "LOGON.BBS", "NEWS.BBS"}));
    EXPECT_EQ(read_screen(t, "WEL,COME.BBS"), "screen one");
}

TEST(rotavia_destinations, many_source_directories_fit_in_few_open_files)
{
    // Every destination picks from a directory of its own; a run holds the
    // directories it found only as long as it has room for them, so that a
    // run of more destinations than the process may have files open goes on
    // to the end.
    HostTree t("rotavia-many-sources");
    const int destinations = 120;
    write_master(t, {"C:\\BBS", std::to_string(destinations)});
    for (int k = 1; k <= destinations; k++) {
        write_source_screen(t, "S" + std::to_string(k), "1.BBS", "screen " + std::to_string(k));
        write_destination(
            t, k, destination("D" + std::to_string(k), "C:\\SCREENS\\S" + std::to_string(k), "1"));
    }
    PlainResult r;
    {
        ResourceLimit few_files(RLIMIT_NOFILE, 64, SIGXFSZ);
        ASSERT_TRUE(few_files.set());
        r = run_plain_in_tree(t, kRotavia);
    }
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (int k = 1; k <= destinations; k++)
        EXPECT_EQ(read_screen(t, "D" + std::to_string(k) + ".BBS"), "screen " + std::to_string(k));
}

// ---------------------------------------------------------------------------
// Replacing the flavours of a screen.

TEST(rotavia_copy, exact_bytes_at_chunk_boundaries)
{
    HostTree t("rotavia-sizes");
    const size_t sizes[] = {0, 1, 32766, 32767, 32768, 65534, 65535, 100000};
    const int count = (int)(sizeof sizes / sizeof sizes[0]);
    // Native paths this time, and a destination that held more before.
    write_master(t, {t.root + "/BBS", std::to_string(count)});
    for (int i = 0; i < count; i++) {
        std::string set = "S" + std::to_string(i);
        write_source_screen(t, set, "1.BBS", pattern_bytes(sizes[i], i));
        write_screen(t, "D" + std::to_string(i) + ".BBS", std::string(120000, 'x'));
        write_destination(t, i + 1,
                          destination("D" + std::to_string(i), t.root + "/SCREENS/" + set, "1"));
    }
    TermResult r = run_in_tree(t, kRotavia);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tail_rows(r).back(), "Exiting....") << dump_rows(r);
    for (int i = 0; i < count; i++) {
        std::string got = read_screen(t, "D" + std::to_string(i) + ".BBS");
        EXPECT_EQ(got.size(), sizes[i]) << sizes[i] << " bytes";
        EXPECT_TRUE(got == pattern_bytes(sizes[i], i)) << sizes[i] << " bytes differ";
    }
}

TEST(rotavia_copy, missing_partners_remove_the_destinations_flavours)
{
    HostTree t("rotavia-partners");
    write_master(t, {"C:\\BBS", "2"});
    write_source_screen(t, "A", "1.BBS", "a bbs");
    write_source_screen(t, "A", "1.ANS", "a ans");
    write_source_screen(t, "R", "1.BBS", "r bbs");
    write_source_screen(t, "R", "1.RIP", "r rip");
    for (const char *ext : {".BBS", ".ANS", ".RIP"})
        write_screen(t, std::string("LOGON") + ext, std::string("old") + ext);
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("FRESH", "C:\\SCREENS\\R", "1"));
    TermResult r = run_in_tree(t, kRotavia);
    expect_run(r, {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\LOGON.BBS"),
                   report("C:\\SCREENS\\A\\1.ANS", "C:\\BBS\\DISPLAY\\LOGON.ANS"),
                   removed("C:\\BBS\\DISPLAY\\LOGON.RIP", "C:\\SCREENS\\A\\1.RIP"), "",
                   report("C:\\SCREENS\\R\\1.BBS", "C:\\BBS\\DISPLAY\\FRESH.BBS"),
                   report("C:\\SCREENS\\R\\1.RIP", "C:\\BBS\\DISPLAY\\FRESH.RIP"), ""});
    // The names in magenta, the arrow in blue, light blue and bright white.
    expect_row(r, kTailLine + 1,
               {"C:\\SCREENS\\A\\1.ANS -=> C:\\BBS\\DISPLAY\\LOGON.ANS",
                "555555555555555555.19F.555555555555555555555555"});
    // A removal in magenta, on a line of its own; a flavour that was not
    // there has none.
    EXPECT_TRUE(rows_in_colour(r, kTailLine + 2, 1, 5)) << dump_rows(r);
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"LOGON.BBS", "LOGON.ANS", "FRESH.BBS", "FRESH.RIP"}));
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "a bbs");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "a ans");
    EXPECT_EQ(read_screen(t, "FRESH.BBS"), "r bbs");
    EXPECT_EQ(read_screen(t, "FRESH.RIP"), "r rip");
}

TEST(rotavia_copy, wildcard_names_are_taken_literally)
{
    HostTree t("rotavia-wildcards");
    write_master(t, {"C:\\BBS", "2"});
    write_source_screen(t, "A", "1.BBS", "new");
    for (const char *name : {"A.BBS", "A.ANS", "A.RIP", "B.RIP", "*.RIP", "?.ANS"})
        write_screen(t, name, name);
    write_destination(t, 1, destination("*", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("?", "C:\\SCREENS\\A", "1"));
    TermResult r = run_in_tree(t, kRotavia);
    expect_run(r, {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\*.BBS"),
                   removed("C:\\BBS\\DISPLAY\\*.RIP", "C:\\SCREENS\\A\\1.RIP"), "",
                   report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\?.BBS"),
                   removed("C:\\BBS\\DISPLAY\\?.ANS", "C:\\SCREENS\\A\\1.ANS"), ""});
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"A.BBS", "A.ANS", "A.RIP", "B.RIP", "*.BBS", "?.BBS"}));
    for (const char *name : {"A.BBS", "A.ANS", "A.RIP", "B.RIP"})
        EXPECT_EQ(read_screen(t, name), name);
    EXPECT_EQ(read_screen(t, "*.BBS"), "new");
}

// ---------------------------------------------------------------------------
// Where a copy cannot or must not happen.

TEST(rotavia_kept, screen_that_is_its_own_source_stays_in_place)
{
    HostTree t("rotavia-self");
    write_master(t, {"C:\\BBS", "1"});
    write_screen(t, "1.BBS", "the screen itself");
    write_screen(t, "1.ANS", "its ansi flavour");
    write_destination(t, 1, destination("1", "C:\\BBS\\DISPLAY", "1"));
    expect_run(run_in_tree(t, kRotavia),
               {report("C:\\BBS\\DISPLAY\\1.BBS", "C:\\BBS\\DISPLAY\\1.BBS"),
                report("C:\\BBS\\DISPLAY\\1.ANS", "C:\\BBS\\DISPLAY\\1.ANS"), ""});
    EXPECT_EQ(display_names(t), (std::set<std::string>{"1.BBS", "1.ANS"}));
    EXPECT_EQ(read_screen(t, "1.BBS"), "the screen itself");
    EXPECT_EQ(read_screen(t, "1.ANS"), "its ansi flavour");
}

TEST(rotavia_kept, read_only_destinations_stay_as_they_were)
{
    HostTree t("rotavia-read-only");
    write_master(t, {"C:\\BBS", "1"});
    write_source_screen(t, "A", "1.BBS", "new bbs");
    write_source_screen(t, "A", "1.ANS", "new ans");
    write_screen(t, "LOGON.BBS", "old bbs");
    write_screen(t, "LOGON.ANS", "old ans");
    write_screen(t, "LOGON.RIP", "old rip");
    ASSERT_EQ(chmod(screen_path(t, "LOGON.BBS").c_str(), 0444), 0);
    ASSERT_EQ(chmod(screen_path(t, "LOGON.RIP").c_str(), 0444), 0);
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    TermResult r = run_in_tree(t, kRotavia);
    // Neither the .BBS nor the .RIP can go: the set stays whole, the .ANS
    // that could have been copied as it was too.
    expect_run(r, {"Could Not Copy C:\\SCREENS\\A\\1.BBS To C:\\BBS\\DISPLAY\\LOGON.BBS: Read-Only",
                   "Could Not Remove C:\\BBS\\DISPLAY\\LOGON.RIP: Read-Only", ""});
    for (int line : {kTailLine, kTailLine + 1})
        EXPECT_EQ(cell_colours(r, line, 0, glyph_count(r.row(line))),
                  std::vector<int>((size_t)glyph_count(r.row(line)), 12))
            << r.row(line);
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "old bbs");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "old ans");
    EXPECT_EQ(read_screen(t, "LOGON.RIP"), "old rip");
    EXPECT_EQ(display_names(t), (std::set<std::string>{"LOGON.BBS", "LOGON.ANS", "LOGON.RIP"}));
}

TEST(rotavia_kept, failed_copy_keeps_the_old_screen_and_leaves_no_temporary_file)
{
    HostTree t("rotavia-failed-copy");
    write_master(t, {"C:\\BBS", "2"});
    write_source_screen(t, "A", "1.BBS", pattern_bytes(4000, 1)); // past the size limit
    write_source_screen(t, "A", "1.ANS", "small ans");
    write_source_screen(t, "B", "1.BBS", "small bbs");
    write_screen(t, "LOGON.BBS", "old bbs");
    write_screen(t, "LOGON.ANS", "old ans");
    write_screen(t, "LOGON.RIP", "old rip");
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("NEXT", "C:\\SCREENS\\B", "1"));
    // Files may grow to 512 bytes at most: the big copy fails part way.
    TermOptions o = tree_options(t);
    o.args = {"-c", "ulimit -f 1; exec \"$0\"", kRotavia};
    TermResult r = run_in_terminal("/bin/sh", o);
    // The .ANS, which fits, and the removal of the .RIP wait for the .BBS:
    // the whole set stays as it was.
    expect_run(r, {"Could Not Copy C:\\SCREENS\\A\\1.BBS To C:\\BBS\\DISPLAY\\LOGON.BBS: Disk Full",
                   "", report("C:\\SCREENS\\B\\1.BBS", "C:\\BBS\\DISPLAY\\NEXT.BBS"), ""});
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "old bbs");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "old ans");
    EXPECT_EQ(read_screen(t, "LOGON.RIP"), "old rip");
    EXPECT_EQ(read_screen(t, "NEXT.BBS"), "small bbs");
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"LOGON.BBS", "LOGON.ANS", "LOGON.RIP", "NEXT.BBS"}));
}

// The line of a copy that could not be made because the directory of
// the destination does not exist.
std::vector<std::string> no_directory_rows(const std::string &source, const std::string &target)
{
    return fitted_rows(
        {"Could Not Copy ", source, " To ", target, ": ", "The Directory Does Not Exist"});
}

TEST(rotavia_kept, missing_display_directory_names_each_copy_and_goes_on)
{
    HostTree t("rotavia-no-display");
    write_master(t, {"C:\\NOWHERE", "2"});
    write_source_screen(t, "A", "1.BBS", "bbs");
    write_source_screen(t, "A", "1.ANS", "ans");
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("NEWS", "C:\\SCREENS\\A", "1"));
    expect_run(
        run_in_tree(t, kRotavia),
        concat({no_directory_rows("C:\\SCREENS\\A\\1.BBS", "C:\\NOWHERE\\DISPLAY\\LOGON.BBS"),
                no_directory_rows("C:\\SCREENS\\A\\1.ANS", "C:\\NOWHERE\\DISPLAY\\LOGON.ANS"),
                {""},
                no_directory_rows("C:\\SCREENS\\A\\1.BBS", "C:\\NOWHERE\\DISPLAY\\NEWS.BBS"),
                no_directory_rows("C:\\SCREENS\\A\\1.ANS", "C:\\NOWHERE\\DISPLAY\\NEWS.ANS"),
                {""}}));
    EXPECT_EQ(names_in(t.root), (std::set<std::string>{"BBS", "SCREENS", "WORK"}));
    EXPECT_EQ(names_in(t.root + "/SCREENS/A"), (std::set<std::string>{"1.BBS", "1.ANS"}));
}

// ---------------------------------------------------------------------------
// The picks over many destinations of one run.

struct SpreadCase {
    const char *what;
    const char *count;
    std::vector<int> present;
    std::map<int, double> share; // the expected share of each screen
};

class rotavia_spread : public ::testing::TestWithParam<SpreadCase>
{
};

TEST_P(rotavia_spread, picks_follow_the_count_over_many_destinations)
{
    const SpreadCase &c = GetParam();
    const int destinations = 600;
    HostTree t("rotavia-spread");
    write_master(t, {"C:\\BBS", std::to_string(destinations)});
    for (int n : c.present) {
        write_source_screen(t, "POOL", std::to_string(n) + ".BBS", "bbs " + std::to_string(n));
        write_source_screen(t, "POOL", std::to_string(n) + ".ANS", "ans " + std::to_string(n));
    }
    for (int k = 1; k <= destinations; k++)
        write_destination(t, k, destination("D" + std::to_string(k), "C:\\SCREENS\\POOL", c.count));
    TermOptions o = tree_options(t);
    o.timeout_ms = 60000;
    TermResult r = run_in_terminal(kRotavia, o);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(tail_rows(r).back(), "Exiting....");

    std::map<int, int> seen;
    for (int k = 1; k <= destinations; k++) {
        std::string d = "D" + std::to_string(k);
        std::string bbs = read_screen(t, d + ".BBS");
        ASSERT_EQ(bbs.rfind("bbs ", 0), 0u) << d << ".BBS holds \"" << bbs << "\"";
        int n = std::stoi(bbs.substr(4));
        EXPECT_EQ(read_screen(t, d + ".ANS"), "ans " + std::to_string(n)) << "partner of " << d;
        seen[n]++;
    }
    for (const auto &[n, times] : seen)
        EXPECT_TRUE(c.share.count(n)) << "screen " << n << " picked " << times << " times";
    // Coarse bounds: at least six standard deviations wide.
    for (const auto &[n, share] : c.share) {
        double expected = share * destinations;
        EXPECT_GT(seen[n], expected * 0.5) << "screen " << n;
        EXPECT_LT(seen[n], expected * 1.5) << "screen " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    picks, rotavia_spread,
    ::testing::Values(SpreadCase{"all five present",
                                 "5",
                                 {1, 2, 3, 4, 5},
                                 {{1, 0.2}, {2, 0.2}, {3, 0.2}, {4, 0.2}, {5, 0.2}}},
                      SpreadCase{"ten counted three present",
                                 "10",
                                 {1, 4, 9},
                                 {{1, 1.0 / 3}, {4, 1.0 / 3}, {9, 1.0 / 3}}},
                      SpreadCase{
                          "fractional count", "2.5", {1, 2, 3, 4}, {{1, 0.4}, {2, 0.4}, {3, 0.2}}}),
    NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// A source flavour that is there but cannot be read: a failed copy, and
// the destination's whole set as it was.

struct UnreadableCase {
    const char *what;
    const char *flavour; // of source screen 1
    std::function<void(const std::string &)> make;
    const char *reason;
};

class rotavia_unreadable_source : public ::testing::TestWithParam<UnreadableCase>
{
};

TEST_P(rotavia_unreadable_source, is_named_and_no_flavour_of_the_set_changes)
{
    const UnreadableCase &c = GetParam();
    if (std::string(c.reason) == "Access Denied" && geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    HostTree t("rotavia-unreadable");
    write_master(t, {"C:\\BBS", "2"});
    for (const char *ext : {".BBS", ".ANS", ".RIP"}) {
        write_source_screen(t, "A", std::string("1") + ext, std::string("new") + ext);
        write_screen(t, std::string("LOGON") + ext, std::string("old") + ext);
    }
    std::string unreadable = source_screen_path(t, "A", std::string("1") + c.flavour);
    fs::remove(unreadable);
    c.make(unreadable);
    write_source_screen(t, "B", "1.BBS", "next");
    write_destination(t, 1, destination("LOGON", "C:\\SCREENS\\A", "1"));
    write_destination(t, 2, destination("NEXT", "C:\\SCREENS\\B", "1"));
    const std::vector<std::string> named =
        fitted_rows({"Could Not Copy ", std::string("C:\\SCREENS\\A\\1") + c.flavour, " To ",
                     std::string("C:\\BBS\\DISPLAY\\LOGON") + c.flavour, ": ", c.reason});
    const std::map<std::string, std::string> before = display_files(t);

    // A dry run sees it as the run does, and would change nothing of LOGON.
    TermOptions o = tree_options(t);
    o.args = {"-n"};
    TermResult dry = run_in_terminal(kRotavia, o);
    EXPECT_EQ(dry.exit_code, 1);
    EXPECT_NE(find_rows(dry, named), -1) << dump_rows(dry);
    std::vector<std::string> listed = used_rows(dry);
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(listed.end() - 2, listed.end()),
              (std::vector<std::string>{
                  "Dry run: nothing was changed. These files would have been:",
                  "  C:\\BBS\\DISPLAY\\NEXT.BBS: created from C:\\SCREENS\\B\\1.BBS"}))
        << dump_rows(dry);
    EXPECT_EQ(display_files(t), before);

    TermResult r = run_in_tree(t, kRotavia);
    expect_run(
        r,
        concat({named, {"", report("C:\\SCREENS\\B\\1.BBS", "C:\\BBS\\DISPLAY\\NEXT.BBS"), ""}}));
    EXPECT_TRUE(rows_in_colour(r, kTailLine, (int)named.size(), 12)) << dump_rows(r);
    std::map<std::string, std::string> after = display_files(t);
    EXPECT_EQ(after["NEXT.BBS"], "next");
    after.erase("NEXT.BBS");
    EXPECT_EQ(after, before);
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"LOGON.BBS", "LOGON.ANS", "LOGON.RIP", "NEXT.BBS"}));
}

INSTANTIATE_TEST_SUITE_P(
    sources, rotavia_unreadable_source,
    ::testing::Values(
        UnreadableCase{"ansi flavour is a pipe", ".ANS",
                       [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
                       "A Link Or Not A Regular File"},
        UnreadableCase{"rip flavour is a loop of links", ".RIP",
                       [](const std::string &p) { fs::create_symlink(fs::path(p).filename(), p); },
                       "A Link Or Not A Regular File"},
        UnreadableCase{"ansi flavour is a directory", ".ANS",
                       [](const std::string &p) { fs::create_directory(p); },
                       "A Link Or Not A Regular File"},
        UnreadableCase{"rip flavour may not be read", ".RIP",
                       [](const std::string &p) {
                           write_file(p, "secret");
                           ASSERT_EQ(chmod(p.c_str(), 0), 0);
                       },
                       "Access Denied"}),
    NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// Listed sets: SET LIST as a destination file's fourth value.

// A destination file of a listed set, with its count ignored.
std::vector<std::string> listed_destination(const std::string &screen, const std::string &source,
                                            const std::string &setting = "SET LIST")
{
    return {screen, source, "0", setting};
}

// A source screen of set C:\SCREENS\POOL, holding its name in capitals
// ("7.bbs" holds "7.BBS").
void write_pool_screen(const HostTree &t, const std::string &name)
{
    std::string capitals = name;
    for (char &c : capitals)
        c = (char)toupper((unsigned char)c);
    write_source_screen(t, "POOL", name, capitals);
}

// What a destination's flavours hold, in the flavours' order: "4.BBS
// 4.ANS" for screen 4 of POOL in two flavours, "" for none.
std::string held_by(const HostTree &t, const std::string &screen)
{
    std::string held;
    std::set<std::string> names = display_names(t);
    for (const std::string &name : flavours(screen))
        if (names.count(name))
            held += (held.empty() ? "" : " ") + read_screen(t, name);
    return held;
}

struct ListedCase {
    const char *what;
    std::vector<std::string> names; // in C:\SCREENS\POOL
    std::set<std::string> screens;  // what a destination may come to hold
};

class rotavia_listed : public ::testing::TestWithParam<ListedCase>
{
};

TEST_P(rotavia_listed, every_numbered_screen_listed_is_picked_in_all_its_flavours)
{
    const ListedCase &c = GetParam();
    const int destinations = 60;
    HostTree t("rotavia-listed");
    write_master(t, {"C:\\BBS", std::to_string(destinations)});
    for (const std::string &name : c.names)
        write_pool_screen(t, name);
    for (int k = 1; k <= destinations; k++) {
        std::string d = "D" + std::to_string(k);
        for (const std::string &name : flavours(d))
            write_screen(t, name, "old");
        write_destination(t, k, listed_destination(d, "C:\\SCREENS\\POOL"));
    }
    // A seed of the tests' own: the picks are the same at every run.
    PlainResult r = run_plain_in_tree(t, kRotavia, {{"DOOR_TEST_PICK_SEED", "17"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::set<std::string> held;
    for (int k = 1; k <= destinations; k++) {
        std::string d = "D" + std::to_string(k);
        std::string now = held_by(t, d);
        EXPECT_TRUE(c.screens.count(now)) << d << " holds \"" << now << "\"";
        held.insert(now);
    }
    EXPECT_EQ(held, c.screens);
}

INSTANTIATE_TEST_SUITE_P(sets, rotavia_listed,
                         ::testing::Values(ListedCase{"gaps in the numbers",
                                                      {"1.BBS", "1.ANS", "4.BBS", "9.BBS", "9.RIP"},
                                                      {"1.BBS 1.ANS", "4.BBS", "9.BBS 9.RIP"}},
                                           ListedCase{"ansi only",
                                                      {"2.ANS", "3.ANS", "5.ANS"},
                                                      {"2.ANS", "3.ANS", "5.ANS"}},
                                           ListedCase{"names in small letters",
                                                      {"7.bbs", "7.ans", "12.rip", "20.Ans"},
                                                      {"7.BBS 7.ANS", "12.RIP", "20.ANS"}},
                                           ListedCase{"names that are no numbered screens",
                                                      {"3.ANS", "03.BBS", "0.BBS", "X.BBS", "3.TXT",
                                                       "4.BBS.OLD", "README"},
                                                      {"3.ANS"}}),
                         NAMED_BY_WHAT);

TEST(rotavia_listed_rows, a_pick_reports_its_flavours_and_removes_the_others)
{
    HostTree t("rotavia-listed-rows");
    write_master(t, {"C:\\BBS", "1"});
    write_pool_screen(t, "8.ans");
    for (const std::string &name : flavours("LOGON"))
        write_screen(t, name, "old");
    write_destination(t, 1, listed_destination("LOGON", "C:\\SCREENS\\POOL", "set   List"));
    expect_run(run_in_tree(t, kRotavia),
               {removed("C:\\BBS\\DISPLAY\\LOGON.BBS", "C:\\SCREENS\\POOL\\8.BBS"),
                report("C:\\SCREENS\\POOL\\8.ANS", "C:\\BBS\\DISPLAY\\LOGON.ANS"),
                removed("C:\\BBS\\DISPLAY\\LOGON.RIP", "C:\\SCREENS\\POOL\\8.RIP"), ""});
    EXPECT_EQ(display_names(t), (std::set<std::string>{"LOGON.ANS"}));
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "8.ANS");
}

TEST(rotavia_listed_rows, a_fourth_value_that_does_not_begin_with_the_word_set_is_ignored)
{
    for (const char *value : {"SETTINGS LIST", "NOTE: SET LIST", "LIST", "12"}) {
        SCOPED_TRACE(value);
        HostTree t("rotavia-not-a-setting");
        write_master(t, {"C:\\BBS", "1"});
        write_pool_screen(t, "1.BBS");
        write_pool_screen(t, "2.BBS");
        // Counted: only screen 1 can be picked.
        write_destination(t, 1, {"LOGON", "C:\\SCREENS\\POOL", "1", value});
        expect_run(run_in_tree(t, kRotavia),
                   {report("C:\\SCREENS\\POOL\\1.BBS", "C:\\BBS\\DISPLAY\\LOGON.BBS"), ""});
    }
}

INSTANTIATE_TEST_SUITE_P(
    listed, rotavia_errors,
    ::testing::Values(
        ErrorCase{"unknown word after set",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(
                          t, 1, listed_destination("LOGON", "C:\\SCREENS\\A", "SET LIST NOREPET"));
                  },
                  {"ERROR: 1.CFG holds a setting Rotavia does not know: SET LIST NOREPET",
                   "       The fourth value may be SET LIST or SET LIST NOREPEAT (in any case)."},
                  0},
        ErrorCase{"no repeat without list after a destination done",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "2"});
                      write_destination(t, 1,
                                        listed_destination("ONE", "C:\\SCREENS\\A", "set list"));
                      write_destination(
                          t, 2, listed_destination("LOGON", "C:\\SCREENS\\A", "set norepeat"));
                  },
                  {report("C:\\SCREENS\\A\\1.BBS", "C:\\BBS\\DISPLAY\\ONE.BBS"), "",
                   "ERROR: 2.CFG holds a setting Rotavia does not know: set norepeat",
                   "       The fourth value may be SET LIST or SET LIST NOREPEAT (in any case)."},
                  2},
        ErrorCase{"set alone",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(t, 1, listed_destination("LOGON", "C:\\SCREENS\\A", "Set"));
                  },
                  {"ERROR: 1.CFG holds a setting Rotavia does not know: Set",
                   "       The fourth value may be SET LIST or SET LIST NOREPEAT (in any case)."},
                  0},
        ErrorCase{"listed set without a screen",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_source_screen(t, "EMPTY", "01.BBS", "not numbered so");
                      write_source_screen(t, "EMPTY", "README.TXT", "art goes here");
                      write_destination(t, 1, listed_destination("LOGON", "C:\\SCREENS\\EMPTY"));
                  },
                  {"ERROR: The source directory C:\\SCREENS\\EMPTY holds no numbered",
                   "       screen (1.BBS, 1.ANS, 1.RIP, 2.BBS, ...) for 1.CFG to pick from."},
                  0},
        ErrorCase{"listed set whose directory is missing",
                  [](const HostTree &t) {
                      write_master(t, {"C:\\BBS", "1"});
                      write_destination(t, 1, listed_destination("LOGON", "C:\\SCREENS\\NONE"));
                  },
                  {"ERROR: The source directory C:\\SCREENS\\NONE could not be listed:",
                   "       The Directory Does Not Exist. Check line 2 in your 1.CFG file."},
                  0}),
    NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// NOREPEAT over many runs: never the screen in place while another is
// there, and from each screen every other one drawn next. Each run draws
// from a seed of the tests' own, so the outcome is the same every time.

TEST(rotavia_no_repeat, many_runs_never_repeat_the_screen_in_place_and_draw_every_other)
{
    HostTree t("rotavia-no-repeat");
    write_master(t, {"C:\\BBS", "1"});
    const std::vector<std::vector<std::string>> screens = {
        {"1.BBS", "1.ANS"}, {"2.ANS"}, {"3.BBS"}, {"4.BBS", "4.ANS", "4.RIP"}, {"5.ANS", "5.RIP"}};
    std::map<std::string, std::string> number_of;
    for (size_t i = 0; i < screens.size(); i++) {
        std::string held;
        for (const std::string &name : screens[i]) {
            write_pool_screen(t, name);
            held += (held.empty() ? "" : " ") + name;
        }
        number_of[held] = std::to_string(i + 1);
    }
    write_destination(t, 1, listed_destination("LOGON", "C:\\SCREENS\\POOL", "SET NOREPEAT LIST"));
    std::map<std::string, std::set<std::string>> next_of;
    std::string in_place;
    for (int run = 1; run <= 80; run++) {
        PlainResult r =
            run_plain_in_tree(t, kRotavia, {{"DOOR_TEST_PICK_SEED", std::to_string(run)}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::string held = held_by(t, "LOGON");
        ASSERT_TRUE(number_of.count(held)) << "run " << run << ": LOGON holds \"" << held << "\"";
        std::string now = number_of[held];
        ASSERT_NE(now, in_place) << "run " << run << " drew the screen in place again";
        if (!in_place.empty())
            next_of[in_place].insert(now);
        in_place = now;
    }
    for (const auto &[screen, number] : number_of) {
        std::set<std::string> others;
        for (const auto &[other, n] : number_of)
            if (n != number)
                others.insert(n);
        EXPECT_EQ(next_of[number], others) << "after screen " << number;
    }
}

} // namespace
