// Fuzzes the previewer's console fonts: whatever a font file holds, it is
// read or refused with a reason, and a font that is read draws every byte
// of code page 437 from its own glyphs (no row read out of bounds).

#include "font.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ConsoleFont font;
    std::string error;
    if (!parse_console_font(std::string((const char *)data, size), font, error)) {
        if (error.empty())
            abort();
        return 0;
    }
    unsigned sum = 0;
    for (int b = 0; b < 256; b++) {
        if ((size_t)font.glyph_of_byte[(size_t)b] * kGlyphHeight >= font.bitmaps.size())
            abort();
        for (int r = 0; r < kGlyphHeight; r++)
            sum += glyph_row(font, (unsigned char)b, r);
    }
    return sum == 0xFFFFFFFF;
}
