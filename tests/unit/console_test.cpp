// The colour console as the operator sees it, through a terminal emulator.

#include "term.h"

#include <gtest/gtest.h>

// A run that shows an error message ends with exit status 1, any other 0.
static TermResult drive(const std::vector<std::string> &ops,
                        std::vector<std::pair<std::string, std::string>> env = {}, int cols = 80)
{
    TermOptions o;
    o.args = ops;
    o.env = env;
    o.cols = cols;
    TermResult r = run_in_terminal(CONSOLE_DRIVER, o);
    bool error_shown = false;
    for (const std::string &op : ops)
        error_shown = error_shown || op.rfind("E:", 0) == 0;
    EXPECT_EQ(r.exit_code, error_shown ? 1 : 0);
    return r;
}

TEST(console, item_that_does_not_fit_starts_on_the_next_row)
{
    std::string col74(74, '.');
    TermResult r = drive({"t:" + col74, "t:ABCDEFGH", "e", // 6 left, 8 needed
                          "t:" + col74, "t:ABCDEF", "e",   // fits exactly
                          "t:" + std::string(85, 'z')});   // runs on at col 1
    EXPECT_EQ(r.row(0), col74);
    EXPECT_EQ(r.row(1), "ABCDEFGH");
    EXPECT_EQ(r.row(2), col74 + "ABCDEF");
    EXPECT_EQ(r.row(3), "");
    EXPECT_EQ(r.row(4), std::string(80, 'z'));
    EXPECT_EQ(r.row(5), "zzzzz");
}

TEST(console, eighty_columns_kept_on_a_wider_terminal)
{
    TermResult r = drive({"t:" + std::string(85, 'w')}, {}, 120);
    EXPECT_EQ(r.row(0), std::string(80, 'w'));
    EXPECT_EQ(r.row(1), "wwwww");
}

TEST(console, full_row_then_line_end_leaves_an_empty_row)
{
    TermResult r = drive({"l:" + std::string(80, 'f'), "l:next"});
    EXPECT_EQ(r.row(0), std::string(80, 'f'));
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.row(2), "next");
}

TEST(console, printed_numbers_have_a_sign_place_and_a_trailing_space)
{
    TermResult r = drive({"t:[", "n:42", "t:|", "n:-42", "t:|", "n:0", "t:]"});
    EXPECT_EQ(r.row(0), "[ 42 |-42 | 0 ]");
}

TEST(console, progress_rewrite_keeps_the_old_tail)
{
    TermResult r = drive({"t:Examining 10000 of 10000", "m:1", "t:Examining 9"});
    EXPECT_EQ(r.row(0), "Examining 90000 of 10000");
    EXPECT_EQ(r.cursor_col, 11);
}

TEST(console, colours_use_the_pc_palette)
{
    std::vector<std::string> ops;
    for (int c = 1; c <= 15; c++)
        ops.insert(ops.end(), {"c:" + std::to_string(c), "t:#"});
    TermResult r = drive(ops);
    for (int c = 1; c <= 15; c++)
        EXPECT_EQ(r.colour(0, c - 1), c) << "colour " << c;
}

TEST(console, bright_does_not_leak_into_the_next_colour)
{
    TermResult r = drive({"c:15", "t:A", "c:7", "t:B", "c:9", "t:C", "c:1", "t:D"});
    EXPECT_EQ(r.colour(0, 0), 15);
    EXPECT_EQ(r.colour(0, 1), 7);
    EXPECT_EQ(r.colour(0, 2), 9);
    EXPECT_EQ(r.colour(0, 3), 1);
}

TEST(console, error_pattern_then_exit_sequence)
{
    TermResult r = drive({"c:15", "l:before", "E:ERROR: Something failed.|       Second line."});
    EXPECT_EQ(r.row(0), "before");
    EXPECT_EQ(r.row(1), "ERROR: Something failed.");
    EXPECT_EQ(r.row(2), "       Second line.");
    EXPECT_EQ(r.row(3), "");
    EXPECT_EQ(r.row(4), "Exiting...");
    EXPECT_EQ(r.colour(1, 0), 12);
    EXPECT_EQ(r.colour(2, 7), 12);
    EXPECT_EQ(r.colour(4, 0), 9);
}

