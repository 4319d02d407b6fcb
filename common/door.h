#pragma once

// The shared door layer: console and exit, the error trap, guarded file
// access, configuration reading, the in-process command interpreter, and
// the display-screen conventions that all three programs agree on.
//
// Every operation that can fail records the failure in error_flag and
// returns normally; nothing here throws and nothing here stops the run
// except show_error and exit_sequence.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The programs of the suite and start-up.

enum DoorProgram { PROGRAM_WISHLY, PROGRAM_HALLOMA, PROGRAM_ROTAVIA };

// Help and version texts for the two arguments the programs answer.
struct ProgramInfo {
    DoorProgram program;
    const char *name;      // "wishly"
    const char *version;   // "10.00b"
    const char *summary;   // one line: what the program does
    const char *usage;     // further lines of --help, may be ""
};

// Sets up the console from the environment, answers --help and --version
// (printing and exiting 0), ignores every other argument, then clears
// error_flag and installs the error trap in the program's style.
void start_door(const ProgramInfo &info, int argc, char **argv);

// ---------------------------------------------------------------------------
// The error trap.

// The one program-wide error value: 0 or 1 in wishly and halloma, the number
// of the last failure in rotavia (which also stores 2 itself for a short
// master file; no failure produces 2).
extern int error_flag;

enum ErrorNumber {
    ERR_BAD_CALL = 10,        // an argument out of range (record 0, ...)
    ERR_BAD_FILE_NUMBER = 11, // no file open under that number
    ERR_NOT_FOUND = 12,       // the file does not exist
    ERR_PATH_NOT_FOUND = 13,  // a directory of the path does not exist
    ERR_ALREADY_OPEN = 14,    // opened for writing while already open
    ERR_ACCESS_DENIED = 15,   // read-only, a directory, no permission
    ERR_PAST_END = 16,        // input past end of file
    ERR_DISK_FULL = 17,       // no room for a write
    ERR_DEVICE_IO = 18,       // any other read or write error
    ERR_COMMAND = 19,         // a command line too long or not understood
    ERR_TOO_MANY_FILES = 20,  // no free file number
    ERR_ALREADY_EXISTS = 21,  // a file that must be new exists
};

enum TrapStyle { TRAP_FLAG, TRAP_NUMBER };

// From now on every failure stores 1 (TRAP_FLAG) or its number
// (TRAP_NUMBER) into error_flag.
void install_error_trap(TrapStyle style);

// What every failing operation calls.
void raise_error(int number);

// ---------------------------------------------------------------------------
// Console. Texts are bytes of code page 437. The console is 80 columns
// wide; items are placed by the fitting rule; the colour is a foreground
// number 0 to 15 (16 to 31 blinking) on black.

void set_colour(int foreground);
void print_text(const std::string &text);
void print_number(long long value);     // " 42 " or "-42 "
void end_line();
void print_line(const std::string &text);
void print_items(std::initializer_list<std::string_view> items);  // one print_text each

// A piece of a line printed in its own colour.
struct ColourPiece {
    const char *text;
    int colour;
};
void print_pieces(std::initializer_list<ColourPiece> pieces);  // the line is not ended

// The suite's credit line of the banners, as pieces (the line is not ended).
void print_suite_credit();
void move_to_column(int column);        // 1 to 80, on the current row
int cursor_column();                    // 1 to 80

std::string number_text(long long value);  // " 42" or "-42"

// The printed form of a number (" 42 ", "-42 ") as an item, kept on the
// stack for loops that print one per step.
struct NumberItem {
    char text[24];
    size_t length;
    std::string_view view() const { return std::string_view(text, length); }
};
NumberItem printed_number(long long value);
std::string real_text(double value);       // " 3.09765625", " 120", "-0.5"
std::string trim_spaces(const std::string &text);

// Prints each line of pieces in colour 12 (the first line starts with
// "ERROR: ", later lines with seven spaces, as the caller writes them),
// then runs the exit sequence.
[[noreturn]] void show_error(const std::vector<std::vector<std::string>> &lines);

// The program's exit sequence; ends the process with exit code 0.
[[noreturn]] void exit_sequence();

// Writes whatever the console still holds in its buffer.
void flush_console();

// The DOS console device "CON" opened as a file: its bytes reach the
// terminal beside the colour console (escape sequences only while colour
// is on, glyph codes as glyphs); a CR LF written to it is undone by the
// next move_to_column on the console's own row.
void console_device_write(const std::string &bytes);

