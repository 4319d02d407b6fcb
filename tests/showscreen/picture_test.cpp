// Tests of showscreen --png: the picture is decoded again (libpng) and
// each cell compared, pixel by pixel, with the canvas that the previewer's
// own parts lay the same screen out on: the glyph's bitmap from the font,
// drawn in the cell's foreground on its background, in the PC palette.
// The fonts are made here, with glyphs in an order of their own that only
// their Unicode table tells.

#include "canvas.h"
#include "cp437.h"
#include "font.h"
#include "host_tree.h"
#include "play.h"
#include "screen_end.h"
#include "term.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The PC's 16 colours as a VGA shows them.
const unsigned char kVga[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// A directory of its own for one test's files, under TMPDIR.
struct WorkDir {
    std::string dir;
    WorkDir() { dir = make_temp_dir("showscreen-png"); }
    ~WorkDir() { remove_tree(dir); }

    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    }
};

// Row r of glyph g in the fonts made here: no two glyphs alike.
unsigned char pattern(int g, int r)
{
    return (unsigned char)((g * 73 + r * 151 + (g >> 3) * r) ^ (r << 4) ^ (g >> 5));
}

// Which glyph of the PSF2 font shows code page 437 byte b: the font keeps
// them in an order of its own; byte 0 shows as the blank of byte 32.
int shuffled_glyph(int b)
{
    if (b == 0)
        b = 32;
    return (b * 37 + 11) & 255;
}

void put32(std::string &s, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        s += (char)((n >> (8 * i)) & 0xFF);
}

// A PSF2 font of 256 glyphs (width x height) with a Unicode table that
// maps each code page 437 glyph to shuffled_glyph.
std::string psf2_font(int width = 8, int height = 16)
{
    std::string f = "\x72\xb5\x4a\x86";
    int row_bytes = (width + 7) / 8;
    put32(f, 0), put32(f, 32), put32(f, 1), put32(f, 256);
    put32(f, (uint32_t)(row_bytes * height)), put32(f, (uint32_t)height), put32(f, (uint32_t)width);
    for (int g = 0; g < 256; g++)
        for (int r = 0; r < height; r++)
            for (int k = 0; k < row_bytes; k++)
                f += (char)pattern(g, r);
    std::vector<std::string> table(256);
    for (int b = 1; b < 256; b++)
        append_cp437_glyph(table[(size_t)shuffled_glyph(b)], (unsigned char)b);
    for (int g = 0; g < 256; g++)
        f += table[(size_t)g] + "\xff";
    return f;
}

// A PSF1 font of 256 glyphs in code page 437 order, without a table.
std::string psf1_font(int height = 16)
{
    std::string f = "\x36\x04";
    f += '\0';
    f += (char)height;
    for (int g = 0; g < 256; g++)
        for (int r = 0; r < height; r++)
            f += (char)pattern(255 - g, r);
    return f;
}

std::string gzipped(const std::string &bytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A decoded picture: width, height and RGB bytes.
struct Picture {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Picture decode(const std::string &path)
{
    Picture p;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    p.ok = png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0;
    p.width = (int)image.width;
    p.height = (int)image.height;
    return p;
}

// The cells of the picture that differ from the canvas drawn with a font
// whose glyph for byte b is glyph_of(b), rows of it row_of(glyph, r); each
// named by its row and column.
template <typename GlyphOf, typename RowOf>
std::vector<std::string> cells_unlike(const Picture &p, const Canvas &c, bool ice, GlyphOf glyph_of,
                                      RowOf row_of)
{
    std::vector<std::string> unlike;
    int rows = p.height / 16;
    for (int r = 0; r < rows; r++) {
        for (int col = 0; col < 80; col++) {
            Cell cell = r < (int)c.rows.size() ? c.rows[(size_t)r][(size_t)col] : Cell();
            int fg = cell.attr & 15, bg = ice ? cell.attr >> 4 : (cell.attr >> 4) & 7;
            bool same = true;
            for (int y = 0; y < 16 && same; y++) {
                unsigned char bits = row_of(glyph_of(cell.glyph), y);
                for (int x = 0; x < 8 && same; x++) {
                    const unsigned char *px =
                        &p.rgb[((size_t)(r * 16 + y) * 640 + col * 8 + x) * 3];
                    const unsigned char *want = kVga[(bits & (0x80 >> x)) ? fg : bg];
                    same = memcmp(px, want, 3) == 0;
                }
            }
            if (!same)
                unlike.push_back(std::to_string(r) + ":" + std::to_string(col));
        }
    }
    return unlike;
}

// Every byte that shows as a glyph, each in the attribute of its own
// value, after a clear that takes earlier text away; a pause's prompt; an
// SGR background with bit 7; rows that fill column 80.
std::string sample_screen()
{
    std::string s = "gone\r\n@CLS@";
    for (int b = 0; b < 256; b++) {
        if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 26 || b == 27)
            continue;
        char code[8];
        snprintf(code, sizeof code, "@X%02X", b);
        s += code;
        s += (char)b;
    }
    return s + "\r\n@X0F@PAUSE@\x1b[0;5;44;33m bright? \x1b[0m\r\nlast";
}

// A SAUCE record with its iCE flag as given.
std::string sauce(bool ice)
{
    SauceSpec spec;
    spec.tflags = ice ? 1 : 0;
    return sauce_record(spec);
}

PlainResult showscreen(const std::vector<std::string> &args)
{
    TermOptions options;
    options.args = args;
    return run_plain(SHOWSCREEN_BIN, options);
}

TEST(showscreen_png, each_cell_is_its_glyph_in_its_two_colours)
{
    WorkDir w;
    std::string psf2 = psf2_font(), psf1 = psf1_font();
    struct Case {
        const char *what;
        std::string font;
        bool shuffled, ice;
    };
    const Case cases[] = {
        {"PSF2 with a Unicode table", w.write("u.psf", psf2), true, false},
        {"PSF2 gzip'd, iCE colours", w.write("u.psf.gz", gzipped(psf2)), true, true},
        {"PSF1 in code page 437 order", w.write("pc.psf", psf1), false, false},
        {"PSF1 gzip'd, iCE colours", w.write("pc.psfu.gz", gzipped(psf1)), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sample_screen() + "\x1a" + sauce(c.ice);
        std::string screen = w.write("ART.ANS", bytes);
        std::string png = w.dir + "/art.png";
        PlainResult run = showscreen({"--png=" + png, "--font=" + c.font, screen});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "");
        Picture p = decode(png);
        ASSERT_TRUE(p.ok);

        Canvas canvas =
            lay_out_screen(bytes, (size_t)read_sauce(bytes).block, Samples(), Wrap::dos);
        ASSERT_EQ(canvas.rows[0][0].glyph, 0); // what the clear left: the first byte on
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 16 * canvas_extent(canvas));
        auto glyph_of = [&](unsigned char b) { return c.shuffled ? shuffled_glyph(b) : b; };
        auto row_of = [&](int g, int r) { return pattern(c.shuffled ? g : 255 - g, r); };
        EXPECT_EQ(cells_unlike(p, canvas, c.ice, glyph_of, row_of), std::vector<std::string>{});
    }
}

