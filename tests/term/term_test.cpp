// Checks of the terminal harness itself, with /bin/sh as the child.

#include "term.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs `script` as /bin/sh -c on the terminal, with the caller's options.args placed after it, so
// the script finds them as $1, $2 and so on and "$@" holds just those.
TermResult sh(const std::string &script, TermOptions options = {})
{
    // The shell takes the word after the script as $0. Without this "sh" the caller's first
    // argument would fill that place and be missing from "$@".
    std::vector<std::string> args = {"-c", script, "sh"};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = args;
    return run_in_terminal("/bin/sh", options);
}

// Lays out the arguments as sh() does but runs on pipes, so a test can give one script and one set
// of options to both runners and expect the same results.
PlainResult sh_plain(const std::string &script, TermOptions options = {})
{
    std::vector<std::string> args = {"-c", script, "sh"};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = args;
    return run_plain("/bin/sh", options);
}

// Writes `bytes` to the terminal exactly as given.
TermResult show(const std::string &bytes, TermOptions options = {})
{
    // The bytes travel as an argument, not inside the script, so quotes, dollars and backslashes
    // in them mean nothing to the shell, and printf's %s copies them without reading escapes. An
    // argument ends at a NUL, so `bytes` must not hold one. Any args the caller had set are
    // replaced.
    options.args = {bytes};
    return sh("printf '%s' \"$1\"", options);
}

// Whether process `pid` is gone (or only a zombie waiting for its reaper).
bool process_gone(int pid)
{
    // Linux keeps this file for as long as the process has an entry, zombies included, so failing
    // to open it means that the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The state letter comes after the command name in parentheses, and that name may itself hold
    // spaces or parentheses, so the search runs from the end. In "12 (sh) Z 1" the last ')' is at
    // 6 and the state at 8.
    size_t paren = line.rfind(')');
    // A line too short to hold a state counts as gone: the process can vanish between the opening
    // and the reading, which leaves `line` empty.
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
           line[paren + 2] == 'X';
}

