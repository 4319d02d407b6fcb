// The picture of a canvas, as a PNG file of 4-bit palette colours, and the
// PNG encoder that the contact sheet shares.

#include "picture.h"

#include <algorithm>
#include <vector>

#ifdef SHOWSCREEN_PNG
#include <png.h>
#endif

const unsigned char kPcPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool pictures_available()
{
#ifdef SHOWSCREEN_PNG
    return true;
#else
    return false;
#endif
}

#ifdef SHOWSCREEN_PNG

static void fill_pixel_row(const Canvas &c, const ConsoleFont &font, bool ice, int y,
                           std::vector<unsigned char> &line);

// libpng hands the file's bytes here.
static void append_png_bytes(png_structp png, png_bytep bytes, png_size_t count)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append((const char *)bytes, count);
}

static void flush_png(png_structp) {}

bool canvas_png(const Canvas &c, const ConsoleFont &font, bool ice, std::string &png,
                std::string &error)
{
    PngShape shape;
    shape.width = kColumns * kGlyphWidth;
    shape.height = drawn_rows(c, ice) * kGlyphHeight;
    auto fill_row = [&](int y, std::vector<unsigned char> &line) {
        fill_pixel_row(c, font, ice, y, line);
    };
    return encode_png(shape, fill_row, png, error);
}

// The row buffer is made before the part that libpng may jump out of.
bool encode_png(const PngShape &shape,
                const std::function<void(int, std::vector<unsigned char> &)> &fill_row,
                std::string &png, std::string &error)
{
    size_t row_bytes = shape.pc_palette ? ((size_t)shape.width + 1) / 2 : (size_t)shape.width * 3;
    std::vector<unsigned char> line(row_bytes);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        error = "libpng could not make the picture";
        return false;
    }
    png.clear();
    png_set_write_fn(writer, &png, append_png_bytes, flush_png);
    png_set_IHDR(writer, info, (png_uint_32)shape.width, (png_uint_32)shape.height,
                 shape.pc_palette ? 4 : 8,
                 shape.pc_palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; i++)
        palette[i] = png_color{kPcPalette[i][0], kPcPalette[i][1], kPcPalette[i][2]};
    if (shape.pc_palette)
        png_set_PLTE(writer, info, palette, 16);
    png_write_info(writer, info);
    for (int y = 0; y < shape.height; y++) {
        std::fill(line.begin(), line.end(), 0);
        fill_row(y, line);
        png_write_row(writer, line.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

// Pixel row y of the picture, two pixels a byte (the left one in the high
// half): each cell's glyph row in its foreground on its background.
static void fill_pixel_row(const Canvas &c, const ConsoleFont &font, bool ice, int y,
                           std::vector<unsigned char> &line)
{
    int r = y / kGlyphHeight;
    for (int col = 0; col < kColumns; col++) {
        Cell cell = r < (int)c.rows.size() ? c.rows[(size_t)r][(size_t)col] : Cell();
        unsigned char bits = glyph_row(font, cell.glyph, y % kGlyphHeight);
        int fg = cell.attr & 15, bg = background_of(cell.attr, ice);
        for (int x = 0; x < kGlyphWidth; x++) {
            int colour = (bits & (0x80 >> x)) ? fg : bg;
            int at = col * kGlyphWidth + x;
            line[(size_t)at / 2] |= (unsigned char)(at % 2 ? colour : colour << 4);
        }
    }
}

#else

bool canvas_png(const Canvas &, const ConsoleFont &, bool, std::string &, std::string &error)
{
    error = "this showscreen was built without libpng";
    return false;
}

bool encode_png(const PngShape &, const std::function<void(int, std::vector<unsigned char> &)> &,
                std::string &, std::string &error)
{
    error = "this showscreen was built without libpng";
    return false;
}

#endif
