#pragma once

// A contact sheet: many screens side by side in one picture, each drawn
// at a quarter of its picture's size (every 4x4 pixels of the picture
// averaged into one) under its file's name, in a grid of up to six
// across, for choosing art for a rotation at a glance. The sheet needs
// libpng, as the picture does.

#include "canvas.h"
#include "font.h"

#include <string>
#include <vector>

// The sheet's layout, in pixels.
const int kSheetScale = 4;                                   // a tile is a quarter of the picture
const int kTileWidth = kColumns * kGlyphWidth / kSheetScale; // 160
const int kTileMostRows = 50;                                // screen rows shown in a tile at most
const int kSheetAcross = 6;                                  // tiles in a grid row at most
const int kSheetGap = 8;                                     // around and between the tiles
const int kLabelHeight = kGlyphHeight;                       // the name, in the picture's font
const int kLabelGap = 4;                                     // between the name and its tile
const int kLabelLength = kTileWidth / kGlyphWidth;           // 20 glyphs of a name at most
// The sheet's background and the colour of the names.
extern const unsigned char kSheetBackground[3], kSheetLabel[3];

// One screen of the sheet: its name (code page 437 bytes) and the first
// rows of its canvas that its picture draws, at most kTileMostRows.
struct SheetTile {
    std::string label;
    std::vector<Row> rows;
    bool ice = false;
};

// A tile for a canvas as its picture draws it.
SheetTile sheet_tile(const Canvas &c, bool ice, const std::string &label);

// Where a tile stands on the sheet: tile i's name at (x, label_y), its
// picture at (x, y); and the sheet's size.
struct SheetPlace {
    int x = 0, label_y = 0, y = 0;
};
struct SheetLayout {
    int width = 0, height = 0;
    std::vector<SheetPlace> places;
};
SheetLayout lay_out_sheet(const std::vector<SheetTile> &tiles);

// The PNG file of the sheet (8-bit RGB, encode_png). False, with the
// reason, when it cannot be made (a build without libpng).
bool sheet_png(const std::vector<SheetTile> &tiles, const ConsoleFont &font, std::string &png,
               std::string &error);
