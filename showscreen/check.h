#pragma once

// What a template or art designer should mend in a screen file before a
// caller sees it: a UTF-8 byte-order mark at its start, lines that end in
// a bare LF, art drawn wider than the caller's 80 columns, a SAUCE record
// that says so or whose file size is wrong or that no end-of-file mark
// stands before, @X codes that are no colour codes, and @NAME@ words that
// the host does not fill in. Only what a caller would see wrong is a
// finding: a line that runs on in rows of exactly 80 columns is how 80-
// column art is saved (and in art whose record says 80 columns, rows that
// run on into a shorter last row), an @X among art's glyphs is text as
// drawn, and a mark followed by NUL padding before the record is a mark
// before it. Each finding says where it is and what the
// caller would see, in words; bytes of the file are quoted as their glyphs
// (UTF-8), never as themselves. The findings of a file add up to one line
// of kinds and counts.

#include "play.h"
#include "screen_end.h"

#include <cstddef>
#include <string>
#include <vector>

// The kinds of finding, in the order a file's summary names them.
enum class FindingKind {
    byte_order_mark, // the file begins with EF BB BF
    bare_lf,         // lines end in LF without a CR (one finding for all of them)
    wide_line,       // a line's glyphs run past column 80, not in whole rows of 80
    wide_move,       // a cursor move asks for a column past 80
    sauce_width,     // the SAUCE record gives a width of more than 80 columns
    sauce_no_mark,   // no end-of-file mark stands before the SAUCE record
    sauce_size,      // the SAUCE record's file size is not the screen's
    bad_colour_code, // @X without two hexadecimal capitals
    unknown_macro,   // @NAME@ that the host does not fill in
};

// One thing to mend. `line` is 0 for a finding about the whole file.
struct Finding {
    FindingKind kind = FindingKind::bare_lf;
    int line = 0;
    size_t offset = 0;
    std::string text;  // what the caller sees, in a sentence
    int count = 1;     // how many it stands for (bare LFs)
    std::string brief; // the summary's words, for a kind that has numbers of its own
};

// The findings in a file's bytes, in the order of the file.
std::vector<Finding> check_screen(const std::string &bytes, const SauceFields &sauce,
                                  const Samples &samples);

// The findings as one line of kinds with their counts, in the order of
// the kinds ("3 bare LF, SAUCE size 19541 (file 19545)"); "nothing to
// report" when there are none.
std::string check_summary(const std::vector<Finding> &findings);

// Where the end-of-file mark before a SAUCE block stands: right before it,
// or with only NUL bytes between the two; -1 when no mark stands there.
long long mark_before_sauce(const std::string &bytes, const SauceFields &sauce);

// The size that the SAUCE record's file-size field should give: the bytes
// before the mark that stands before the block, else before the block.
long long screen_size_for_sauce(const std::string &bytes, const SauceFields &sauce);

// The kinds of line end among the screen bytes [0, end).
struct LineEnds {
    int cr_lf = 0, bare_lf = 0, bare_cr = 0;
};
LineEnds count_line_ends(const std::string &bytes, size_t end);
