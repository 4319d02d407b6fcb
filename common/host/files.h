#pragma once

// Files by number, the file layer's table. Files are known by a file
// number from 1 up and opened in one of four modes with fixed semantics;
// names are DOS names (dos_names.h). Every operation returns its outcome;
// none throws.
//
// Safe on a live host tree: a file is written only when it is a regular
// file and not a link; a file created here gets the owner of its
// directory where the process may.
// What belongs here: opening, reading and writing by file number, and the
// probes and deletes by name that must know which files are open. Writes
// at a screen's end are end_writes.h, replacements replacement.h, the lock
// between runs directory_lock.h, dry runs dry_run.h.

#include "errors.h"

#include <cstdint>
#include <string>

enum OpenMode {
    MODE_READ_SHARED,        // read only, shared; a missing file fails
    MODE_READ,               // read only; a missing file fails
    MODE_RANDOM_READ_SHARED, // fixed records, read only, shared; created empty
    MODE_WRITE,              // write only, cut to length 0; created
};

// The lowest file number not in use, 0 when all are.
int free_file_number();

Status open_file(const std::string &name, OpenMode mode, int file_number, int record_length = 0);
// Closing a number that is not open does nothing.
Status close_file(int file_number);
void close_all_files();

// Line and field reading; a failed read leaves the target as it was. CR,
// CR LF and LF alone end a line, and a field (outside double quotes).
Status read_line(int file_number, std::string &target);
// Whether the text began with a UTF-8 byte-order mark, which line and
// field reading passed over.
bool passed_byte_order_mark(int file_number);
Status read_field(int file_number, std::string &target);
// A whole number from -32768 to 32767, written as an optional sign and
// digits; anything else is a failure.
Status read_field(int file_number, int16_t &target);

// Reads fixed record k (from 1); record points at the record buffer of
// the file: record_length bytes, zero-filled after a short read, valid
// until the next read. A read error is tried once more before it fails;
// the records that could not be read then run up to failed_records_end,
// the end of their block (the file may end before it).
Status read_record(int file_number, long long record_number, const unsigned char *&record);
long long failed_records_end(int file_number);

bool at_end(int file_number);
// For a record file: the length as last seen by a read from the disk.
long long file_length(int file_number);

// In MODE_WRITE, text written one piece after another; a failed write
// leaves nothing of itself behind the file's former end.
Status write_text(int file_number, const std::string &text);
Status write_line(int file_number, const std::string &text);

// Every byte of a file, as it is (an end-of-file mark included), read
// through a number of its own that is closed again at once; a missing
// file fails as opening it for reading does.
Status read_whole_file(const std::string &name, std::string &bytes);

// Probe: whether the file opens in that mode (it is closed again at once).
Status probe_file(const std::string &name, OpenMode mode);

// Deletes exactly the named file (no wildcards); a missing or read-only
// file, or one open under a number, is a failure.
Status delete_file(const std::string &name);
// Whether delete_file would remove the named file now, removing nothing:
// success when it would (there) or when nothing has that name (not there),
// else the failure it would meet.
Status removable_file(const std::string &name, bool &there);