// Waits for process_gone() rather than asking once, since a killed process may take a moment to
// disappear after the runner has returned.
bool becomes_gone(int pid)
{
    // 500 tries 10 ms apart give about five seconds. That is far less than the 30 seconds the
    // background sleeps in these tests would last, so a process seen gone here did not just run to
    // its end.
    for (int i = 0; i < 500; ++i) {
        if (process_gone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Rows and the cursor.

TEST(term_screen, newlines_become_cr_lf_and_rows_and_cursor_follow)
{
    TermResult r = show("hello\nworld\n  ab");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    // The output is what came out of the terminal device, after "\n" had become CR LF, and not
    // what the child passed to write().
    EXPECT_EQ(r.output, "hello\r\nworld\r\n  ab");
    ASSERT_EQ(r.lines.size(), 25u) << dump_rows(r);
    EXPECT_EQ(r.visible_first_line(), 0);
    EXPECT_EQ(r.row(0), "hello");
    EXPECT_EQ(r.row(1), "world");
    EXPECT_EQ(r.row(2), "  ab");
    EXPECT_EQ(r.row(3), "");
    // A line past the end reads as empty instead of failing, so tests may ask for rows without
    // checking the size first.
    EXPECT_EQ(r.row(99), "");
    EXPECT_EQ(r.cursor_row, 2);
    // There is no newline after "  ab", so the cursor stays just behind its four characters.
    EXPECT_EQ(r.cursor_col, 4);
    for (const auto &line : r.lines)
        EXPECT_EQ(line.size(), 80u);
    // The cell after "hello" was never written. It still holds a space, because the empty string
    // is kept for the right half of a double-width glyph.
    EXPECT_EQ(r.lines[0][5].text, " ");
}

TEST(term_screen, wraps_at_the_last_column)
{
    const std::string x80(80, 'x');
    // The wrap is put off until a character follows the full row. 85 characters therefore end at
    // row 1, column 5, while exactly 80 leave the cursor on row 0 at column 79, the last one, with
    // nothing on row 1.
    struct Case {
        const char *name;
        std::string bytes;
        int cols;
        std::vector<std::string> rows;
        int cursor_row, cursor_col;
    } cases[] = {
        {"85 characters", std::string(85, 'x'), 80, {x80, "xxxxx"}, 1, 5},
        // A full row leaves the cursor waiting at the margin: the newline
        // after it must not make an empty row.
        {"full row then newline", x80 + "\ny", 80, {x80, "y"}, 1, 1},
        {"full row then text", x80 + "y", 80, {x80, "y"}, 1, 1},
        {"full row at the end", x80, 80, {x80, ""}, 0, 79},
        {"40 columns",
         std::string(50, 'z'),
         40,
         {std::string(40, 'z'), std::string(10, 'z')},
         1,
         10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TermOptions options;
        options.cols = c.cols;
        TermResult r = show(c.bytes, options);
        ASSERT_EQ(r.lines.size(), 25u);
        // The width of a line follows the options and is not fixed at 80; the 40-column case
        // depends on this.
        EXPECT_EQ(r.lines[0].size(), (size_t)c.cols);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(r.row((int)i), c.rows[i]) << dump_rows(r);
        EXPECT_EQ(r.cursor_row, c.cursor_row);
        EXPECT_EQ(r.cursor_col, c.cursor_col);
    }
}

TEST(term_screen, keeps_lines_that_scroll_off_the_top)
{
    // 30 lines, the first in magenta: 6 of them scroll off a 25-row screen
    // (the cursor ends on the empty row after line 30).
    TermResult r = sh("i=1; while [ $i -le 30 ]; do"
                      "  if [ $i -eq 1 ]; then printf '\\033[0;35m'; else printf '\\033[0m'; fi;"
                      "  echo \"line $i\"; i=$((i+1));"
                      " done");
    EXPECT_EQ(r.exit_code, 0);
    // 30 lines of text and the empty row opened by the last newline make 31. The screen holds 25,
    // which leaves 6 in the scrollback.
    ASSERT_EQ(r.lines.size(), 31u) << dump_rows(r);
    EXPECT_EQ(r.visible_first_line(), 6);
    EXPECT_EQ(r.row(0), "line 1");
    EXPECT_EQ(r.row(5), "line 6");
    EXPECT_EQ(r.row(29), "line 30");
    EXPECT_EQ(r.row(30), "");
    EXPECT_EQ(r.screen_row(0), "line 7");
    EXPECT_EQ(r.cursor_row, 24);
    EXPECT_EQ(r.cursor_col, 0);
    for (const auto &line : r.lines)
        EXPECT_EQ(line.size(), 80u);
    // The colour survives the trip into the scrollback.
    EXPECT_EQ(r.colour(0, 0), 5);
    // Column 5 is the digit, the last cell written in magenta. Column 6 was never written and
    // keeps the default colour.
    EXPECT_EQ(r.colour(0, 5), 5);
    EXPECT_EQ(r.colour(0, 6), -1);
    EXPECT_EQ(r.colour(1, 0), -1);

    std::vector<std::string> rows = screen_rows(r);
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0], "line 1");
    EXPECT_EQ(rows[29], "line 30");
}

// ---------------------------------------------------------------------------
// Colours.

TEST(term_colours, sgr_sequences_give_pc_colour_numbers)
{
    // SGR numbers count red as 1 and blue as 4, PC numbers the other way round, so 31 gives 4 and
    // 34 gives 1. Bold adds 8: in "0;1;33" the 3 is red and green, which is 6 on a PC, and bold
    // makes it 14. Bold without a colour stays -1, and the bright code 95 gives the same 13 as
    // bold magenta.
    struct Case {
        const char *sgr;
        int colour;
        bool blink;
    } cases[] = {
        {"\033[0;35m", 5, false},
        {"\033[0;1;34m", 9, false},
        {"\033[0;31m", 4, false},
        {"\033[0m", -1, false},
        {"", -1, false},
        {"\033[0;30m", 0, false},
        {"\033[0;34m", 1, false},
        {"\033[0;32m", 2, false},
        {"\033[0;36m", 3, false},
        {"\033[0;33m", 6, false},
        {"\033[0;37m", 7, false},
        {"\033[0;1;30m", 8, false},
        {"\033[0;1;32m", 10, false},
        {"\033[0;1;36m", 11, false},
        {"\033[0;1;31m", 12, false},
        {"\033[0;1;35m", 13, false},
        {"\033[0;1;33m", 14, false},
        {"\033[0;1;37m", 15, false},
        {"\033[0;5;31m", 4, true},
        {"\033[0;1;5;36m", 11, true},
        {"\033[0;35m\033[1m", 13, false},
        {"\033[0;1m", -1, false},
        {"\033[0;95m", 13, false},
        {"\033[0;38;5;200m", -2, false},
    };
    // One line per case: the sequence, then "X", reset, newline.
    std::string bytes;
    // The reset after each X keeps one case's colour, bold or blink from reaching the next, which
    // matters most for the case with no sequence at all.
    for (const auto &c : cases)
        bytes += std::string(c.sgr) + "X\033[0m\n";
    TermOptions options;
    // More rows than cases, so that no case scrolls off and its number is also its row on the
    // screen.
    options.rows = 40;
    TermResult r = show(bytes, options);
    ASSERT_EQ(r.exit_code, 0);
    int line = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("case on line " + std::to_string(line));
        EXPECT_EQ(r.row(line), "X");
        EXPECT_EQ(r.colour(line, 0), c.colour);
        EXPECT_EQ(r.blink(line, 0), c.blink);
        // The cell's own fields and the accessors must agree, since tests may read either.
        EXPECT_EQ(r.lines[(size_t)line][0].colour, c.colour);
        EXPECT_EQ(r.lines[(size_t)line][0].blink, c.blink);
        EXPECT_EQ(r.colour(line, 1), -1); // never written
        ++line;
    }
    // Both ways out of range, a negative line and a column past the width, give the default colour
    // instead of touching memory outside the lines.
    EXPECT_EQ(r.colour(-1, 0), -1);
    EXPECT_EQ(r.colour(0, 80), -1);
}

TEST(term_colours, colour_changes_within_one_row)
{
    TermResult r = show("\033[0;1;33mAB\033[0;32mC \033[0;1;34mD");
    ASSERT_EQ(r.row(0), "ABC D");
    // The space after C was written in green, so it has colour 2 although nothing shows. Column 5
    // was never written and gives -1.
    const int expected[] = {14, 14, 2, 2, 9, -1};
    for (int col = 0; col < 6; ++col)
        EXPECT_EQ(r.colour(0, col), expected[col]) << "column " << col;
}

// ---------------------------------------------------------------------------
// Reading the rows back.

TEST(term_rows, used_rows_end_at_the_last_line_with_text_and_rows_are_found_by_their_text)
{
    // Rows 0 to 4 are "a", the coloured text, an empty row, a row of two spaces and "d"; more
    // empty rows follow. The row of spaces must read as empty, and only the blank rows after "d"
    // may be dropped.
    TermResult r = show("a\n\033[0;1;31mb\u2550c\033[0m\n\n  \nd\n\n");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(used_rows(r), (std::vector<std::string>{"a", "b\u2550c", "", "", "d"}));
    EXPECT_EQ(find_row(r, "d"), 4);
    EXPECT_EQ(find_row(r, "b\u2550c"), 1);
    EXPECT_EQ(find_row(r, "b"), -1);
    EXPECT_EQ(find_row(r, ""), 2);
    EXPECT_EQ(cell_colours(r, 1, 0, 4), (std::vector<int>{12, 12, 12, -1}));
    // The range runs over the right edge: column 79 is an unwritten cell and column 80 lies
    // outside the line, and both give -1.
    EXPECT_EQ(cell_colours(r, 1, 79, 2), (std::vector<int>{-1, -1}));
    EXPECT_EQ(glyph_count("b\u2550c"), 3);
    const std::string dumped = "|a\n|b\u2550c\n|\n|\n|d\n|\n";
    EXPECT_EQ(dump_rows(r).substr(0, dumped.size()), dumped);

    // A run that writes nothing still has a full screen of lines, yet none of them counts as used.
    TermResult blank = show("");
    EXPECT_TRUE(used_rows(blank).empty());
}

// ---------------------------------------------------------------------------
// Text.

TEST(term_text, utf8_glyphs_take_one_cell_each)
{
    TermResult r = show("\u2554\u2550\u2557 \u2588\u00e9\n\u6f22a");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.row(0), "\u2554\u2550\u2557 \u2588\u00e9");
    EXPECT_EQ(r.lines[0][0].text, "\u2554");
    EXPECT_EQ(r.lines[0][4].text, "\u2588");
    EXPECT_EQ(r.lines[0][5].text, "\u00e9");
    EXPECT_EQ(r.lines[0][6].text, " ");
    // A double-width glyph: its right half is an empty-text cell.
    EXPECT_EQ(r.row(1), "\u6f22a");
    EXPECT_EQ(r.lines[1][0].text, "\u6f22");
    EXPECT_EQ(r.lines[1][1].text, "");
    EXPECT_EQ(r.lines[1][2].text, "a");
    // The wide glyph takes columns 0 and 1 and the "a" column 2, so the cursor stands at 3 after
    // only two glyphs.
    EXPECT_EQ(r.cursor_col, 3);
}

