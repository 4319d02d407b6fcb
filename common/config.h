#pragma once

// Configuration files: reading their lines and normalising them.

#include "errors.h"

#include <cstddef>
#include <string>
#include <vector>

// Letters a to z turned into A to Z, spaces at both ends removed.
std::string normalise_config_line(const std::string &line);

enum ConfigOutcome { CONFIG_READ, CONFIG_MISSING, CONFIG_SHORT };

// Reads the first `count` lines of a configuration file in the current
// directory, normalised, into values; every failure goes into the error
// flag, which is tested after the open and after the reads.
ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values, ErrorFlag &error_flag);
