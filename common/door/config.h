#pragma once

// Configuration files: reading their lines and normalising them.

#include "errors.h"

#include <cstddef>
#include <string>
#include <vector>

// Letters a to z turned into A to Z, spaces at both ends removed.
std::string normalise_config_line(const std::string &line);

// A host directory as a configuration line gives it, without the
// separators after its last name ("C:\BBS\" is "C:\BBS"), so that the
// names built on it have one backslash; a root ("C:\", "\") stays as it is.
std::string host_directory_value(const std::string &value);

// The note that a configuration file began with a UTF-8 byte-order mark,
// which was read past: "Note: WISHLY.CFG begins with a UTF-8 byte-order
// mark, read past." in yellow, on a row of its own, the colour before it
// set again afterwards.
void note_byte_order_mark(const std::string &name);

enum ConfigOutcome { CONFIG_READ, CONFIG_MISSING, CONFIG_SHORT };

// Reads the first `count` lines of a configuration file in the current
// directory, normalised, into values: missing when it does not open, short
// when any of the reads, all made before the test, failed. Then up to
// `optional` lines more, where the file has them ("" where it has not):
// their absence is no failure. A byte-order mark at its start is read past
// and noted.
ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values, size_t optional = 0);