TEST(term_text, stderr_and_stdout_both_reach_the_screen)
{
    // Both streams lead to the same terminal, so the rows come in the order of the writes. With
    // separate pipes that order would be lost.
    TermResult r = sh("echo out; echo err >&2; echo out2");
    EXPECT_EQ(r.row(0), "out");
    EXPECT_EQ(r.row(1), "err");
    EXPECT_EQ(r.row(2), "out2");
}

// ---------------------------------------------------------------------------
// The run itself: exit, timeout, output, environment.

TEST(term_run, exit_codes_in_both_runners)
{
    // $$ is the shell's own process id, so the last two scripts kill the child itself. A death by
    // signal gives -1 just as a timeout does, and only timed_out tells them apart.
    struct Case {
        const char *script;
        int exit_code;
    } cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -1}, {"kill -TERM $$", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        TermResult t = sh(c.script);
        EXPECT_EQ(t.exit_code, c.exit_code);
        EXPECT_FALSE(t.timed_out);
        PlainResult p = sh_plain(c.script);
        EXPECT_EQ(p.exit_code, c.exit_code);
        EXPECT_FALSE(p.timed_out);
    }
}

TEST(term_run, timeout_kills_the_whole_process_group)
{
    TermOptions options;
    // Killing the shell alone would leave the sleep running. Its id is printed first so that the
    // test can look for it afterwards.
    options.timeout_ms = 1000;
    // The child prints the id of a background process of its own, then waits.
    const std::string script = "sleep 30 & echo $!; wait";

    TermResult t = sh(script, options);
    EXPECT_TRUE(t.timed_out);
    EXPECT_EQ(t.exit_code, -1);
    int pid = std::atoi(t.row(0).c_str());
    // atoi gives 0 when the row holds no number. There is no /proc/0, so without this check a
    // missing id would pass as a process that is gone.
    ASSERT_GT(pid, 0) << dump_rows(t);
    EXPECT_TRUE(becomes_gone(pid)) << "background process " << pid << " survived";

    PlainResult p = sh_plain(script, options);
    EXPECT_TRUE(p.timed_out);
    EXPECT_EQ(p.exit_code, -1);
    pid = std::atoi(p.out.c_str());
    ASSERT_GT(pid, 0) << p.out;
    EXPECT_TRUE(becomes_gone(pid)) << "background process " << pid << " survived";
}

