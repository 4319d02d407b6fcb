// The built-in screens' notation.

#include "screen_rows.h"

#include <algorithm>
#include <cstdlib>

// The glyph a stand-in stands for; any other byte stands for itself.
static char glyph_of(char stand_in)
{
    switch (stand_in) {
    case '[':
        return (char)222;
    case ']':
        return (char)221;
    case '^':
        return (char)223;
    case '_':
        return (char)220;
    case '|':
        return (char)186;
    case '=':
        return (char)205;
    case '<':
        return 17;
    case '>':
        return 16;
    case '{':
        return 30;
    case '}':
        return 31;
    case '*':
        return 15;
    default:
        return stand_in;
    }
}

// Appends the glyphs of pattern[from, to) to row.
static void append_glyphs(std::string &row, const std::string &pattern, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        row += glyph_of(pattern[i]);
}

// Stand-ins turned into glyphs, each group repeated its count of times.
std::string screen_row(const std::string &pattern)
{
    std::string row;
    row.reserve(pattern.size() * 2);
    size_t i = 0;
    while (i < pattern.size()) {
        size_t open = std::min(pattern.find('(', i), pattern.size());
        append_glyphs(row, pattern, i, open);
        if (open == pattern.size())
            break;
        size_t close = pattern.find(')', open);
        size_t star = pattern.rfind('*', close);
        int count = atoi(pattern.c_str() + star + 1);
        size_t group = row.size();
        append_glyphs(row, pattern, open + 1, star);
        size_t length = row.size() - group;
        if (count <= 0)
            row.resize(group);
        for (int k = 1; k < count; k++)
            row.append(row, group, length);
        i = close + 1;
    }
    return row;
}

// Each line ended by CR LF.
std::string screen_text(const std::vector<std::string> &lines)
{
    std::string screen;
    for (const std::string &line : lines)
        screen += line + "\r\n";
    return screen;
}
