// The canvas: the caller's screen as the events of a file leave it.

#include "canvas.h"

#include "text.h"

#include <algorithm>

static void act_on_csi(Canvas &c, const Event &event);
static void set_sgr(const std::vector<int> &params, Pen &pen);
static void put_glyph(Canvas &c, unsigned char b);
static void erase_cells(Canvas &c, int row, int from, int to);
static void put_tab(Canvas &c);

void apply_event(Canvas &c, const Event &event)
{
    switch (event.kind) {
    case EventKind::glyph:
        put_glyph(c, event.byte);
        break;
    case EventKind::carriage_return:
        c.col = 0;
        break;
    case EventKind::line_feed:
        c.row = std::min(c.row + 1, kMaxRows - 1);
        c.col = std::min(c.col, kColumns - 1);
        break;
    case EventKind::backspace:
        c.col = std::max(std::min(c.col, kColumns - 1) - 1, 0);
        break;
    case EventKind::tab:
        put_tab(c);
        break;
    case EventKind::colour_code:
        c.pen = Pen();
        c.pen.bg = (event.byte >> 4) & 7;
        c.pen.blink = (event.byte & 0x80) != 0;
        c.pen.fg = event.byte & 7;
        c.pen.bold = (event.byte & 8) != 0;
        break;
    case EventKind::csi:
        act_on_csi(c, event);
        break;
    default:
        // The bell rings at the caller's end, an ignored sequence shows
        // nothing; clears, pauses and macros are the caller's.
        break;
    }
}

void put_text(Canvas &c, const std::string &text)
{
    for (unsigned char b : text)
        put_glyph(c, b);
}

void clear_canvas(Canvas &c)
{
    Canvas empty;
    empty.pen = c.pen;
    empty.wrap = c.wrap;
    c = empty;
}

int canvas_extent(const Canvas &c)
{
    return std::max((int)c.rows.size(), c.row + (c.col > 0 ? 1 : 0));
}

int drawn_rows(const Canvas &c, bool ice)
{
    for (int r = (int)c.rows.size(); r > 0; r--)
        for (const Cell &cell : c.rows[(size_t)r - 1])
            if (!cell_is_blank(cell, ice))
                return r;
    return 1;
}

unsigned char attr_of(const Pen &pen)
{
    int fg = pen.fg, bg = pen.bg;
    if (pen.reverse)
        std::swap(fg, bg);
    if (pen.conceal)
        fg = bg;
    return (unsigned char)((pen.blink ? 0x80 : 0) | (bg << 4) | fg | (pen.bold ? 8 : 0));
}

// A control sequence ESC [ params final: SGR colours (m), cursor up, down,
// forward and back (A B C D), position (H f), save and restore (s u),
// erase in display and in line (J K). Others are passed over.
static void act_on_csi(Canvas &c, const Event &event)
{
    const std::vector<int> &params = event.params;
    // Parameter k, or `otherwise` when left out (and for moves, when 0).
    auto param = [&](size_t k, int otherwise) {
        return k < params.size() && params[k] > 0 ? params[k] : otherwise;
    };
    int col = std::min(c.col, kColumns - 1);
    switch (event.final) {
    case 'm':
        set_sgr(params, c.pen);
        break;
    case 'A':
        c.row = std::max(c.row - param(0, 1), c.shown);
        c.col = col;
        break;
    case 'B':
        c.row = std::min(c.row + param(0, 1), kMaxRows - 1);
        c.col = col;
        break;
    case 'C':
        c.col = std::min(col + param(0, 1), kColumns - 1);
        break;
    case 'D':
        c.col = std::max(col - param(0, 1), 0);
        break;
    case 'H':
    case 'f':
        c.row = std::max(std::min(param(0, 1) - 1, kMaxRows - 1), c.shown);
        c.col = std::min(param(1, 1) - 1, kColumns - 1);
        break;
    case 's':
        c.saved_row = c.row;
        c.saved_col = c.col;
        break;
    case 'u':
        c.row = std::max(c.saved_row, c.shown);
        c.col = c.saved_col;
        break;
    case 'J':
        // 2 J is a clear, which the parser hands out as one.
        if (param(0, 0) == 1) {
            for (int r = c.shown; r < c.row; r++)
                erase_cells(c, r, 0, kColumns);
            erase_cells(c, c.row, 0, col + 1);
        } else if (param(0, 0) == 0) {
            erase_cells(c, c.row, col, kColumns);
            for (int r = c.row + 1; r < (int)c.rows.size(); r++)
                erase_cells(c, r, 0, kColumns);
        }
        break;
    case 'K':
        if (param(0, 0) == 0)
            erase_cells(c, c.row, col, kColumns);
        else if (param(0, 0) == 1)
            erase_cells(c, c.row, 0, col + 1);
        else if (param(0, 0) == 2)
            erase_cells(c, c.row, 0, kColumns);
        break;
    default:
        break;
    }
}

