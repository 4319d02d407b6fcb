// Console fonts: PSF1 and PSF2, gzip'd or not.

#include "font.h"

#include "cp437.h"
#include "text.h"

#include <map>

#ifdef SHOWSCREEN_PNG
#include <zlib.h>
#endif

// The PC's own VGA font as the console-data and kbd packages ship it (in
// CP437 order with a Unicode table), then a Unicode console font of
// console-setup, which lacks a few of the PC's glyphs.
const char *const kDefaultFonts[] = {
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/consolefonts/default8x16.psfu.gz",
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/lib/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
    nullptr,
};

// Where a font file keeps its glyphs and its Unicode table.
struct FontLayout {
    size_t glyphs = 0, glyph_bytes = 0, row_bytes = 1, width = 0, height = 0;
    size_t bitmaps_at = 0;
    bool has_table = false, utf8_table = false;
};

// A font may not unpack to more than this: the largest console fonts are
// a few hundred KiB.
static const size_t MAX_FONT_BYTES = 16u << 20;

static bool unpack(const std::string &bytes, std::string &data, std::string &error);
static bool read_layout(const std::string &data, FontLayout &layout);
static std::map<char32_t, int> read_table(const std::string &data, const FontLayout &layout);
static int glyph_for(const std::map<char32_t, int> &table, char32_t cp);

bool parse_console_font(const std::string &bytes, ConsoleFont &font, std::string &error)
{
    std::string data;
    if (!unpack(bytes, data, error))
        return false;
    FontLayout layout;
    if (!read_layout(data, layout)) {
        error = "not a console font (PSF1 or PSF2)";
        return false;
    }
    if (layout.width != kGlyphWidth || layout.height != kGlyphHeight) {
        error = "its glyphs are " + std::to_string(layout.width) + "x" +
                std::to_string(layout.height) + "; a picture needs 8x16";
        return false;
    }
    if (layout.glyphs == 0) {
        error = "it has no glyphs";
        return false;
    }
    if (data.size() < layout.bitmaps_at + layout.glyphs * layout.glyph_bytes ||
        (!layout.has_table && layout.glyphs < 256)) {
        error = "the font is cut short";
        return false;
    }
    font.bitmaps.assign(layout.glyphs * kGlyphHeight, 0);
    for (size_t g = 0; g < layout.glyphs; g++)
        for (size_t r = 0; r < (size_t)kGlyphHeight; r++)
            font.bitmaps[g * kGlyphHeight + r] = (unsigned char)
                data[layout.bitmaps_at + g * layout.glyph_bytes + r * layout.row_bytes];
    std::map<char32_t, int> table;
    if (layout.has_table)
        table = read_table(data, layout);
    for (int b = 0; b < 256; b++)
        font.glyph_of_byte[(size_t)b] = layout.has_table ? glyph_for(table, cp437_glyph[b]) : b;
    return true;
}

// The font's bytes, unpacked when they are gzip'd.
static bool unpack(const std::string &bytes, std::string &data, std::string &error)
{
    if (bytes.size() < 2 || (unsigned char)bytes[0] != 0x1f || (unsigned char)bytes[1] != 0x8b) {
        data = bytes;
        return true;
    }
#ifdef SHOWSCREEN_PNG
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "cannot unpack it";
        return false;
    }
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    int result = Z_OK;
    char chunk[65536];
    while (result == Z_OK && data.size() <= MAX_FONT_BYTES) {
        z.next_out = (Bytef *)chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        data.append(chunk, sizeof chunk - z.avail_out);
        if (result == Z_BUF_ERROR && z.avail_in > 0)
            result = Z_OK;
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        error = "its gzip data is damaged or too large";
        return false;
    }
    return true;
#else
    error = "it is gzip'd, and this showscreen was built without zlib";
    return false;
#endif
}

// A little-endian number of the font's header.
static size_t header_number(const std::string &data, size_t at)
{
    size_t n = 0;
    for (int i = 3; i >= 0; i--)
        n = n << 8 | (unsigned char)data[at + (size_t)i];
    return n;
}

// The layout from a PSF1 header (36 04, mode, height) or a PSF2 header
// (72 b5 4a 86, version, header size, flags, count, glyph bytes, height,
// width). False for neither.
static bool read_layout(const std::string &data, FontLayout &layout)
{
    const unsigned char *p = (const unsigned char *)data.data();
    if (data.size() >= 4 && p[0] == 0x36 && p[1] == 0x04) {
        layout.glyphs = (p[2] & 0x01) ? 512 : 256;
        layout.has_table = (p[2] & 0x06) != 0;
        layout.height = p[3];
        layout.width = 8;
        layout.glyph_bytes = p[3];
        layout.bitmaps_at = 4;
        return true;
    }
    if (data.size() >= 32 && p[0] == 0x72 && p[1] == 0xb5 && p[2] == 0x4a && p[3] == 0x86) {
        layout.bitmaps_at = header_number(data, 8);
        layout.has_table = (header_number(data, 12) & 1) != 0;
        layout.utf8_table = true;
        layout.glyphs = header_number(data, 16);
        layout.glyph_bytes = header_number(data, 20);
        layout.height = header_number(data, 24);
        layout.width = header_number(data, 28);
        layout.row_bytes = (layout.width + 7) / 8;
        return layout.glyphs <= 65536 && layout.glyph_bytes >= layout.row_bytes * layout.height;
    }
    return false;
}

// The font's Unicode table: for each glyph in turn, the code points it
// shows (PSF1: 16-bit numbers up to FFFF; PSF2: UTF-8 up to byte FF), then
// sequences that this has no use for (after FFFE or FE). A code point
// shown by several glyphs takes the first.
static std::map<char32_t, int> read_table(const std::string &data, const FontLayout &layout)
{
    std::map<char32_t, int> table;
    size_t at = layout.bitmaps_at + layout.glyphs * layout.glyph_bytes;
    const unsigned char *p = (const unsigned char *)data.data();
    bool in_sequence = false;
    for (size_t glyph = 0; glyph < layout.glyphs && at < data.size();) {
        char32_t cp = 0;
        bool end, sequence;
        if (layout.utf8_table) {
            end = p[at] == 0xFF;
            sequence = p[at] == 0xFE;
            size_t n = end || sequence ? 1 : utf8_sequence(p + at, data.size() - at, cp);
            at += n == 0 ? 1 : n;
            if (n == 0)
                continue;
        } else {
            if (at + 2 > data.size())
                break;
            cp = (char32_t)(p[at] | p[at + 1] << 8);
            at += 2;
            end = cp == 0xFFFF;
            sequence = cp == 0xFFFE;
        }
        if (end) {
            glyph++;
            in_sequence = false;
        } else if (sequence) {
            in_sequence = true;
        } else if (!in_sequence) {
            table.emplace(cp, (int)glyph);
        }
    }
    return table;
}

// The glyph of a code point: its own, else the font's replacement glyph,
// else "?", else the first glyph.
static int glyph_for(const std::map<char32_t, int> &table, char32_t cp)
{
    for (char32_t candidate : {cp, (char32_t)0xFFFD, (char32_t)'?'}) {
        auto found = table.find(candidate);
        if (found != table.end())
            return found->second;
    }
    return 0;
}
