#pragma once

// A program's record of its runs (WISHLY.DAY, HALLOMA.DAY), kept beside its
// configuration: text in lines ended by CR LF (LF alone reads alike), the
// first naming the record's format and version ("WISHLY.DAY 2"), the last
// "END", so that a file cut short shows; a byte 26 ends it. A record is
// read and written a line at a time, so that however long it is it takes
// little memory.

#include "errors.h"
#include "replacement.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
