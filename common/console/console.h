#pragma once

// The colour console: an 80-column text screen with one current colour, on
// which the programs write items by the fitting rule. Texts are bytes of
// code page 437. Console output cannot fail.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Settles the console from the environment (colour, character set, whether
// stdout is a terminal); muted, it shows nothing until unmuted.
void start_console(bool muted);
void mute_console(bool muted);

// The suite's colour rule, which start_console settles the console by:
// no colour when NO_COLOR is set and not empty; otherwise colour anywhere
// when CLICOLOR_FORCE is set, not empty and not "0"; else none when TERM
// is "dumb" or CLICOLOR is "0", and colour on a terminal that carries
// escape sequences.
bool console_colour_wanted();

// Bytes that are no text of the console's (an argument of the command
// line) as text to show on any output: every control byte (0 to 31, 127)
// and C1 byte (128 to 159) as its glyph, or "?" where the terminal shows
// no glyphs; the letters of UTF-8 text on a UTF-8 terminal as they are.
std::string visible_text(const std::string &bytes);

// The colour is a foreground number 0 to 15 (16 to 31 blinking) on black.
void set_colour(int foreground);
// The colour set last, whether or not colour is shown (7 before any).
int console_colour();

// Priorities for the journal. When stdout is the journal's stream
// (JOURNAL_STREAM names its device and inode), each row written between
// begin_priority_rows and end_priority_rows begins with "<priority>", the
// syslog priority the journal reads there (3 an error, 4 a warning), on a
// row of its own; elsewhere, and in a muted console, they do nothing.
void begin_priority_rows(int priority);
void end_priority_rows();

// One item of the programs' own text: the codes the console acts on (bell,
// backspace, tab, line ends, cursor moves) are acted on.
void print_text(const std::string &text);
// One item of text that came from a file (a name, a path): every byte is
// shown as its glyph and none is acted on.
void print_data(const std::string &text);
void print_number(long long value); // " 42 " or "-42 "
void end_line();
void print_line(const std::string &text);
// One print_text each.
void print_items(std::initializer_list<std::string_view> items);

// A piece of a line printed in its own colour.
struct ColourPiece {
    const char *text;
    int colour;
};
void print_pieces(std::initializer_list<ColourPiece> pieces); // the line is not ended

void move_to_column(int column); // 1 to 80, on the current row
int cursor_column();             // 1 to 80

// The end of the console's work: the terminal's attributes reset, and
// everything written.
void finish_console();
