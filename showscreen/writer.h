#pragma once

// The canvas's rows turned into terminal text: glyphs as UTF-8, colours as
// SGR sequences, or plain text with no escape byte at all. The writer
// appends to a text; whoever owns stdout writes it.

#include "canvas.h"

#include <string>

// How cells become text.
struct TextLook {
    bool colour = false; // SGR colours around the glyphs
    bool ice = false;    // attribute bit 7 is a bright background, not blinking
};

// Appends rows [c.shown, up_to), each ended by a new line and without its
// trailing blanks; they count as shown from then on.
void write_rows(Canvas &c, int up_to, const TextLook &look, std::string &out);

// Appends the first `count` cells of a row.
void write_cells(const Row &row, int count, const TextLook &look, std::string &out);

// The SGR sequence of a PC attribute: bright as bold + 30..37, the
// background as 40..47, blinking as 5; with iCE colours, a bright
// background as 100..107 and no blinking.
std::string attr_sequence(unsigned char attr, const TextLook &look);

// The sequence that ends colour: the terminal's own attributes again.
extern const char kColourOff[];