TEST(showscreen_png, wrap_and_ice_options_draw_as_they_show)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string bytes = "top\r\n" + std::string(80, '=') + "\x1b[A\x1b[5C@XC9*\r\n";
    std::string screen = w.write("W.ANS", bytes);
    for (Wrap wrap : {Wrap::dos, Wrap::vt}) {
        for (bool ice : {false, true}) {
            SCOPED_TRACE(std::string(wrap == Wrap::vt ? "vt" : "dos") + (ice ? " ice" : ""));
            std::string png = w.dir + "/w.png";
            PlainResult run =
                showscreen({"--png=" + png, "--font=" + font, ice ? "--ice" : "--no-ice",
                            wrap == Wrap::vt ? "--wrap=vt" : "--wrap=dos", screen});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            Picture p = decode(png);
            ASSERT_TRUE(p.ok);
            Canvas canvas = lay_out_screen(bytes, bytes.size(), Samples(), wrap);
            EXPECT_EQ(p.height, 16 * canvas_extent(canvas));
            EXPECT_EQ(cells_unlike(p, canvas, ice, shuffled_glyph, pattern),
                      std::vector<std::string>{});
        }
    }
}

TEST(showscreen_png, the_default_font_is_the_pcs_own)
{
    const std::string path = "/usr/share/consolefonts/default8x16.psf.gz";
    if (!fs::exists(path))
        GTEST_SKIP() << path << " is not installed (console-data)";
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes_in;
    bytes_in << in.rdbuf();
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(parse_console_font(bytes_in.str(), font, error)) << error;
    // Every glyph of the PC is in it: none falls back to "?".
    for (int b = 0; b < 256; b++) {
        if (b == '?')
            continue;
        EXPECT_NE(font.glyph_of_byte[(size_t)b], font.glyph_of_byte['?']) << b;
    }

    WorkDir w;
    std::string bytes = sample_screen();
    std::string png = w.dir + "/d.png";
    PlainResult run = showscreen({"--png=" + png, w.write("D.BBS", bytes)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Picture p = decode(png);
    ASSERT_TRUE(p.ok);
    Canvas canvas = lay_out_screen(bytes, bytes.size(), Samples(), Wrap::dos);
    auto glyph_of = [&](unsigned char b) { return font.glyph_of_byte[b]; };
    auto row_of = [&](int g, int r) { return font.bitmaps[(size_t)g * 16 + (size_t)r]; };
    EXPECT_EQ(cells_unlike(p, canvas, false, glyph_of, row_of), std::vector<std::string>{});
}

TEST(showscreen_png, a_font_or_a_picture_that_fails_gives_status_1_and_says_why)
{
    WorkDir w;
    std::string screen = w.write("S.BBS", "text\r\n");
    std::string png = w.dir + "/s.png";
    fs::create_directory(w.dir + "/dir.png");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *said;
    };
    const Case cases[] = {
        {"a missing font",
         {"--png=" + png, "--font=" + w.dir + "/none.psf", screen},
         "cannot use the font"},
        {"glyphs of 8x8",
         {"--png=" + png, "--font=" + w.write("8.psf", psf1_font(8)), screen},
         "its glyphs are 8x8; a picture needs 8x16"},
        {"glyphs of 9x16",
         {"--png=" + png, "--font=" + w.write("9.psf", psf2_font(9)), screen},
         "its glyphs are 9x16"},
        {"no font at all",
         {"--png=" + png, "--font=" + w.write("t.psf", "text"), screen},
         "not a console font"},
        {"a damaged gzip'd font",
         {"--png=" + png, "--font=" + w.write("x.psf.gz", gzipped(psf2_font()).substr(0, 200)),
          screen},
         "damaged"},
        {"a picture path that is a directory",
         {"--png=" + w.dir + "/dir.png", "--font=" + w.write("u.psf", psf2_font()), screen},
         "cannot write"},
        {"a screen that is missing",
         {"--png=" + png, "--font=" + w.write("u.psf", psf2_font()), w.dir + "/NONE.BBS"},
         "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlainResult run = showscreen(c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(png));
    }
}

} // namespace
