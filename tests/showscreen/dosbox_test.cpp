// The previewer's layout against DOS itself, where DOSBox is installed:
// each screen is shown by DOSBox's own TYPE (its console with its ANSI
// driver), the text memory of its 80x25 screen is saved by a small DOS
// program, and every cell, glyph and attribute, is compared with the 25
// rows that the previewer's canvas leaves on view (the rows up to the
// cursor's, as DOS scrolls). DOSBox runs headless, with no sound.

#include "canvas.h"
#include "host_tree.h"
#include "play.h"
#include "screen_end.h"
#include "term.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const char kDosBox[] = "/usr/bin/dosbox";

// DUMP.COM: creates OUT.BIN and writes the 4000 bytes of the text screen
// at B800:0000 into it (INT 21h 3Ch, 40h, 3Eh, 4Ch).
const unsigned char kDumpCom[] = {0xb4, 0x3c, 0x31, 0xc9, 0xba, 0x24, 0x01, 0xcd, 0x21, 0x89, 0xc3,
                                  0x1e, 0xb8, 0x00, 0xb8, 0x8e, 0xd8, 0x31, 0xd2, 0xb9, 0xa0, 0x0f,
                                  0xb4, 0x40, 0xcd, 0x21, 0x1f, 0xb4, 0x3e, 0xcd, 0x21, 0xb8, 0x00,
                                  0x4c, 0xcd, 0x21, 0x4f, 0x55, 0x54, 0x2e, 0x42, 0x49, 0x4e, 0x00};

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void put_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The 4000 bytes of DOSBox's screen after TYPE of the screen bytes; "" when
// DOSBox did not save them.
std::string dos_screen(const std::string &bytes)
{
    std::string dir = make_temp_dir("showscreen-dos");
    put_file(dir + "/DUMP.COM", std::string((const char *)kDumpCom, sizeof kDumpCom));
    put_file(dir + "/T.ANS", bytes);
    put_file(dir + "/RUN.BAT", "@echo off\r\ncls\r\ntype T.ANS\r\nDUMP\r\nexit\r\n");
    put_file(dir + "/dosbox.conf", "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\n"
                                   "nosound=true\n[autoexec]\nmount c " +
                                       dir + "\nc:\nRUN.BAT\n");
    TermOptions o;
    o.args = {"-conf", dir + "/dosbox.conf", "-noconsole"};
    o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir}};
    o.cwd = dir;
    o.timeout_ms = 60000;
    run_plain(kDosBox, o);
    std::string screen = file_bytes(dir + "/OUT.BIN");
    remove_tree(dir);
    return screen;
}

// The same 4000 bytes as the previewer lays the screen out: the 25 rows
// that end with the cursor's (from the top when it is within them).
std::string previewer_screen(const std::string &bytes)
{
    Canvas c = lay_out_screen(bytes, (size_t)read_sauce(bytes).block, Samples(), Wrap::dos);
    int top = c.row > 24 ? c.row - 24 : 0;
    std::string screen;
    for (int r = top; r < top + 25; r++)
        for (int col = 0; col < kColumns; col++) {
            Cell cell = r < (int)c.rows.size() ? c.rows[(size_t)r][(size_t)col] : Cell();
            screen += (char)cell.glyph;
            screen += (char)cell.attr;
        }
    return screen;
}

// The cells where the two screens differ, as "row:column".
std::vector<std::string> cells_unlike(const std::string &a, const std::string &b)
{
    std::vector<std::string> unlike;
    for (size_t i = 0; i < 2000; i++)
        if (a.compare(i * 2, 2, b, i * 2, 2) != 0)
            unlike.push_back(std::to_string(i / 80) + ":" + std::to_string(i % 80));
    return unlike;
}

TEST(showscreen_dos, the_layout_is_the_one_dos_shows)
{
    if (access(kDosBox, X_OK) != 0)
        GTEST_SKIP() << kDosBox << " is not installed (dosbox)";
    const std::string row78(78, 'x');
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"TABs past column 80 run on into the next row, a TAB blanks in its colour",
         "abc\t\t\t\t\t\t\t\t\t\tz\r\n\x1b[44mX\tY\x1b[0m\r\nabcdefghij\r\tX\r\n" + row78 +
             "\t\ty\r\n"},
        {"an ESC that begins no sequence goes with the byte after it",
         "P\x1b(BQ\x1b]0;t\x07R\r\nA\x1b"
         "CD\r\nL\x1b\rX\r\n\x1b"
         "7xy\x1b"
         "8Z\r\nQ\x1b\x1b[1mR\r\n"},
        {"a full row wraps at once, a move after it acts from the next row",
         "top\r\n" + std::string(80, '=') + "\x1b[A\x1b[5C*\r\nnext\r\n"},
        {"colours, moves and erasing",
         "\x1b[2J\x1b[1;33;44mYellow\x1b[0m\x1b[3;5H\x1b[31mRB\x1b[s\x1b[2A\x1b[10Cup\x1b[u"
         "\x1b[1DX\x1b[0m\r\n\x1b[5mblink\x1b[0m\r\nabcdef\x1b[3D\x1b[K\r\n"},
        {"real art: rows of 80 that run on", file_bytes(FIXTURE_DIR "/art/SNOWBODY.ANS")},
        {"real art: @X among its glyphs", file_bytes(FIXTURE_DIR "/art/TEXTURE.ANS")},
        {"real art: 44 columns run on", file_bytes(FIXTURE_DIR "/art/FILE_ID.ANS")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dos = dos_screen(c.bytes);
        ASSERT_EQ(dos.size(), 4000u) << "DOSBox saved no screen";
        EXPECT_EQ(cells_unlike(dos, previewer_screen(c.bytes)), std::vector<std::string>{});
    }
}

} // namespace