TEST(term_run, child_outliving_its_output_is_still_waited_for_and_timed)
{
    // Closes every output first, then exits later: the exit code still counts.
    TermResult t = sh("exec >&- 2>&- <&-; sleep 0.2; exit 4");
    EXPECT_EQ(t.exit_code, 4);
    EXPECT_FALSE(t.timed_out);
    // Both pipes reach their end at once here, and the runner must not take that for the child's
    // exit.
    PlainResult p = sh_plain("exec >&- 2>&- <&-; sleep 0.2; exit 4");
    EXPECT_EQ(p.exit_code, 4);

    TermOptions options;
    // With its outputs closed the child sends nothing more, so the time limit has to hold while
    // the runner only waits for the exit.
    options.timeout_ms = 300;
    t = sh("exec >&- 2>&- <&-; sleep 30", options);
    EXPECT_TRUE(t.timed_out);
    EXPECT_EQ(t.exit_code, -1);
}

TEST(term_run, process_left_holding_the_output_does_not_hold_up_the_run)
{
    TermOptions options;
    // The sleep keeps the output open for 30 seconds. A runner that waited for the end of the
    // output would reach this limit and report a timeout instead of exit code 5.
    options.timeout_ms = 10000;
    TermResult t = sh("sleep 30 & echo $!; exit 5", options);
    EXPECT_EQ(t.exit_code, 5);
    EXPECT_FALSE(t.timed_out);
    int pid = std::atoi(t.row(0).c_str());
    ASSERT_GT(pid, 0) << dump_rows(t);
    // The process left behind must also be gone after a normal exit, not only after a timeout.
    EXPECT_TRUE(becomes_gone(pid));

    PlainResult p = sh_plain("sleep 30 & echo $!; exit 5", options);
    EXPECT_EQ(p.exit_code, 5);
    EXPECT_FALSE(p.timed_out);
    pid = std::atoi(p.out.c_str());
    ASSERT_GT(pid, 0) << p.out;
    EXPECT_TRUE(becomes_gone(pid));
}

