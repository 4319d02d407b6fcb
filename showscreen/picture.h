#pragma once

// The canvas drawn as a picture: each cell an 8x16 glyph of a console font
// in its two colours of the PC's 16-colour palette, 80 cells a row, as
// many rows as the art draws on (drawn_rows), written as a PNG file.
// The picture needs libpng; a build without it has none.

#include "canvas.h"
#include "font.h"

#include <functional>
#include <string>
#include <vector>

// The PC palette: red, green and blue of each colour 0 to 15.
extern const unsigned char kPcPalette[16][3];

// Whether this build draws pictures.
bool pictures_available();

// The PNG file of the canvas. False, with the reason, when it cannot be
// made (a build without libpng).
bool canvas_png(const Canvas &c, const ConsoleFont &font, bool ice, std::string &png,
                std::string &error);

// A PNG file of width x height pixels made row by row: 4-bit colours of
// the PC palette (two pixels a byte, the left one in the high half), or
// 8-bit RGB. fill_row(y, bytes) fills pixel row y, which comes zeroed.
// False, with the reason, when it cannot be made.
struct PngShape {
    int width = 0, height = 0;
    bool pc_palette = true;
};
bool encode_png(const PngShape &shape,
                const std::function<void(int, std::vector<unsigned char> &)> &fill_row,
                std::string &png, std::string &error);
