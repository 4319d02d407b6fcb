#pragma once

// Configuration files: reading their lines and normalising them; and the
// records a program keeps of its runs beside them.

#include "errors.h"
#include "replacement.h"

#include <cstddef>
#include <functional>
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

// A program's record of its runs (WISHLY.DAY, HALLOMA.DAY), kept beside its
// configuration: text in lines ended by CR LF (LF alone reads alike), the
// first naming the record's format and version ("WISHLY.DAY 2"), the last
// "END", so that a file cut short shows; a byte 26 ends it. A record is
// read and written a line at a time, so that however long it is it takes
// little memory.
enum RecordOutcome { RECORD_READ, RECORD_MISSING, RECORD_UNREADABLE, RECORD_DAMAGED };

// The most bytes a record may hold, and the longest line; a record longer
// or with a longer line is damaged there.
const long long MAX_RECORD_BYTES = 64LL << 20;
const size_t MAX_RECORD_LINE = 4096;

// Takes one line between the first and END; false when it is not as it
// must be (the record is damaged there).
using RecordLineTaker = std::function<bool(const std::string &line)>;

// Reads the record: its first line must be one of `formats` (`format`
// tells which), then each line up to END goes to `take`, in order.
// RECORD_UNREADABLE comes with the failure in `status`, RECORD_DAMAGED with
// the number of the first line that is not as it must be in
// `damaged_line` (lines taken before it were handed over already), or 0
// for a record longer than MAX_RECORD_BYTES, which is not read.
RecordOutcome read_run_record(const std::string &name, const std::vector<std::string> &formats,
                              size_t &format, const RecordLineTaker &take, Status &status,
                              int &damaged_line);

// A record written line by line into its replacement, which takes its
// place (flushed, renamed, its directory flushed) at finish.
class RecordWriter
{
public:
    Status begin(const std::string &name, const std::string &format);
    void line(const std::string &text);
    // Ends it with END and puts it in place.
    Status finish();

private:
    ReplacementFile file_;
};
