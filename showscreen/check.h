#pragma once

// What a template or art designer should mend in a screen file before a
// caller sees it: lines that end in a bare LF, lines wider than the
// caller's 80 columns, a SAUCE record whose file size is wrong or that no
// end-of-file mark stands before, @X codes that are no colour codes, and
// @NAME@ words that the host does not fill in. Each finding says where it
// is and what the caller would see, in words; bytes of the file are quoted
// as their glyphs (UTF-8), never as themselves.

#include "play.h"
#include "screen_end.h"

#include <cstddef>
#include <string>
#include <vector>

// One thing to mend. `line` is 0 for a finding about the whole file.
struct Finding {
    int line = 0;
    size_t offset = 0;
    std::string text;
};

// The findings in a file's bytes, in the order of the file.
std::vector<Finding> check_screen(const std::string &bytes, const SauceFields &sauce,
                                  const Samples &samples);

// The kinds of line end among the screen bytes [0, end).
struct LineEnds {
    int cr_lf = 0, bare_lf = 0, bare_cr = 0;
};
LineEnds count_line_ends(const std::string &bytes, size_t end);
