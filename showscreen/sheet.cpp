// The contact sheet of many screens, as one PNG file of 8-bit RGB.

#include "sheet.h"

#include "picture.h"

#include <algorithm>

const unsigned char kSheetBackground[3] = {0x30, 0x30, 0x30};
const unsigned char kSheetLabel[3] = {0xAA, 0xAA, 0xAA};

SheetTile sheet_tile(const Canvas &c, bool ice, const std::string &label)
{
    SheetTile tile;
    tile.label = label.substr(0, (size_t)kLabelLength);
    tile.ice = ice;
    int rows = std::min(drawn_rows(c, ice), kTileMostRows);
    tile.rows.assign((size_t)rows, Row());
    for (int r = 0; r < rows && r < (int)c.rows.size(); r++)
        tile.rows[(size_t)r] = c.rows[(size_t)r];
    return tile;
}

// A tile's height on the sheet.
static int tile_height(const SheetTile &tile)
{
    return (int)tile.rows.size() * kGlyphHeight / kSheetScale;
}

SheetLayout lay_out_sheet(const std::vector<SheetTile> &tiles)
{
    SheetLayout layout;
    int across = std::min((int)tiles.size(), kSheetAcross);
    layout.width = kSheetGap + across * (kTileWidth + kSheetGap);
    int top = kSheetGap;
    for (size_t first = 0; first < tiles.size(); first += (size_t)kSheetAcross) {
        size_t last = std::min(tiles.size(), first + (size_t)kSheetAcross);
        int tallest = 0;
        for (size_t i = first; i < last; i++) {
            SheetPlace place;
            place.x = kSheetGap + (int)(i - first) * (kTileWidth + kSheetGap);
            place.label_y = top;
            place.y = top + kLabelHeight + kLabelGap;
            layout.places.push_back(place);
            tallest = std::max(tallest, tile_height(tiles[i]));
        }
        top += kLabelHeight + kLabelGap + tallest + kSheetGap;
    }
    layout.height = std::max(top, kSheetGap);
    return layout;
}

static void put_label_row(const SheetTile &tile, const ConsoleFont &font, int r, unsigned char *at);
static void put_tile_row(const SheetTile &tile, const ConsoleFont &font, int y, unsigned char *at);

// Row by row: the background, then each tile's name or picture that the
// row crosses.
bool sheet_png(const std::vector<SheetTile> &tiles, const ConsoleFont &font, std::string &png,
               std::string &error)
{
    SheetLayout layout = lay_out_sheet(tiles);
    PngShape shape;
    shape.width = layout.width;
    shape.height = layout.height;
    shape.pc_palette = false;
    auto fill_row = [&](int y, std::vector<unsigned char> &line) {
        for (size_t x = 0; x < (size_t)layout.width; x++)
            std::copy(kSheetBackground, kSheetBackground + 3, &line[x * 3]);
        for (size_t i = 0; i < tiles.size(); i++) {
            const SheetPlace &place = layout.places[i];
            unsigned char *at = &line[(size_t)place.x * 3];
            if (y >= place.label_y && y < place.label_y + kLabelHeight)
                put_label_row(tiles[i], font, y - place.label_y, at);
            else if (y >= place.y && y < place.y + tile_height(tiles[i]))
                put_tile_row(tiles[i], font, y - place.y, at);
        }
    };
    return encode_png(shape, fill_row, png, error);
}

// Row r of a tile's name: the glyphs' dots in the label colour.
static void put_label_row(const SheetTile &tile, const ConsoleFont &font, int r, unsigned char *at)
{
    for (size_t k = 0; k < tile.label.size(); k++) {
        unsigned char bits = glyph_row(font, (unsigned char)tile.label[k], r);
        for (int x = 0; x < kGlyphWidth; x++)
            if (bits & (0x80 >> x))
                std::copy(kSheetLabel, kSheetLabel + 3, at + (k * kGlyphWidth + (size_t)x) * 3);
    }
}

// Row y of a tile: each pixel the mean of the kSheetScale x kSheetScale
// pixels of the picture it stands for, rounded.
static void put_tile_row(const SheetTile &tile, const ConsoleFont &font, int y, unsigned char *at)
{
    int full_y = y * kSheetScale;
    const Row &row = tile.rows[(size_t)(full_y / kGlyphHeight)];
    for (int x = 0; x < kTileWidth; x++) {
        int full_x = x * kSheetScale;
        const Cell &cell = row[(size_t)(full_x / kGlyphWidth)];
        int fg = cell.attr & 15, bg = background_of(cell.attr, tile.ice);
        unsigned sum[3] = {0, 0, 0};
        for (int dy = 0; dy < kSheetScale; dy++) {
            unsigned char bits = glyph_row(font, cell.glyph, (full_y + dy) % kGlyphHeight);
            for (int dx = 0; dx < kSheetScale; dx++) {
                int colour = (bits & (0x80 >> ((full_x + dx) % kGlyphWidth))) ? fg : bg;
                for (int k = 0; k < 3; k++)
                    sum[k] += kPcPalette[colour][k];
            }
        }
        const unsigned n = kSheetScale * kSheetScale;
        for (int k = 0; k < 3; k++)
            at[(size_t)x * 3 + (size_t)k] = (unsigned char)((sum[k] + n / 2) / n);
    }
}
