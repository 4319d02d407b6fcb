// The canvas on its own, fed by the parser through play(): where the
// cursor goes, which attribute each cell takes, what a clear and a pause
// hand back to the caller, and the macros' sample values.

#include "canvas.h"
#include "parser.h"
#include "play.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The canvas a screen leaves, each clear applied as it comes and each
// pause's prompt left in the row, as when nothing waits.
Canvas lay_out(const std::string &bytes, const Samples &samples = Samples(), Wrap wrap = Wrap::dos)
{
    return lay_out_screen(bytes, bytes.size(), samples, wrap);
}

// Row r of a canvas as its bytes, trailing blanks removed.
std::string row_of(const Canvas &c, int r)
{
    if (r >= (int)c.rows.size())
        return "";
    std::string text;
    for (const Cell &cell : c.rows[(size_t)r])
        text += (char)cell.glyph;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> rows_of(const Canvas &c)
{
    std::vector<std::string> rows;
    for (int r = 0; r < canvas_extent(c); r++)
        rows.push_back(row_of(c, r));
    return rows;
}

TEST(showscreen_canvas, sgr_and_colour_codes_give_each_cell_its_attribute)
{
    struct Case {
        const char *what;
        std::string bytes;
        unsigned char attr;
    };
    const Case cases[] = {
        {"the start", "x", 0x07},
        {"an @X code as it is", "@X9Cx", 0x9C},
        {"bold yellow on blue", "\x1b[1;33;44mx", 0x1E},
        {"bright foreground and background codes", "\x1b[92;104mx", 0x1A},
        {"blink, then reverse", "\x1b[5;31;42m\x1b[7mx", 0xC2},
        {"concealed takes the background", "\x1b[36;45;8mx", 0x55},
        {"reset in the same sequence", "\x1b[1;31;0;32mx", 0x02},
        {"defaults 39 and 49", "\x1b[31;41m\x1b[39;49mx", 0x07},
        {"an extended colour is passed over with its values", "\x1b[38;5;1;34mx", 0x01},
        {"an @X code resets what SGR set", "\x1b[5;7m@X02x", 0x02},
        {"22 and 25 take bold and blink away", "\x1b[1;5;33m\x1b[22;25mx", 0x06},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas = lay_out(c.bytes);
        ASSERT_EQ(rows_of(canvas), std::vector<std::string>{"x"});
        EXPECT_EQ(canvas.rows[0][0].attr, c.attr);
    }
}

TEST(showscreen_canvas, cursor_moves_stay_on_the_canvas_and_below_what_is_shown)
{
    Canvas c = lay_out("\x1b[5;70H\x1b[20Cx\x1b[99Dy\x1b[9999;9999Hz", Samples(), Wrap::vt);
    EXPECT_EQ(row_of(c, 4), "y" + std::string(78, ' ') + "x");
    EXPECT_EQ(c.row, kMaxRows - 1);
    EXPECT_EQ(c.col, kColumns);

    // Rows written out are not drawn again: moves up stop at the first
    // row still open.
    Canvas open = lay_out("one\r\ntwo\r\nthree");
    open.shown = 2;
    const std::string moves = "\x1b[9A<\x1b[1;1H>\x1b[s\x1b[u!";
    ScreenParser parser(moves, moves.size());
    Event e;
    while (parser.next(e))
        apply_event(open, e);
    EXPECT_EQ(open.row, 2);
    EXPECT_EQ(row_of(open, 2), ">!ree<");
}

TEST(showscreen_canvas, a_glyph_in_column_80_wraps_at_once_or_at_the_next_glyph)
{
    struct Case {
        const char *what;
        std::string bytes;
        Wrap wrap;
        std::vector<std::string> rows;
        int row, col; // the cursor afterwards
    };
    const std::string full(80, 'x');
    const Case cases[] = {
        {"dos: CR LF after a full row leaves an empty row",
         full + "\r\nnext",
         Wrap::dos,
         {full, "", "next"},
         2,
         4},
        {"vt: CR LF after a full row goes to the next",
         full + "\r\nnext",
         Wrap::vt,
         {full, "next"},
         1,
         4},
        {"dos: a move after column 80 acts from the next row",
         "top\r\n" + full + "\x1b[AUP",
         Wrap::dos,
         {"top", "UP" + full.substr(2)},
         1,
         2},
        {"vt: a move after column 80 acts from column 80",
         "top\r\n" + full + "\x1b[AUP",
         Wrap::vt,
         {"top" + std::string(76, ' ') + "U", "P" + full.substr(1)},
         1,
         1},
        {"dos: a full row alone", full, Wrap::dos, {full}, 1, 0},
        {"vt: a full row alone", full, Wrap::vt, {full}, 0, 80},
        {"both: the 81st glyph starts a new row", full + "yy", Wrap::dos, {full, "yy"}, 1, 2},
        {"both: the 81st glyph starts a new row", full + "yy", Wrap::vt, {full, "yy"}, 1, 2},
        {"vt: a clear keeps the wrap", "@CLS@" + full + "\r\n", Wrap::vt, {full}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas = lay_out(c.bytes, Samples(), c.wrap);
        EXPECT_EQ(rows_of(canvas), c.rows);
        EXPECT_EQ(canvas.row, c.row);
        EXPECT_EQ(canvas.col, c.col);
    }
}

// DOS writes a TAB as blanks in the current colour up to the next multiple
// of eight columns, as glyphs: in DOSBox a run of TABs past column 80 goes
// on in the next row (ten TABs from column 1 fill the row, the glyph after
// them stands in column 1 below), and a TAB over text blanks it. A VT100
// moves the cursor instead and stops in column 80.
TEST(showscreen_canvas, tabs_are_blanks_that_run_on_past_column_80)
{
    struct Case {
        const char *what;
        std::string bytes;
        Wrap wrap;
        std::vector<std::string> rows;
    };
    const std::string tens(10, '\t');
    const Case cases[] = {
        {"dos: ten TABs fill the row", tens + "z", Wrap::dos, {"", "z"}},
        {"dos: from column 4, the tenth TAB ends the row",
         "abc" + tens + "z",
         Wrap::dos,
         {"abc", "z"}},
        {"dos: eleven TABs go on in the next row",
         "abc" + tens + "\tz",
         Wrap::dos,
         {"abc", "        z"}},
        {"dos: a TAB in column 79 ends the row",
         std::string(78, 'x') + "\ty",
         Wrap::dos,
         {std::string(78, 'x'), "y"}},
        {"dos: a TAB blanks the text under it", "abcdefghij\r\tX", Wrap::dos, {"        Xj"}},
        {"vt: TABs stop in column 80",
         std::string(78, 'x') + "\t\ty",
         Wrap::vt,
         {std::string(78, 'x') + " y"}},
        {"vt: a TAB moves over the text", "abcdefghij\r\tX", Wrap::vt, {"abcdefghXj"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows_of(lay_out(c.bytes, Samples(), c.wrap)), c.rows);
    }
    Canvas coloured = lay_out("@X1Fab\tc");
    for (int col = 2; col < 8; col++)
        EXPECT_EQ(coloured.rows[0][(size_t)col].attr, 0x1F) << col;
}

// A picture is as tall as the rows the art draws on: blank rows at the end
// and the row the cursor ends on add nothing, a row blanked in a colour
// counts.
TEST(showscreen_canvas, the_drawn_rows_end_at_the_last_row_that_shows_anything)
{
    struct Case {
        const char *what;
        std::string bytes;
        int rows;
        bool ice;
    };
    const Case cases[] = {
        {"nothing at all", "", 1, false},
        {"one row and the cursor's row below it", "top\r\n", 1, false},
        {"blank rows at the end", "top\r\n\r\n\r\n   \r\n\r\n", 1, false},
        {"a blank row between two drawn", "top\r\n\r\nlow\r\n\r\n", 3, false},
        {"blanks of glyph 0 and 255 are blank too", "top\r\n\x00\xff\r\n", 1, false},
        {"a row blanked in blue shows", "top\r\n\x1b[44m\x1b[K\x1b[0m\r\n\r\n", 2, false},
        {"a blinking black background is black", "top\r\n@X80 \r\n", 1, false},
        {"with iCE colours it is dark grey", "top\r\n@X80 \r\n", 2, true},
        {"a full last row ends with the cursor below it", std::string(160, '='), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drawn_rows(lay_out(c.bytes), c.ice), c.rows);
    }
}

TEST(showscreen_canvas, erasing_blanks_in_the_current_background)
{
    Canvas c = lay_out("0123456789\r\nabcdefghij\r\nKLMNOPQRST"
                       "\x1b[2;4H\x1b[1K\x1b[1;6H\x1b[44m\x1b[K\x1b[0m\x1b[3;3H\x1b[0J");
    EXPECT_EQ(rows_of(c), (std::vector<std::string>{"01234", "    efghij", "KL"}));
    EXPECT_EQ(c.rows[0][5].attr, 0x17);
    EXPECT_EQ(c.rows[0][79].attr, 0x17);
    EXPECT_EQ(c.rows[0][4].attr, 0x07);
}

TEST(showscreen_canvas, play_stops_at_each_clear_and_pause_and_goes_on_after_it)
{
    const std::string bytes = "a@CLS@b@PAUSE@c\x1b[2Jd";
    ScreenParser parser(bytes, bytes.size());
    Canvas c;
    Samples samples;
    std::vector<Stop> stops;
    std::vector<std::string> seen;
    for (;;) {
        Stop stop = play(parser, c, samples);
        stops.push_back(stop);
        seen.push_back(row_of(c, 0));
        if (stop == Stop::end)
            break;
        if (stop == Stop::clear)
            clear_canvas(c);
    }
    EXPECT_EQ(stops, (std::vector<Stop>{Stop::clear, Stop::pause, Stop::clear, Stop::end}));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "bc", "d"}));
}

TEST(showscreen_canvas, a_clear_keeps_the_pen_and_starts_at_the_top_left)
{
    Canvas c = lay_out("@X1Fone\r\ntwo@CLS@x");
    EXPECT_EQ(rows_of(c), std::vector<std::string>{"x"});
    EXPECT_EQ(c.rows[0][0].attr, 0x1F);
}

TEST(showscreen_canvas, macros_take_their_sample_values_in_code_page_437)
{
    Samples samples;
    samples.name = "MARY ANN SMITH";
    samples.city = "K\xc3\x96LN \xe2\x82\xac \xff";
    samples.date = "02/29/24";
    Canvas c = lay_out("@FIRST@|@LAST@|@CITY@|@DATE@|@ALIAS@", samples);
    EXPECT_EQ(row_of(c, 0), "MARY|ANN SMITH|K\x99LN ? \xff|02/29/24|JOHNNY");

    Samples one_word;
    one_word.name = "CHER";
    EXPECT_EQ(row_of(lay_out("[@FIRST@][@LAST@]", one_word), 0), "[CHER][]");
}

} // namespace
