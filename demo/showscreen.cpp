// showscreen: shows a display screen file on a terminal roughly as the host
// shows it to a caller: @X colour codes become colours, code-page-437 bytes
// become their glyphs, @-macros are left as written, and the first
// end-of-file mark (byte 26) ends the file. For looking at what the
// programs wrote; the host itself does the real showing.

#include "cp437.h"

#include <cstdio>
#include <string>

static const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static void put_glyph(unsigned char b)
{
    char32_t cp = cp437_glyph[b];
    if (cp < 0x80) {
        putchar((int)cp);
    } else if (cp < 0x800) {
        putchar(0xC0 | (int)(cp >> 6));
        putchar(0x80 | (int)(cp & 0x3F));
    } else {
        putchar(0xE0 | (int)(cp >> 12));
        putchar(0x80 | (int)((cp >> 6) & 0x3F));
        putchar(0x80 | (int)(cp & 0x3F));
    }
}

static int hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Sets colours for "@Xbf": background b (8 and up blink), foreground f.
static void set_colour(int bg, int fg)
{
    printf("\x1b[0;%s%s%d;%dm", (fg & 8) ? "1;" : "", (bg & 8) ? "5;" : "",
           30 + ansi_of_pc[fg & 7], 40 + ansi_of_pc[bg & 7]);
}

static void show(FILE *f)
{
    std::string s;
    for (int c; (c = getc(f)) != EOF && c != 26;)
        s += (char)c;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char b = (unsigned char)s[i];
        if (b == '@' && i + 3 < s.size() && s[i + 1] == 'X' &&
            hex_digit(s[i + 2]) >= 0 && hex_digit(s[i + 3]) >= 0) {
            set_colour(hex_digit(s[i + 2]), hex_digit(s[i + 3]));
            i += 3;
        } else if (b == '\r') {
            // The LF that follows ends the line.
        } else if (b == '\n') {
            printf("\x1b[0m\n");
        } else {
            put_glyph(b);
        }
    }
    printf("\x1b[0m\n");
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: showscreen FILE\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == nullptr) {
        perror(argv[1]);
        return 1;
    }
    show(f);
    fclose(f);
    return 0;
}