// Sets the pen from SGR parameters: 0 reset, 1 bold (bright foreground),
// 22 normal, 5 and 6 blink, 25 steady, 7 reverse, 27 not, 8 concealed, 28
// not, 30-37 and 90-97 foreground, 39 default, 40-47 and 100-107
// background, 49 default. 38 and 48 (extended colours) are passed over
// with their values. The PC order of the ANSI colours is the ANSI order
// of the PC's: the table turns either into the other.
static void set_sgr(const std::vector<int> &params, Pen &pen)
{
    const int *pc_of_ansi = ansi_of_pc_colour;
    for (size_t k = 0; k < params.size(); k++) {
        int p = params[k] < 0 ? 0 : params[k];
        if (p == 0)
            pen = Pen();
        else if (p == 1)
            pen.bold = true;
        else if (p == 22)
            pen.bold = false;
        else if (p == 5 || p == 6)
            pen.blink = true;
        else if (p == 25)
            pen.blink = false;
        else if (p == 7)
            pen.reverse = true;
        else if (p == 27)
            pen.reverse = false;
        else if (p == 8)
            pen.conceal = true;
        else if (p == 28)
            pen.conceal = false;
        else if (p >= 30 && p <= 37)
            pen.fg = pc_of_ansi[p - 30];
        else if (p == 39)
            pen.fg = 7;
        else if (p >= 40 && p <= 47)
            pen.bg = pc_of_ansi[p - 40];
        else if (p == 49)
            pen.bg = 0;
        else if (p >= 90 && p <= 97)
            pen.fg = pc_of_ansi[p - 90], pen.bold = true;
        else if (p >= 100 && p <= 107)
            pen.bg = pc_of_ansi[p - 100];
        else if ((p == 38 || p == 48) && k + 1 < params.size())
            k += params[k + 1] == 5 ? 2 : params[k + 1] == 2 ? 4 : 1;
    }
}

// Puts one glyph at the cursor in the current colour and moves on. A
// glyph in column 80 takes the cursor to the next row at once (dos), or
// leaves it there for the next glyph to start a new row (vt).
static void put_glyph(Canvas &c, unsigned char b)
{
    if (c.col >= kColumns) {
        c.col = 0;
        c.row = std::min(c.row + 1, kMaxRows - 1);
    }
    if ((int)c.rows.size() <= c.row)
        c.rows.resize((size_t)c.row + 1);
    c.rows[(size_t)c.row][(size_t)c.col] = Cell{b, attr_of(c.pen)};
    c.col++;
    if (c.col == kColumns && c.wrap == Wrap::dos) {
        c.col = 0;
        c.row = std::min(c.row + 1, kMaxRows - 1);
    }
}

// A TAB: on DOS, blanks in the current colour up to the next multiple of
// eight columns (at least one), written as glyphs, so that a run of TABs
// past column 80 goes on in the next rows; on a VT100 a move to the next
// multiple of eight that stops in column 80.
static void put_tab(Canvas &c)
{
    if (c.wrap == Wrap::vt) {
        c.col = std::min((std::min(c.col, kColumns - 1) / 8 + 1) * 8, kColumns - 1);
        return;
    }
    do
        put_glyph(c, ' ');
    while (c.col % 8 != 0);
}

// Blanks cells [from, to) of a row in the current colour.
static void erase_cells(Canvas &c, int row, int from, int to)
{
    if ((int)c.rows.size() <= row)
        c.rows.resize((size_t)row + 1);
    for (int col = from; col < to; col++)
        c.rows[(size_t)row][(size_t)col] = Cell{' ', attr_of(c.pen)};
}