TEST(term_run, output_larger_than_the_terminal_buffers)
{
    // 200000 characters fill 2500 full rows.
    TermResult t = sh("head -c 200000 /dev/zero | tr '\\0' x; echo; echo end");
    EXPECT_EQ(t.exit_code, 0);
    // The x's hold no newline. The first echo adds CR LF, 2 bytes, and "end" with its CR LF adds
    // 5.
    EXPECT_EQ(t.output.size(), 200000u + 2 + 5);
    // The newline right after the last full row makes no empty row; the
    // cursor ends on the row after "end".
    ASSERT_EQ(t.lines.size(), 2502u) << "rows: " << t.lines.size();
    EXPECT_EQ(t.visible_first_line(), 2502 - 25);
    EXPECT_EQ(t.row(0), std::string(80, 'x'));
    EXPECT_EQ(t.row(2499), std::string(80, 'x'));
    EXPECT_EQ(t.row(2500), "end");
    EXPECT_EQ(t.row(2501), "");

    // Both pipes full at once must not stall.
    PlainResult p = sh_plain("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero; echo x >&2");
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(p.out.size(), 300000u);
    // "x" and its newline add 2 bytes: on a pipe no CR is put in.
    EXPECT_EQ(p.err.size(), 300002u);
}

TEST(term_run, child_gets_our_environment_less_colour_locale_and_drive_variables)
{
    // These change the test process itself, as the child's environment is built from it. TERM and
    // LANG get values other than the ones the child should see, so passing them through unchanged
    // would fail.
    setenv("NO_COLOR", "1", 1);
    setenv("CLICOLOR_FORCE", "1", 1);
    setenv("DOS_DRIVE_C", "/somewhere", 1);
    setenv("DOS_DRIVE_D", "/elsewhere", 1);
    setenv("LC_ALL", "C", 1);
    setenv("TERM", "dumb", 1);
    setenv("LANG", "POSIX", 1);
    setenv("TERM_TEST_KEEP", "kept", 1);
    setenv("TERM_TEST_DROP", "dropped", 1);

    // ${NAME-unset} gives "unset" only when the variable does not exist. One that is set but empty
    // would print nothing, so removing a variable and emptying it can be told apart.
    const std::string script =
        "printf '%s|' \"${TERM-unset}\" \"${LANG-unset}\" \"${LC_ALL-unset}\" "
        "\"${NO_COLOR-unset}\" "
        "\"${CLICOLOR_FORCE-unset}\" \"${DOS_DRIVE_C-unset}\" \"${DOS_DRIVE_D-unset}\" "
        "\"${TERM_TEST_KEEP-unset}\" \"${TERM_TEST_DROP-unset}\" \"${TERM_TEST_ADDED-unset}\"";
    // The second case shows the order of the steps. TERM is unset after the harness has given it a
    // value, so it ends up missing; TERM_TEST_ADDED is in both lists and ends up as "yes", because
    // env is applied last; DOS_DRIVE_C comes back although the inherited one was dropped.
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> unset_env;
        std::string expected;
    } cases[] = {
        {{}, {}, "xterm-256color|C.UTF-8|unset|unset|unset|unset|unset|kept|dropped|unset|"},
        {{{"TERM_TEST_ADDED", "yes"}, {"DOS_DRIVE_C", "/x y"}, {"TERM_TEST_KEEP", "new"}},
         {"TERM", "TERM_TEST_DROP", "TERM_TEST_ADDED"},
         "unset|C.UTF-8|unset|unset|unset|/x y|unset|new|unset|yes|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        TermOptions options;
        options.env = c.env;
        options.unset_env = c.unset_env;
        // The longer expected line has 72 characters and fits row 0. A script that printed more
        // than 80 would wrap and need more rows read.
        EXPECT_EQ(sh(script, options).row(0), c.expected);
        EXPECT_EQ(sh_plain(script, options).out, c.expected);
    }

    // Later tests in this process would otherwise start their children with these variables
    // around.
    for (const char *name : {"NO_COLOR", "CLICOLOR_FORCE", "DOS_DRIVE_C", "DOS_DRIVE_D", "LC_ALL",
                             "TERM_TEST_KEEP", "TERM_TEST_DROP"})
        unsetenv(name);
}