TEST(console, rotavia_exit_has_four_points_after_the_colour_change)
{
    TermResult r = drive({"rotavia", "c:5", "l:x", "x"});
    EXPECT_EQ(r.row(0), "x");
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.row(2), "Exiting....");
    EXPECT_EQ(r.colour(2, 0), 9);
}

TEST(console, pc_glyphs_shown_in_utf8)
{
    TermResult r = drive({"t:\\x01\\x1b\\x80\\xb0\\xcd\\x10\\x7f\\x15\\x00|"});
    EXPECT_EQ(r.row(0), "☺←Ç░═►⌂§ |");
    EXPECT_EQ(r.output.find("\x1b\x1b"), std::string::npos);
}

TEST(console, no_control_byte_reaches_a_non_utf8_terminal_raw)
{
    TermResult r = drive({"t:A\\x1b[31mB\\x01\\x9bC"}, {{"LANG", "C"}});
    // Our own colour sequences aside, the only ESC in the output is none.
    EXPECT_EQ(r.output.find("\x1b[31m"), std::string::npos);
    EXPECT_EQ(r.output.find('\x01'), std::string::npos);
    EXPECT_EQ(r.output.find('\x9b'), std::string::npos);
    EXPECT_EQ(r.row(0), "A?[31mB??C");
}

TEST(console, codes_acted_on)
{
    // Tab to column 9; backspace blanks; bell is heard, not seen; CR and LF
    // end the line; 29 moves left without blanking.
    TermResult r = drive({"t:ab\\x09c", "e", "t:xyz\\x08\\x08Q", "e", "t:one\\x0dtwo\\x0athree",
                          "e", "t:abc\\x1d\\x1dZ\\x07"});
    EXPECT_EQ(r.row(0), "ab      c");
    EXPECT_EQ(r.row(1), "xQ");
    EXPECT_EQ(r.row(2), "one");
    EXPECT_EQ(r.row(3), "two");
    EXPECT_EQ(r.row(4), "three");
    EXPECT_EQ(r.row(5), "aZc");
}

TEST(console, clear_screen_and_cursor_moves)
{
    TermResult r =
        drive({"l:gone", "l:gone too", "t:\\x0cTOP", "t:\\x1f\\x1fX", "t:\\x1e", "t:\\x1cY"});
    EXPECT_EQ(r.screen_row(0), "TOP");
    EXPECT_EQ(r.screen_row(1), "     Y") << "up one row, then one right";
    EXPECT_EQ(r.screen_row(2), "   X");
    EXPECT_EQ(r.screen_row(3), "");
}

TEST(console, no_escape_sequences_with_no_color)
{
    TermResult r = drive({"c:12", "t:red", "t:\\x0c\\x1e", "e", "x"}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.colour(0, 0), -1);
}

TEST(console, colour_forced_into_a_pipe)
{
    TermOptions o;
    o.args = {"c:5", "t:x", "x"};
    o.env = {{"CLICOLOR_FORCE", "1"}};
    PlainResult forced = run_plain(CONSOLE_DRIVER, o);
    EXPECT_NE(forced.out.find("\x1b[0;35m"), std::string::npos);
    o.env = {{"CLICOLOR_FORCE", "0"}};
    PlainResult plain = run_plain(CONSOLE_DRIVER, o);
    EXPECT_EQ(plain.out, "x\nExiting...\n") << "the empty line only ends the row of x";
}

TEST(console, device_line_end_taken_back_by_a_move_on_the_row)
{
    // A glyph through the console device with CR LF after it, then the
    // console moves one column right on its own row, as the rotator does.
    TermResult r = drive({"rotavia", "t:ab", "d:\\x1e\\x0d\\x0a", "m:4", "t:cd", "e",
                          "d:\\x1b[0;1;37m\\x0d\\x0a", "t:next"});
    EXPECT_EQ(r.row(0), "ab▲cd");
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.row(2), "next");
}
