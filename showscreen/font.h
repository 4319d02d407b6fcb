#pragma once

// A console font of 8x16 glyphs as Linux keeps them (PSF1 or PSF2, gzip'd
// or not), read from its bytes, and the glyph that shows each byte of code
// page 437: through the font's Unicode table where it has one, else by
// the glyph's place, as in the PC's own font.

#include <array>
#include <string>
#include <vector>

const int kGlyphWidth = 8, kGlyphHeight = 16;

struct ConsoleFont {
    std::vector<unsigned char> bitmaps; // 16 bytes a glyph, one a row, bit 7 leftmost
    std::array<int, 256> glyph_of_byte{};
};

// The fonts tried when --font is not given, in order.
extern const char *const kDefaultFonts[];

// Reads a font from its file's bytes. False, with the reason, for bytes
// that are no font of 8x16 glyphs this can read.
bool parse_console_font(const std::string &bytes, ConsoleFont &font, std::string &error);

// Row r (0 to 15) of the glyph that shows a code page 437 byte.
inline unsigned char glyph_row(const ConsoleFont &font, unsigned char byte, int r)
{
    return font.bitmaps[(size_t)font.glyph_of_byte[byte] * kGlyphHeight + (size_t)r];
}
