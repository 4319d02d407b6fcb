#pragma once

// The built-in screens' notation: rows written with stand-ins for their
// glyphs, and lines joined into a screen's text, read where a program is
// compiled: a built-in screen is made by constant functions into the
// program's image whole, and a run only copies it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The glyph that a stand-in of a row's pattern is written for.
constexpr char glyph_of(char stand_in)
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
constexpr void append_glyphs(std::string &row, std::string_view pattern, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        row += glyph_of(pattern[i]);
}

// The count written after a group's star: its decimal digits, 0 for none.
constexpr int group_count(std::string_view digits)
{
    int count = 0;
    for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; i++)
        count = count * 10 + (digits[i] - '0');
    return count;
}

// A row of a built-in screen written with stand-ins for its glyphs, so
// that it reads as it looks: [ the right half block (a letter's left
// stroke), ] the left half block, ^ the upper half, _ the lower half,
// | the frame's double bar, = the double line, < and > the triangles
// pointing left and right, { and } those pointing up and down, * the sun.
// (TEXT*N) stands for N copies of TEXT.
constexpr std::string screen_row(std::string_view pattern)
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
        int count = group_count(pattern.substr(star + 1));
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

// Lines, each followed by CR LF.
constexpr std::string screen_text(const std::vector<std::string> &lines)
{
    std::string screen;
    for (const std::string &line : lines)
        screen += line + "\r\n";
    return screen;
}

// The text that the constant function `make` returns, as the compiler
// made it: its bytes and their count.
template <std::string (*make)()>
struct CompiledText {
    static constexpr size_t size = make().size();
    static constexpr std::array<char, size> bytes = [] {
        std::array<char, size> kept{};
        std::string text = make();
        std::copy(text.begin(), text.end(), kept.begin());
        return kept;
    }();
};

// A copy of that text, for a run.
template <std::string (*make)()>
std::string compiled_text()
{
    return std::string(CompiledText<make>::bytes.data(), CompiledText<make>::size);
}
