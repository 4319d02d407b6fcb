#pragma once

// The start and the end of every run: the command line, the console's
// set-up, the error message pattern and the exit sequence, driven by a
// description that each program hands to the layer.

#include "console.h"
#include "errors.h"

#include <string>
#include <vector>

// What differs between the programs at their start and end.
struct ProgramDescription {
    const char *name;       // "wishly"
    const char *version;    // "10.00b"
    const char *summary;    // one line: what the program does
    const char *usage;      // further lines of --help
    TrapStyle trap_style;   // what a failure leaves in the error flag
    const char *exit_text;  // "Exiting..."
    bool exit_colour_first; // colour 9 set before the empty line, not after it
    // wishly and halloma: the banner's title line reads "<Name> (<alias>)
    // <version> For Kestro/Pro 10.00", where Name is the name in capitals.
    const char *banner_alias; // "Festoria"
    int banner_gap_colour;    // of the space after the version: 15, or the version's 11
};

// What the command line asked for.
struct RunOptions {
    bool dry_run = false;
    bool quiet = false;
};

// Reads the command line (answering --help and --version, refusing what it
// does not know), enters the directory of -C, and sets up the console,
// signals and dry run. Ends the process itself for --help, --version and a
// refused command line.
RunOptions start_program(const ProgramDescription &program, int argc, char **argv);

// A piece of a message line: fixed text, or text that came from a file
// (shown byte for byte as glyphs).
struct MessagePiece {
    std::string text;
    bool from_file = false;
    MessagePiece(const char *t) : text(t) {}
    MessagePiece(const std::string &t, bool file = false) : text(t), from_file(file) {}
};
inline MessagePiece from_file(const std::string &text)
{
    return MessagePiece(text, true);
}
using MessageLine = std::vector<MessagePiece>;

// Prints each line in colour 12 (the first starts with "ERROR: ", later
// ones with seven spaces, as the caller writes them), then runs the exit
// sequence; the run ends with exit status 1.
[[noreturn]] void show_error(const std::vector<MessageLine> &lines);

// The run did not do all of its job (it could not read part of a file):
// it ends with exit status 1.
void note_incomplete_run();

// Whether a signal asked the run to stop; the run then goes to its exit
// sequence at the next step.
bool stop_requested();

// The program's exit sequence: every open file closed, what a dry run
// would have changed listed, then the end of the process with its status.
[[noreturn]] void exit_sequence();

// The suite's credit line of the banners, as pieces (the line is not ended).
void print_suite_credit();

// The banner of wishly and halloma: an empty line, the title line (from
// the program's description), the suite's credit line, an empty line.
void print_door_banner();