// ---------------------------------------------------------------------------
// Files. Names are DOS paths (see dos_path.h). A file is known by a file
// number from 1 up.

enum OpenMode {
    MODE_READ_SHARED,         // read only, shared; missing file fails
    MODE_READ,                // read only; missing file fails
    MODE_RANDOM_READ_SHARED,  // fixed records, read only, shared; created empty
    MODE_APPEND_SHARED,       // read/write, shared, starts at the end mark
    MODE_WRITE,               // write only, cut to length 0
    MODE_BINARY_READ,         // byte positions from 1, read only; created empty
    MODE_BINARY_WRITE,        // byte positions from 1, write only; created
};

int free_file_number();
void open_file(const std::string &name, OpenMode mode, int file_number,
               int record_length = 0);
void close_file(int file_number);
void close_all_files();

// Line and field reading; a failed read leaves the target as it was.
void read_line(int file_number, std::string &target);
void read_field(int file_number, std::string &target);
void read_field(int file_number, int16_t &target);

// Reads fixed record k (from 1) and returns the record buffer of the file:
// record_length bytes, zero-filled after a short read, valid until the next
// read. Returns the buffer unchanged after a failed read, nullptr when the
// number names no record file.
const unsigned char *read_record(int file_number, long long record_number);

bool at_end(int file_number);
// For a record file: the length as last seen by a read from the disk.
long long file_length(int file_number);

void write_line(int file_number, const std::string &text);
void write_text(int file_number, const std::string &text);

// Binary access by 1-based byte position (rotavia's copy).
void read_bytes(int file_number, long long position, std::string &buffer);
void write_bytes(int file_number, long long position, const std::string &buffer);

// Deletes exactly the named file (no wildcards); a missing or read-only
// file is a failure.
void delete_file(const std::string &name);

// Puts file `from` in place of file `to` in one step (replacing it).
void rename_file(const std::string &from, const std::string &to);

// Whether two names reach the same existing file.
bool same_file(const std::string &a, const std::string &b);

// Whether an existing file may not be written (read-only).
bool is_read_only(const std::string &name);

// Creates a new, empty file in the directory of `beside` for writing by
// byte position under `file_number`, with a name no file had; returns that
// name, or "" (and a failure) when none could be made.
std::string open_temporary_file(const std::string &beside, int file_number);

// Probe: open for reading, test error_flag at once, close. True when the
// flag stayed clear.
bool probe_file(const std::string &name, OpenMode mode);

// ---------------------------------------------------------------------------
// Configuration.

std::string normalise_config_line(const std::string &line);
std::string fixed_field_text(const unsigned char *bytes, size_t width);

// Reads the first `count` lines of a configuration file in the current
// directory, normalised, into values; takes the program's error exit for a
// missing file (missing_lines) or one with too few lines (short_lines).
void read_config_file(const std::string &name, size_t count,
                      std::vector<std::string> &values,
                      const std::vector<std::vector<std::string>> &missing_lines,
                      const std::vector<std::vector<std::string>> &short_lines);

// The number value of a text: its leading decimal number (sign, digits,
// fraction, exponent), 0 when it does not begin with one.
double number_value(const std::string &text);

// ---------------------------------------------------------------------------
// The command interpreter, built in: it carries out the concatenating copy
// "COPY a + b c > NUL" that the programs use; a line longer than 124
// characters, or any other command, is a failure.

void run_command(const std::string &command_line);

// ---------------------------------------------------------------------------
// Process services.

void system_date(int &year, int &month, int &day);
double seconds_since_midnight();          // at the clock's resolution
void entropy_bytes(void *bytes, size_t count);

// ---------------------------------------------------------------------------
// Display screens.

std::string screen_path(const std::string &host_dir, const std::string &base,
                        const std::string &extension);
void join_template(const std::string &host_dir, const std::string &screen_number,
                   const std::string &extension, const std::string &template_name);
// Opens a screen file for appending, shared, under a free file number,
// which it returns.
int open_screen_for_append(const std::string &host_dir, const std::string &base,
                           const std::string &extension);
void write_credit_footer(int file_number, DoorProgram program);
void write_pause_line(int file_number);

extern const char *const screen_extensions[3];  // ".BBS", ".ANS", ".RIP"
