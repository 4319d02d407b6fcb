#pragma once

// The start and the end of every run: the command line, the console's
// set-up, the error message pattern and the exit sequence, driven by a
// description that each program hands to the layer.

#include "card_landing.h"
#include "card_writer.h"
#include "console.h"
#include "directory_lock.h"
#include "errors.h"
#include "screens.h"

#include <map>
#include <string>
#include <vector>

// An option that one program takes beyond those of every program: a long
// option only, with a whole number from 0 to max as its value or none.
struct ProgramOption {
    const char *name = nullptr;  // "wait", given as --wait=SECONDS
    const char *value = nullptr; // the value's name in --help ("SECONDS"), nullptr for none
    long max = 0;                // the highest value taken
    const char *help = nullptr;  // what it does, its line in --help
};

// What differs between the programs at their start and end.
struct ProgramDescription {
    const char *name;               // "wishly"
    const char *version;            // "10.00b"
    const char *summary;            // one line: what the program does
    const char *usage;              // further lines of --help
    const char *exit_text;          // "Exiting..."
    bool exit_colour_first = false; // colour 9 set before the empty line, not after it
    // wishly and halloma: the banner's title line reads "<Name> (<alias>)
    // <version> For Kestro/Pro 10.00", where Name is the name in capitals.
    const char *banner_alias = nullptr; // "Festoria"
    int banner_gap_colour = 0;          // of the space after the version: 15, or the version's 11
    // The program's own options, ended by one without a name; nullptr for
    // none. Every other program refuses them as unknown.
    const ProgramOption *own_options = nullptr;
};

// What the command line asked for.
struct RunOptions {
    bool dry_run = false;
    bool quiet = false;
    // The program's own options that were given, by name, with their
    // values (0 for an option without one).
    std::map<std::string, long> own;
    bool given(const std::string &name) const { return own.count(name) != 0; }
    long value(const std::string &name) const { return given(name) ? own.at(name) : 0; }
};

// Reads the command line (answering --help and --version, refusing what it
// does not know), enters the directory of -C, and sets up the console,
// signals and dry run. Ends the process itself for --help, --version and a
// refused command line.
RunOptions start_program(const ProgramDescription &program, int argc, char **argv);
// The description start_program was given.
const ProgramDescription &running_program();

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

// The directory the configuration files are read from when -C made it
// another than the one the program was started in (its real path), else "".
std::string configuration_directory();
// Where a missing configuration file was looked for, as a message says
// it: "your current directory", or that other directory (shown as data).
MessagePiece searched_directory();

// Prints each line in colour 12 (the first starts with "ERROR: ", later
// ones with seven spaces, as the caller writes them), then runs the exit
// sequence; the run ends with exit status 1.
[[noreturn]] void show_error(const std::vector<MessageLine> &lines);
// The same for a file that was not found, with one more line that names
// the host path it was looked for at, where that is more than the DOS name
// with other separators.
[[noreturn]] void show_not_found(std::vector<MessageLine> lines, const std::string &dos_name);
// The error of a DOS name whose drive has no mapping: "ERROR: Drive C: is
// not mapped. Set DOS_DRIVE_C to the directory of drive C:," and "or check
// line <config_line> in your <config_file> file."
[[noreturn]] void show_unmapped_drive(const std::string &dos_name, int config_line,
                                      const std::string &config_file);

// The screens the run wrote put on the disk, once a file system (nothing
// in a dry run). Where that fails, the run ends with an error that names
// host_dir's DISPLAY and goes on with the rows of `then`: what the failure
// means for the cards or the record.
void flush_screens_written(const std::string &host_dir, const std::vector<MessageLine> &then);

// The run did not do all of its job (it could not read part of a file):
// it ends with exit status 1.
void note_incomplete_run();

// The reason of a failure on a DOS name in a sysop's words ("Disk Full",
// "Drive C: Is Not Mapped (Set DOS_DRIVE_C)").
std::string failure_reason(Status status, const std::string &dos_name);
// A failure the run goes on after (a screen that could not be written):
// one line in colour 12, shown by a quiet run too, and exit status 1. A
// failure a stop signal caused is not reported; the status tells of it.
void report_failure(Status status, const MessageLine &line);
// "Could Not Write <name>: <reason>" for each screen that write_card could
// not write in whole, then colour 15 again; a screen a stop signal kept
// from its card is not named.
void report_unwritten_screens(const std::vector<UnwrittenScreen> &unwritten);
// A quiet run shows none of the rows that say whose card it writes: before
// the screens a card lost, it names the card in one line of its own
// (`whose`: "Could Not Card <name> For <day>:"). A loud run says nothing
// here, its rows having named the card already.
void name_lost_card(const MessageLine &whose, const std::vector<UnwrittenScreen> &unwritten);

// A line of the run's own listing, in colour 15 (not shown by a quiet run).
void print_message(const MessageLine &line);
// A line the sysop should see though nothing failed (a card left where it
// was): in yellow, shown by a quiet run too, colour 15 again after it.
void report_notice(const MessageLine &line);

// A screen that a run before this one set out to write (`what`: "Card",
// "Welcome") and that changed since without ending in it, so that it
// cannot be told whether it got it: one line in yellow, shown by a quiet
// run too; this run writes it.
void report_untold_screen(const std::string &screen, const std::string &what);

// The flavours of a card a run before this one set out to write into the
// screens of a screen number (those screens then by flavour index) that got
// it (card_landed); each screen that cannot be told is named
// (report_untold_screen, `what`: "Card", "Welcome"), and this run writes it.
// places, where given (by flavour index), take where each landed.
unsigned planned_flavours_landed(const std::string &host_dir, const std::string &screen_number,
                                 unsigned flavours, const std::vector<CardTextSum> &texts,
                                 const PlannedScreen *screens, const std::string &what,
                                 CardPlace *places = nullptr);

// Whether a signal asked the run to stop; the run then goes to its exit
// sequence at the next step.
bool stop_requested();

// Takes the lock of a whole run, on its byte of the lock file beside its
// configuration file, and keeps it to the run's end
// (DirectoryLock::take_run) in `lock`, which the program's run keeps to
// its end: a stop signal while it waits ends the run
// with its status, a wait of 30 seconds in vain ends it with `refusal`, an
// error message, and a lock file that cannot be opened with one that
// names it, before the run has written anything.
void take_run_lock(DirectoryLock &lock, const std::string &configuration_file, LockByte byte,
                   const std::vector<MessageLine> &refusal);

// The program's exit sequence: every open file closed, what a dry run
// would have changed listed, then the end of the process with its status.
[[noreturn]] void exit_sequence();