TEST(term_run, child_gets_its_arguments_directory_and_terminal_size)
{
    // stty size asks the terminal on its stdin and prints the rows first, then the columns.
    const std::string script =
        "pwd; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo tty; stty size; printf '%s|' \"$@\"";
    TermOptions options;
    options.cwd = "/";
    // The empty argument must arrive as one of its own. It shows as the two bars side by side in
    // "a b||c|".
    options.args = {"a b", "", "c"};
    TermResult r = sh(script, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.row(0), "/");
    EXPECT_EQ(r.row(1), "tty");
    EXPECT_EQ(r.row(2), "25 80");
    EXPECT_EQ(r.row(3), "a b||c|");

    options.rows = 30;
    options.cols = 100;
    r = sh(script, options);
    EXPECT_EQ(r.row(2), "30 100");
    ASSERT_EQ(r.lines.size(), 30u);
    EXPECT_EQ(r.lines[0].size(), 100u);
}

TEST(term_run, plain_runner_has_pipes_and_no_input)
{
    TermOptions options;
    options.cwd = "/";
    options.args = {"a b"};
    // cat would wait for ever on an input that stays open. With /dev/null it ends at once, adds
    // nothing to the output and lets pwd run.
    PlainResult p = sh_plain(
        "[ -t 1 ] || echo notty; [ -t 2 ] || echo notty >&2; cat; pwd; printf '%s|' \"$@\"",
        options);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_FALSE(p.timed_out);
    EXPECT_EQ(p.out, "notty\n/\na b|");
    EXPECT_EQ(p.err, "notty\n");
}

TEST(term_run, programs_are_found_on_the_path_or_reported_missing)
{
    TermOptions options;
    options.args = {"-c", "echo found"};
    // A name without a slash is looked up on the PATH, unlike the full paths used elsewhere.
    TermResult found = run_in_terminal("sh", options);
    EXPECT_EQ(found.exit_code, 0);
    EXPECT_EQ(found.row(0), "found");

    TermResult missing = run_in_terminal("/nonexistent/program", {});
    // 127 is also what a shell gives for a command it cannot find. The message tells the two
    // apart, and it arrives where the child's own stderr would: on the screen here, in err for
    // run_plain.
    EXPECT_EQ(missing.exit_code, 127);
    EXPECT_NE(missing.row(0).find("cannot execute"), std::string::npos) << dump_rows(missing);
    PlainResult missing_plain = run_plain("/nonexistent/program", {});
    EXPECT_EQ(missing_plain.exit_code, 127);
    EXPECT_NE(missing_plain.err.find("cannot execute"), std::string::npos);

    // A directory that cannot be entered ends the run with the same code, before /bin/sh gets to
    // start.
    TermOptions bad_dir;
    bad_dir.cwd = "/nonexistent/directory";
    PlainResult no_dir = run_plain("/bin/sh", bad_dir);
    EXPECT_EQ(no_dir.exit_code, 127);
    EXPECT_NE(no_dir.err.find("cannot change to directory"), std::string::npos);
}
