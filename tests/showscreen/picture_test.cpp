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
#include "sheet.h"
#include "term.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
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
    // The names in it but the lock file that a picture's lock makes.
    std::set<std::string> names() const
    {
        std::set<std::string> found = names_in(dir);
        found.erase(kLockFileName);
        return found;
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

// A PSF2 font header that announces no glyphs and a Unicode table, and the
// table's one end byte: 33 bytes.
std::string empty_psf2_font()
{
    std::string f = "\x72\xb5\x4a\x86";
    put32(f, 0), put32(f, 32), put32(f, 1), put32(f, 0);
    put32(f, 16), put32(f, 16), put32(f, 8);
    return f + "\xff";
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
        EXPECT_EQ(p.height, 16 * drawn_rows(canvas, c.ice));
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
            EXPECT_EQ(p.height, 16 * drawn_rows(canvas, ice));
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
        {"a PSF2 font of no glyphs, with a Unicode table (33 bytes)",
         {"--png=" + png, "--font=" + w.write("0.psf", empty_psf2_font()), screen},
         "0.psf: it has no glyphs"},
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

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs showscreen with the stop shim preloaded (tests/race), the shim's
// settings in env.
PlainResult held_showscreen(const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &env,
                            const std::vector<std::string> &held_args = {})
{
    TermOptions options;
    options.args = held_args;
    options.args.push_back("--");
    options.args.push_back(SHOWSCREEN_BIN);
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = env;
    return run_plain(HELD_RUN_BIN, options);
}

TEST(showscreen_png, the_picture_is_as_tall_as_the_rows_the_art_draws_on)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    struct Case {
        const char *what;
        std::string bytes;
        int rows;
    };
    const Case cases[] = {
        {"blank rows at the end and the cursor's row", "top\r\nlow\r\n\r\n\r\n   \r\n", 2},
        {"a cursor moved far down", "top\x1b[40B", 1},
        {"a row blanked in blue counts", "top\r\n\r\n\x1b[44m\x1b[K\x1b[0m\r\n", 3},
        {"nothing at all", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string png = w.dir + "/h.png";
        PlainResult run = showscreen({"--png=" + png, "--font=" + font, w.write("H.ANS", c.bytes)});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        Picture p = decode(png);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.height, 16 * c.rows);
    }
}

TEST(showscreen_png, a_picture_replaces_the_old_one_whole_through_its_own_name_only)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string screen = w.write("S.ANS", "\x1b[1;33mnew picture\r\n");
    std::string png = w.write("art.png", "THE OLD PICTURE");
    chmod(png.c_str(), 0640);
    fs::create_hard_link(png, w.dir + "/other.png");
    PlainResult run = showscreen({"--png=" + png, "--font=" + font, screen});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(decode(png).ok);
    EXPECT_EQ(file_bytes(w.dir + "/other.png"), "THE OLD PICTURE") << "the other name is untouched";
    struct stat st;
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(w.names(), (std::set<std::string>{"u.psf", "S.ANS", "art.png", "other.png"}))
        << "nothing is left beside it";

    // A symbolic link is not written through, and its target stays.
    std::string target = w.write("target.png", "THE TARGET");
    fs::create_symlink(target, w.dir + "/link.png");
    PlainResult linked = showscreen({"--png=" + w.dir + "/link.png", "--font=" + font, screen});
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_NE(linked.err.find("cannot write " + w.dir + "/link.png: Not a regular file"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(file_bytes(target), "THE TARGET");
    EXPECT_TRUE(fs::is_symlink(w.dir + "/link.png"));
}

TEST(showscreen_png, a_full_disk_leaves_the_old_picture_and_says_disk_full)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string screen = w.write("S.ANS", "\x1b[1;33mnew picture\r\n");
    for (const char *fail : {"pwrite64:1:1:ENOSPC", "pwrite64:1:1:ENOSPC:torn"}) {
        SCOPED_TRACE(fail);
        std::string png = w.write("art.png", "THE OLD PICTURE");
        PlainResult run =
            held_showscreen({"--png=" + png, "--font=" + font, screen}, {{"DOOR_FAIL_AT", fail}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "showscreen: cannot write " + png + ": Disk Full\n");
        EXPECT_EQ(file_bytes(png), "THE OLD PICTURE");
        EXPECT_EQ(w.names(), (std::set<std::string>{"u.psf", "S.ANS", "art.png"}));
    }
}

// kill -9 before each call of a run that the stop shim wraps, for every
// call the run reaches (the rename is the last): the picture is the old one
// or the whole new one, and a temporary file a kill leaves is swept by the
// next run.
TEST(showscreen_png, a_kill_at_any_call_leaves_the_old_picture_or_the_whole_new_one)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string screen = w.write("S.ANS", sample_screen());
    const std::string old_picture = "THE OLD PICTURE";
    std::string png = w.dir + "/art.png";
    ASSERT_EQ(showscreen({"--png=" + png, "--font=" + font, screen}).exit_code, 0);
    const std::string new_picture = file_bytes(png);
    int points = 0, old_kept = 0, new_whole = 0, left = 0;
    for (int n = 1; n < 1000; n++) {
        w.write("art.png", old_picture);
        PlainResult run = held_showscreen({"--png=" + png, "--font=" + font, screen},
                                          {{"DOOR_STOP_AT", "any:" + std::to_string(n)}},
                                          {"--action", "kill -KILL $HELD_PID"});
        if (run.exit_code == 99)
            break;
        SCOPED_TRACE("killed before call " + std::to_string(n));
        points++;
        EXPECT_EQ(run.exit_code, 128 + 9) << run.err;
        std::string now = file_bytes(png);
        EXPECT_TRUE(now == old_picture || now == new_picture) << now.size() << " bytes";
        old_kept += now == old_picture;
        new_whole += now == new_picture;
        if (w.names().size() > 3) {
            left++;
            ASSERT_EQ(showscreen({"--png=" + png, "--font=" + font, screen}).exit_code, 0);
            EXPECT_EQ(w.names(), (std::set<std::string>{"u.psf", "S.ANS", "art.png"}))
                << "the next run sweeps what the kill left";
        }
    }
    EXPECT_GT(points, 5);
    EXPECT_EQ(file_bytes(png), new_picture) << "the run that was not killed";
    std::cout << "--png killed at " << points << " calls: the old picture at " << old_kept
              << ", the whole new one at " << new_whole << ", a temporary file left at " << left
              << " (swept by the next run), torn at 0\n";
}

TEST(showscreen_png, a_screen_on_standard_input_is_drawn_as_from_a_file)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string bytes = sample_screen();
    std::string screen = w.write("S.ANS", bytes);
    ASSERT_EQ(showscreen({"--png=" + w.dir + "/file.png", "--font=" + font, screen}).exit_code, 0);
    TermOptions options;
    options.args = {"-c",
                    "exec \"$0\" \"$@\" < " + screen,
                    SHOWSCREEN_BIN,
                    "--png=" + w.dir + "/stdin.png",
                    "--font=" + font,
                    "-"};
    PlainResult run = run_plain("/bin/sh", options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_bytes(w.dir + "/stdin.png"), file_bytes(w.dir + "/file.png"));
}

