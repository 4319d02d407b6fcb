#pragma once

// Configuration files and the texts read from host files: normalising a
// configuration line, the text of a fixed-width field, the value of a
// number text.

#include "errors.h"

#include <cstddef>
#include <string>
#include <vector>

// Letters a to z turned into A to Z, spaces at both ends removed.
std::string normalise_config_line(const std::string &line);

// The bytes before the first NUL byte, or all of them.
std::string fixed_field_text(const unsigned char *bytes, size_t width);

// The value of a text's leading decimal number (sign, digits, fraction,
// exponent), 0 when it does not begin with one.
double number_value(const std::string &text);

enum ConfigOutcome { CONFIG_READ, CONFIG_MISSING, CONFIG_SHORT };

// Reads the first `count` lines of a configuration file in the current
// directory, normalised, into values; every failure goes into the error
// flag, which is tested after the open and after the reads.
ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values, ErrorFlag &error_flag);
