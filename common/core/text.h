#pragma once

// Text helpers, each written once for the whole suite: the DOS end-of-file
// mark, ASCII capitals, trimming, the two number forms of the console, the
// value of a number text, decimal whole numbers read, the text of a
// fixed-width field, UTF-8 decoding, and the PC's colour order. Pure computations on bytes; nothing
// here touches the system.

#include <cstddef>
#include <string>
#include <string_view>

// The DOS end-of-file mark, byte 26: a text file ends at its first one,
// and a screen's end is planned around it (screen_end.h).
const char END_MARK = 26;

// The capitals of a text: a to z turned into A to Z, nothing else changed
// (a DOS name, a configuration line, a command word).
std::string ascii_capitals(const std::string &text);
// The same for one character.
inline char ascii_capital(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// The text without the spaces (byte 32 only) at both ends.
std::string trim_spaces(const std::string &text);

// A number turned into text: " 42" or "-42", a space for the sign.
std::string number_text(long long value);

// The printed form of a number (" 42 ", "-42 ") kept on the stack, for
// loops that print one per step.
struct NumberItem {
    char text[24];
    size_t length;
    std::string_view view() const { return std::string_view(text, length); }
};
NumberItem printed_number(long long value);

// A real number in the same sign place, in plain decimal without exponent
// or trailing zeros: " 3.09765625", " 120", "-0.5".
std::string real_text(double value);

// The value of a text's leading decimal number (sign, digits, fraction,
// exponent), 0 when it does not begin with one.
double number_value(const std::string &text);

// Reads the decimal digits of a text from `at` on, as many as stand there:
// their value, with `at` moved past them (no digit at all reads as 0, `at`
// where it was). False where a digit would take the value past `most`,
// `at` then on that digit; so no string of digits overflows.
inline bool parse_decimal(std::string_view text, size_t &at, long long most, long long &value)
{
    value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
        int digit = text[at] - '0';
        if (value > (most - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// The whole text as one decimal number from 0 to most: at least one digit,
// and nothing but digits.
inline bool whole_decimal(std::string_view text, long long most, long long &value)
{
    size_t at = 0;
    return !text.empty() && parse_decimal(text, at, most, value) && at == text.size();
}

// The whole text as a whole number from least to most (least < 0 < most):
// a minus sign (or, where plus is, a plus sign) or none, then at least one
// digit, and nothing else.
inline bool whole_number(std::string_view text, long long least, long long most, long long &value,
                         bool plus = false)
{
    bool negative = !text.empty() && text[0] == '-';
    bool sign = negative || (plus && !text.empty() && text[0] == '+');
    if (!whole_decimal(text.substr(sign ? 1 : 0), negative ? -least : most, value))
        return false;
    value = negative ? -value : value;
    return true;
}

// The bytes of a fixed-width field before its first NUL byte, or all of
// them.
std::string fixed_field_text(const unsigned char *bytes, size_t width);

// The length of the UTF-8 sequence at p (1 to 4, n bytes available) and
// its code point, or 0 when the bytes there are no whole, well-formed
// sequence.
size_t utf8_sequence(const unsigned char *p, size_t n, char32_t &code_point);

// The 64-bit FNV-1a hash of bytes, carried on from `hash` (FNV_START for
// a hash of its own): how the records of runs tell a card's text.
const unsigned long long FNV_START = 14695981039346656037ULL;
inline unsigned long long fnv1a(unsigned long long hash, const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        hash = (hash ^ (unsigned char)bytes[i]) * 1099511628211ULL;
    return hash;
}

// The ANSI colour number (0 to 7, as in SGR 30 to 37) of each PC colour
// 0 to 7: the PC counts blue, green, red; ANSI red, green, blue.
extern const int ansi_of_pc_colour[8];
