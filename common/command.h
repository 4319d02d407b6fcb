#pragma once

// The command interpreter, built into the programs: no shell or other
// program is started, so nothing in a configured path can become a
// command. It carries out the one command line the programs run, the
// concatenating copy "COPY a + b c > NUL", as the DOS copy does in its
// text mode, and has no limit on the line's length.

#include "errors.h"

#include <string>

// Runs a command line and waits for it. As with any interpreter, what the
// command does, or fails to do, is not a failure of the call.
Status run_command(const std::string &command_line);