// ---------------------------------------------------------------------------
// --sheet: each tile compared with its screen's own picture (--png), every
// 4x4 pixels of it averaged as the sheet's documented rule says, and each
// name with the font's glyphs.

// The picture's pixels at a quarter: the rounded mean of each 4x4 block.
std::vector<unsigned char> quarter(const Picture &p, int rows)
{
    std::vector<unsigned char> q((size_t)160 * rows * 4 * 3);
    for (int y = 0; y < rows * 4; y++)
        for (int x = 0; x < 160; x++)
            for (int k = 0; k < 3; k++) {
                unsigned sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++)
                        sum += p.rgb[((size_t)(y * 4 + dy) * 640 + x * 4 + dx) * 3 + k];
                q[((size_t)y * 160 + x) * 3 + k] = (unsigned char)((sum + 8) / 16);
            }
    return q;
}

TEST(showscreen_sheet, each_tile_is_its_screens_picture_at_a_quarter_under_its_name)
{
    WorkDir w;
    std::string font_bytes = psf2_font();
    std::string font = w.write("u.psf", font_bytes);
    std::string tall;
    for (int i = 0; i < 70; i++)
        tall += "\x1b[1;3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\r\n";
    std::vector<std::string> files = {
        w.write("ONE.ANS", "\x1b[44;33mone row\r\n"),
        w.write("SAMPLE.BBS", sample_screen()),
        w.write("ICE.ANS", "@XC1A\x1b[0;5;41;37mB\x1b[0m\r\n\x1a" + sauce(true)),
        w.write("TALL.ANS", tall), // more rows than a tile shows
        w.write("A NAME LONGER THAN TWENTY.ANS", "long name\r\n"),
        w.write("EMPTY.ANS", ""),
        w.write("SEVENTH.ANS", "\x1b[2J\x1b[5;10H@X4Fseventh"), // on a second grid row
    };
    std::string sheet = w.dir + "/sheet.png";
    std::vector<std::string> args = {"--sheet=" + sheet, "--font=" + font};
    args.insert(args.end(), files.begin(), files.end());
    PlainResult run = showscreen(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    Picture s = decode(sheet);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.width, 8 + 6 * (160 + 8));

    const unsigned char background[3] = {0x30, 0x30, 0x30}, label[3] = {0xAA, 0xAA, 0xAA};
    int top = 8, tallest = 0;
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        if (i == 6) { // the second grid row starts below the tallest of the first
            top += 16 + 4 + tallest + 8;
            tallest = 0;
        }
        int x0 = 8 + (int)(i % 6) * 168;
        std::string png = w.dir + "/tile.png";
        ASSERT_EQ(showscreen({"--png=" + png, "--font=" + font, files[i]}).exit_code, 0);
        Picture p = decode(png);
        ASSERT_TRUE(p.ok);
        int rows = std::min(p.height / 16, 50);
        tallest = std::max(tallest, rows * 4);
        std::vector<unsigned char> want = quarter(p, rows);
        int unlike = 0;
        for (int y = 0; y < rows * 4; y++)
            for (int x = 0; x < 160; x++)
                unlike += memcmp(&s.rgb[((size_t)(top + 20 + y) * s.width + x0 + x) * 3],
                                 &want[((size_t)y * 160 + x) * 3], 3) != 0;
        EXPECT_EQ(unlike, 0) << "pixels of the tile unlike its picture at a quarter";

        // The name: the base name's first 20 glyphs, their dots in light
        // grey on the sheet's background.
        std::string name = fs::path(files[i]).filename().string().substr(0, 20);
        int wrong = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 160; x++) {
                size_t k = (size_t)x / 8;
                bool dot = k < name.size() &&
                           (pattern(shuffled_glyph((unsigned char)name[k]), y) & (0x80 >> (x % 8)));
                wrong += memcmp(&s.rgb[((size_t)(top + y) * s.width + x0 + x) * 3],
                                dot ? label : background, 3) != 0;
            }
        EXPECT_EQ(wrong, 0) << "pixels of the name";
    }
    EXPECT_EQ(s.height, top + 16 + 4 + tallest + 8);
}

TEST(showscreen_sheet, a_file_that_cannot_be_read_is_left_out_and_named)
{
    WorkDir w;
    std::string font = w.write("u.psf", psf2_font());
    std::string one = w.write("ONE.ANS", "one\r\n");
    std::string sheet = w.dir + "/sheet.png";
    PlainResult run =
        showscreen({"--sheet=" + sheet, "--font=" + font, one, w.dir + "/NONE.ANS", one});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot read " + w.dir + "/NONE.ANS: No such file or directory"),
              std::string::npos)
        << run.err;
    Picture s = decode(sheet);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.width, 8 + 2 * 168) << "two tiles";

    PlainResult none =
        showscreen({"--sheet=" + w.dir + "/none.png", "--font=" + font, w.dir + "/NONE.ANS"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_FALSE(fs::exists(w.dir + "/none.png"));
}

} // namespace
