#pragma once

// Runs a program the way an operator at a terminal would, and hands back what
// the operator saw: the rows of an 80-column terminal (with what scrolled off
// the top), the colour of each cell and where the cursor was left.
//
// The program runs on a pseudo-terminal in its normal cooked output mode, so a
// "\n" it writes reaches the terminal as CR LF, exactly as on a real console.
// Everything it writes goes through a libvterm terminal of the same size.
//
// run_plain runs the same program with its output on pipes instead, for the
// cases where it must behave as under redirection.
//
// The child's environment: ours, less NO_COLOR, CLICOLOR_FORCE, LC_ALL and
// every DOS_DRIVE_* variable, with TERM=xterm-256color and LANG=C.UTF-8; then
// the options' unset_env names are removed and their env pairs set.

#include <string>
#include <utility>
#include <vector>

struct TermOptions {
    std::string cwd;                                      // "" = ours
    std::vector<std::string> args;                        // argv[1..]
    std::vector<std::pair<std::string, std::string>> env; // set in the child
    std::vector<std::string> unset_env;                   // removed in the child
    int rows = 25, cols = 80;
    int timeout_ms = 20000; // after this the child's process group is killed
};

struct TermCell {
    std::string text; // the glyph as UTF-8; " " for an empty cell, "" for the
                      // right half of a double-width glyph
    int colour;       // as TermResult::colour
    bool blink;
};

struct TermResult {
    int exit_code = -1; // -1 when killed by a signal or timed out
    bool timed_out = false;
    std::string output; // every byte the child wrote to the terminal
    // The lines that scrolled off the top, oldest first, then the visible
    // rows; each has exactly `cols` cells.
    std::vector<std::vector<TermCell>> lines;
    int rows = 0, cols = 0;             // the terminal's size
    int cursor_row = 0, cursor_col = 0; // 0-based, on the visible screen

    // Line i of `lines` as UTF-8 with trailing blanks removed ("" past the end).
    std::string row(int i) const;
    // PC colour number 0..15 of a cell (0-based line in `lines`, 0-based
    // column): 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
    // 7 light grey, 8..15 the same made bright by bold. -1 for the terminal's
    // default foreground (bold or not) and for cells outside the lines; -2 for
    // a colour no PC console has (256-colour index, RGB).
    int colour(int line, int col) const;
    bool blink(int line, int col) const;
    // Index in `lines` of visible screen row 0.
    int visible_first_line() const;
    // Visible screen row r (0-based) as row() does.
    std::string screen_row(int r) const { return row(visible_first_line() + r); }
};

TermResult run_in_terminal(const std::string &binary, const TermOptions &options);

struct PlainResult {
    int exit_code = -1; // -1 when killed by a signal or timed out
    bool timed_out = false;
    std::string out, err;
};

// stdout and stderr on separate pipes (not a terminal), stdin from /dev/null.
PlainResult run_plain(const std::string &binary, const TermOptions &options);

// Every line of r (scrollback first) as row() gives it.
std::vector<std::string> screen_rows(const TermResult &r);
// The same down to the last line with text: the rows a run left.
std::vector<std::string> used_rows(const TermResult &r);
// Index in r.lines of the first line that reads `text`; -1 if none does.
int find_row(const TermResult &r, const std::string &text);
// Every line of r, each between "|" and a line end: for failure messages.
std::string dump_rows(const TermResult &r);
// The colours of n cells of a line from column col on, as r.colour gives them.
std::vector<int> cell_colours(const TermResult &r, int line, int col, int n);
// Cells that UTF-8 text of single-width glyphs takes: one a glyph.
int glyph_count(const std::string &utf8);
