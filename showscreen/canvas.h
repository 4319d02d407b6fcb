#pragma once

// The caller's screen while one file is shown: 80 columns of character
// cells, rows growing downward, a cursor and a current colour. The canvas
// acts on the parser's events and knows no bytes of the file; what has
// been written out of it (rows before `shown`) no longer changes.

#include "parser.h"

#include <array>
#include <string>
#include <vector>

const int kColumns = 80;
const int kMaxRows = 9999;
const unsigned char kDefaultAttr = 0x07; // light grey on black

// One character cell: a code page 437 byte and a PC attribute (bits 0-3
// the foreground, 4-6 the background, 7 blinking), the byte an @X code
// names.
struct Cell {
    unsigned char glyph = ' ';
    unsigned char attr = kDefaultAttr;
};
using Row = std::array<Cell, kColumns>;

// The current colour, as @X codes and SGR sequences set it.
struct Pen {
    int fg = 7, bg = 0; // 0-7, PC numbering
    bool bold = false, blink = false, reverse = false, conceal = false;
};

// What a glyph written in column 80 leaves the cursor doing.
enum class Wrap {
    dos, // it goes to column 1 of the next row at once, as DOS's ANSI driver does
    vt,  // it stays in column 80, and the next glyph starts a new row (VT100)
};

struct Canvas {
    Wrap wrap = Wrap::dos;
    std::vector<Row> rows; // rows past the end are empty
    int row = 0, col = 0;  // col == kColumns (vt only): the next glyph starts a new row
    int saved_row = 0, saved_col = 0;
    int shown = 0; // rows before this one are written out and can no longer change
    Pen pen;
};

// Acts on an event that concerns the canvas alone: a glyph, a control
// byte, a colour code, a control sequence (saving and restoring the
// cursor among them). A clear, a pause and a macro are for the caller; an ignored
// sequence and the end change nothing.
void apply_event(Canvas &c, const Event &event);

// Puts code page 437 text at the cursor in the current colour, glyph by
// glyph, as if each were an event.
void put_text(Canvas &c, const std::string &text);

// The canvas empty again with the cursor at its top left; the pen and the
// wrap stay.
void clear_canvas(Canvas &c);

// How many rows the canvas holds: those written to, and the row of the
// cursor once it has left column 1.
int canvas_extent(const Canvas &c);

// How many rows a picture of the canvas takes: up to the last row that
// holds a cell that is not blank (at least one), so that blank rows at the
// end, and the row the cursor ends on, add nothing.
int drawn_rows(const Canvas &c, bool ice);

// The background colour (0 to 15) of an attribute: with iCE colours its
// bit 7 makes the background bright; without, it makes the text blink
// and the background is one of 0 to 7.
inline int background_of(unsigned char attr, bool ice)
{
    return ice ? attr >> 4 : (attr >> 4) & 7;
}

// Whether a cell shows nothing: a glyph of no dots (0, the blank, 255) on
// a black background.
inline bool cell_is_blank(const Cell &cell, bool ice)
{
    return (cell.glyph == 0 || cell.glyph == ' ' || cell.glyph == 255) &&
           background_of(cell.attr, ice) == 0;
}

// The PC attribute a pen writes with: reverse swaps foreground and
// background, concealed text takes the background's colour.
unsigned char attr_of(const Pen &pen);
