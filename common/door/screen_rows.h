#pragma once

// The built-in screens' notation: rows written with stand-ins for their
// glyphs, and lines joined into a screen's text.

#include <string>
#include <vector>

// A row of a built-in screen written with stand-ins for its glyphs, so
// that it reads as it looks: [ the right half block (a letter's left
// stroke), ] the left half block, ^ the upper half, _ the lower half,
// | the frame's double bar, = the double line, < and > the triangles
// pointing left and right, { and } those pointing up and down, * the sun.
// (TEXT*N) stands for N copies of TEXT.
std::string screen_row(const std::string &pattern);

// Lines, each followed by CR LF.
std::string screen_text(const std::vector<std::string> &lines);
