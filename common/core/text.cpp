// Text helpers: capitals, trimming, number forms and values, fixed fields,
// UTF-8, the colour order.

#include "text.h"

#include <charconv>
#include <cstdlib>

std::string ascii_capitals(const std::string &text)
{
    std::string u = text;
    for (char &c : u)
        c = ascii_capital(c);
    return u;
}

std::string trim_spaces(const std::string &text)
{
    size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    size_t b = text.find_last_not_of(' ');
    return text.substr(a, b - a + 1);
}

// ---------------------------------------------------------------------------
// Number forms.

// The number's digits after a sign place, into buf; returns the length.
static size_t format_number(char *buf, size_t size, long long value)
{
    unsigned long long mag =
        value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    buf[0] = value < 0 ? '-' : ' ';
    auto r = std::to_chars(buf + 1, buf + size, mag);
    return (size_t)(r.ptr - buf);
}

NumberItem printed_number(long long value)
{
    NumberItem item;
    item.length = format_number(item.text, sizeof item.text - 1, value);
    item.text[item.length++] = ' ';
    return item;
}

std::string number_text(long long value)
{
    char buf[32];
    return std::string(buf, format_number(buf, sizeof buf, value));
}

std::string real_text(double value)
{
    char buf[400];
    bool negative = value < 0;
    double mag = negative ? -value : value;
    auto r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::fixed);
    if (r.ec != std::errc())
        return " 0";
    return std::string(negative ? "-" : " ") + std::string(buf, r.ptr);
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Leading spaces, a sign, digits with an optional fraction, and an
// exponent; whatever follows is ignored. No other spelling is a number.
double number_value(const std::string &text)
{
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        i++;
    size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        i++;
    size_t digits = 0;
    while (i < n && is_digit(text[i]))
        i++, digits++;
    if (i < n && text[i] == '.') {
        i++;
        while (i < n && is_digit(text[i]))
            i++, digits++;
    }
    if (digits == 0)
        return 0;
    size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            j++;
        if (j < n && is_digit(text[j])) {
            while (j < n && is_digit(text[j]))
                j++;
            end = j;
        }
    }
    return strtod(text.substr(start, end - start).c_str(), nullptr);
}

std::string fixed_field_text(const unsigned char *bytes, size_t width)
{
    size_t n = 0;
    while (n < width && bytes[n] != 0)
        n++;
    return std::string((const char *)bytes, n);
}

// ---------------------------------------------------------------------------
// UTF-8 and colours.

size_t utf8_sequence(const unsigned char *p, size_t n, char32_t &cp)
{
    unsigned char b = p[0];
    size_t len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

const int ansi_of_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
