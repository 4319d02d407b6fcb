// Configuration files: reading and normalising their lines, the text of a
// fixed-width field, and the value of a number text.

#include "config.h"

#include "console.h"
#include "files.h"

#include <cstdlib>

std::string normalise_config_line(const std::string &line)
{
    std::string s = trim_spaces(line);
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return s;
}

std::string fixed_field_text(const unsigned char *bytes, size_t width)
{
    size_t n = 0;
    while (n < width && bytes[n] != 0)
        n++;
    return std::string((const char *)bytes, n);
}

ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values, ErrorFlag &error_flag)
{
    int n = free_file_number();
    error_flag.record(n == 0 ? failure(ERR_TOO_MANY_FILES) : open_file(name, MODE_READ_SHARED, n));
    if (error_flag.is_set())
        return CONFIG_MISSING;
    values.assign(count, "");
    for (size_t i = 0; i < count; i++) {
        error_flag.record(read_line(n, values[i]));
        values[i] = normalise_config_line(values[i]);
    }
    if (error_flag.is_set())
        return CONFIG_SHORT;
    error_flag.record(close_file(n));
    return CONFIG_READ;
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
