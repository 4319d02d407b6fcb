// The terminal writer: rows of cells as text.

#include "writer.h"

#include "cp437.h"
#include "text.h"

#include <cstdio>

const char kColourOff[] = "\x1b[0m";

static int visible_length(const Row &row, const TextLook &look);

void write_rows(Canvas &c, int up_to, const TextLook &look, std::string &out)
{
    // c.shown is itself the loop counter, so a repeat call with the same up_to appends nothing;
    // positions past the last stored row become empty lines.
    for (; c.shown < up_to; c.shown++) {
        if (c.shown < (int)c.rows.size()) {
            const Row &row = c.rows[(size_t)c.shown];
            write_cells(row, visible_length(row, look), look, out);
        }
        out += '\n';
    }
}

void write_cells(const Row &row, int count, const TextLook &look, std::string &out)
{
    // -1 means no sequence sent yet; without colour it stays so, and the closing reset is skipped
    // too.
    int attr = -1;
    for (int col = 0; col < count; col++) {
        if (look.colour && row[(size_t)col].attr != attr) {
            attr = row[(size_t)col].attr;
            out += attr_sequence((unsigned char)attr, look);
        }
        append_cp437_glyph(out, row[(size_t)col].glyph);
    }
    if (attr >= 0)
        out += kColourOff;
}

std::string attr_sequence(unsigned char attr, const TextLook &look)
{
    int fg = attr & 15, bg = background_of(attr, look.ice);
    bool blink = (attr & 0x80) && !look.ice;
    char sequence[32];
    // The leading 0 clears bold and blinking left by the previous cell. Without ice, 0x9E blinks,
    // and its foreground 14 gives bold plus colour index 6.
    snprintf(sequence, sizeof sequence, "\x1b[0;%s%s%d;%dm", (fg & 8) ? "1;" : "",
             blink ? "5;" : "", 30 + ansi_of_pc_colour[fg & 7],
             (bg & 8 ? 100 : 40) + ansi_of_pc_colour[bg & 7]);
    return sequence;
}

// The length of a row without its trailing blanks (blanks on a black
// background, when in colour).
static int visible_length(const Row &row, const TextLook &look)
{
    int count = kColumns;
    // Trailing blanks on a coloured background stay, since they are visible; an entirely blank row
    // can reach 0.
    while (count > 0 && cp437_glyph[row[(size_t)count - 1].glyph] == ' ' &&
           (!look.colour || background_of(row[(size_t)count - 1].attr, look.ice) == 0))
        count--;
    return count;
}
