// kestro-users: lists the records of the host's user file (number, name,
// birth date, and whether a run of wishly today would card the user), and
// adds or sets a record, for a sysop who tries the programs on a tree of
// his own.
//
//   kestro-users [-C DIR] [-f FILE] [list]
//   kestro-users [-C DIR] [-f FILE] add NAME MM/DD/YY
//   kestro-users [-C DIR] [-f FILE] set NUMBER NAME MM/DD/YY
//
// The user file is FILE (a DOS name, or a path of this machine), else
// <host>\MWORK\USERS.DAT of the host directory that line 1 of WISHLY.CFG
// names, read from the current directory or DIR.

#include "config.h"
#include "console.h"
#include "dos_names.h"
#include "host_files.h"
#include "platform.h"
#include "run_record.h"
#include "text.h"

#include <cstdio>
#include <getopt.h>
#include <string>
#include <vector>

// The record's layout, as the host writes it: 1024 bytes, the name at
// offset 0 in 61 bytes, the birth date at 355 as MM/DD/YY in 9 bytes, each
// padded with NUL bytes.
static const size_t RECORD_LENGTH = 1024;
static const size_t NAME_OFFSET = 0, NAME_WIDTH = 61;
static const size_t BIRTH_OFFSET = 355, BIRTH_WIDTH = 9;
// Records read at once while listing.
static const size_t LIST_BLOCK = 64;

struct UsersCommand {
    std::string directory; // -C
    std::string file;      // -f, "" for WISHLY.CFG's
    std::vector<std::string> words;
};

static const char USAGE[] =
    "Usage: kestro-users [-C DIR] [-f FILE] [list]\n"
    "       kestro-users [-C DIR] [-f FILE] add NAME MM/DD/YY\n"
    "       kestro-users [-C DIR] [-f FILE] set NUMBER NAME MM/DD/YY\n"
    "kestro-users " DOOR_SUITE_VERSION
    " lists the host's user records and makes records to try the\n"
    "programs with.\n"
    "\n"
    "  list                  each record's number, name and birth date, and \"card\"\n"
    "                        where a run of wishly today would card the user\n"
    "  add NAME MM/DD/YY     a new record at the end (MM/DD/YY may be \"today\")\n"
    "  set NUMBER NAME MM/DD/YY\n"
    "                        the name and birth date of record NUMBER, the rest of\n"
    "                        the record kept (a record past the end is added, with\n"
    "                        empty records before it)\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR   read WISHLY.CFG from DIR\n"
    "  -f, --file=FILE       the user file itself (a DOS name or a path), instead of\n"
    "                        <host>\\MWORK\\USERS.DAT of line 1 of WISHLY.CFG\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version and the licence\n"
    "\n"
    "Exit status: 0 when done, 1 when the file cannot be read or written, 2 for a\n"
    "command line it refused.\n";

[[noreturn]] static void refuse(const std::string &problem)
{
    std::string text =
        "kestro-users: " + problem + "\nTry 'kestro-users --help' for more information.\n";
    plat_write_stderr(text.data(), text.size());
    plat_exit(2);
}

[[noreturn]] static void fail(const std::string &problem)
{
    finish_console();
    std::string text = "kestro-users: " + problem + "\n";
    plat_write_stderr(text.data(), text.size());
    plat_exit(1);
}

[[noreturn]] static void answer(const std::string &text)
{
    plat_write_stdout(text.data(), text.size());
    plat_exit(0);
}

// The options, then the command's words.
static UsersCommand read_command_line(int argc, char **argv)
{
    static const struct option long_options[] = {
        {"directory", required_argument, nullptr, 'C'},
        {"file", required_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    UsersCommand command;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":C:f:hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'C':
            command.directory = optarg;
            break;
        case 'f':
            command.file = optarg;
            break;
        case 'h':
            answer(USAGE);
        case 'V':
            answer("kestro-users " DOOR_SUITE_VERSION "\nKestro door utilities " DOOR_SUITE_VERSION
                   "\nCopyright (c) 2026 The Quillmoor Door Works Team\n"
                   "MIT License: free to use, copy, change and share, without warranty.\n");
        case ':':
            refuse("option '" + visible_text(argv[optind - 1]) + "' needs a value");
        default:
            refuse("unknown option '" + visible_text(argv[optind - 1]) + "'");
        }
    }
    for (int i = optind; i < argc; i++)
        command.words.push_back(argv[i]);
    return command;
}

// The user file's DOS name: -f's, else that of the host WISHLY.CFG names.
static std::string user_file_name(const UsersCommand &command)
{
    if (!command.file.empty())
        return command.file;
    std::vector<std::string> values;
    ConfigOutcome read = read_config_file("WISHLY.CFG", 1, values);
    if (read == CONFIG_MISSING)
        fail("WISHLY.CFG is not in " +
             (command.directory.empty() ? std::string("this directory")
                                        : "'" + command.directory + "'") +
             "; name the user file with -f FILE");
    if (read == CONFIG_SHORT || values[0].empty())
        fail("WISHLY.CFG names no host directory on its first line");
    return host_directory_value(values[0]) + "\\MWORK\\USERS.DAT";
}

// Today's month and day as the birth date field writes them ("MM/DD"):
// the system's date, or the day DOOR_TEST_TODAY names (YYYY-MM-DD) for
// the tests alone.
static std::string today_month_day()
{
    std::string text;
    if (plat_getenv("DOOR_TEST_TODAY", text) && text.size() == 10 && text[4] == '-')
        return text.substr(5, 2) + "/" + text.substr(8, 2);
    int year, month, day;
    plat_today(year, month, day);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d/%02d", month, day);
    return buf;
}

// Today's date in the field's form, MM/DD/YY.
static std::string today_date()
{
    int year, month, day;
    plat_today(year, month, day);
    char buf[12];
    std::snprintf(buf, sizeof buf, "%s/%02d", today_month_day().c_str(), year % 100);
    return buf;
}

// Why a file could not be used, in a sysop's words, with its host path.
static std::string reason_for(Status status, const std::string &name)
{
    std::string reason = status_reason(status, canonical_dos_name(name).drive);
    std::string host = host_path_looked_for(name);
    return name + (host.empty() || host == name ? "" : " (" + host + ")") + ": " + reason;
}

// One row of the list: the number right-aligned in 7 columns, the name,
// the birth date in column 50, "card" in column 60 for a user born today.
static void list_record(long long number, const unsigned char *record, const std::string &today)
{
    std::string name = fixed_field_text(record + NAME_OFFSET, NAME_WIDTH);
    std::string born = fixed_field_text(record + BIRTH_OFFSET, BIRTH_WIDTH);
    std::string shown = std::to_string(number);
    print_text(std::string(shown.size() < 7 ? 7 - shown.size() : 0, ' ') + shown + "  ");
    print_data(name.substr(0, 38));
    move_to_column(50);
    print_data(born);
    if (born.compare(0, 5, today) == 0) {
        move_to_column(60);
        print_text("card");
    }
    end_line();
}

// Lists every whole record; a part of a record at the end is named.
static void list_users(const std::string &name)
{
    PlatHandle file;
    PlatStat st;
    Status opened = open_to_read(name, file, st);
    if (opened.failed())
        fail(reason_for(opened, name));
    std::string today = today_month_day();
    print_line(" Number  Name                                    Born      Today");
    std::vector<unsigned char> block(LIST_BLOCK * RECORD_LENGTH);
    long long number = 0, offset = 0;
    for (;;) {
        size_t got = 0;
        Status read = plat_read_at(file, offset, block.data(), block.size(), got);
        if (read.failed())
            fail(reason_for(read, name));
        size_t whole = got / RECORD_LENGTH;
        for (size_t i = 0; i < whole; i++)
            list_record(++number, block.data() + i * RECORD_LENGTH, today);
        offset += (long long)got;
        if (got < block.size()) {
            if (got % RECORD_LENGTH != 0)
                print_line("        (and " + std::to_string(got % RECORD_LENGTH) +
                           " bytes of a record cut short)");
            break;
        }
    }
    plat_close(file);
    print_line(std::to_string(number) + (number == 1 ? " record" : " records"));
}

// A field's bytes: the text, NUL bytes after it.
static void put_field(std::vector<unsigned char> &record, size_t offset, size_t width,
                      const std::string &text)
{
    for (size_t i = 0; i < width; i++)
        record[offset + i] = i < text.size() ? (unsigned char)text[i] : 0;
}

// Whether a birth date has the field's form MM/DD/YY with a month 01 to
// 12 and a day 01 to 31.
static bool birth_date_form(const std::string &date)
{
    auto digits = [&](size_t at) {
        return date[at] >= '0' && date[at] <= '9' && date[at + 1] >= '0' && date[at + 1] <= '9';
    };
    if (date.size() != 8 || date[2] != '/' || date[5] != '/' || !digits(0) || !digits(3) ||
        !digits(6))
        return false;
    int month = (date[0] - '0') * 10 + (date[1] - '0'),
        day = (date[3] - '0') * 10 + (date[4] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Writes the name and birth date into record `number` (0: a new record at
// the end), keeping the record's other bytes; the file and the records
// before the number are made where they are missing. One write of the
// whole record.
static void set_user(const std::string &name, long long number, const std::string &user,
                     std::string born)
{
    if (born == "today")
        born = today_date();
    if (user.empty() || user.size() > NAME_WIDTH - 1)
        refuse("a name has 1 to " + std::to_string(NAME_WIDTH - 1) + " bytes, not " +
               std::to_string(user.size()));
    if (!birth_date_form(born))
        refuse("a birth date reads MM/DD/YY (or \"today\"), not '" + visible_text(born) + "'");
    HostFile host;
    PlatStat st;
    Status found = disk_file(name, host, st);
    PlatHandle file = NO_HANDLE;
    bool created = false;
    if (found.ok())
        found = plat_open_write_at(host.dir, host.name, PLAT_CREATE_MISSING, file, st, created);
    if (found.failed())
        fail(reason_for(found, name));
    long long records = (st.size + (long long)RECORD_LENGTH - 1) / (long long)RECORD_LENGTH;
    if (number == 0)
        number = records + 1;
    std::vector<unsigned char> record(RECORD_LENGTH, 0);
    long long offset = (number - 1) * (long long)RECORD_LENGTH;
    size_t got = 0;
    Status done = number <= records ? plat_read_at(file, offset, record.data(), RECORD_LENGTH, got)
                                    : success();
    put_field(record, NAME_OFFSET, NAME_WIDTH, user);
    put_field(record, BIRTH_OFFSET, BIRTH_WIDTH, born);
    if (done.ok())
        done = plat_write_at(file, offset, record.data(), RECORD_LENGTH);
    plat_close(file);
    if (done.failed())
        fail(reason_for(done, name));
    print_text("Record " + std::to_string(number) + ": ");
    print_data(user);
    print_line(", born " + born + (created ? " (" + name + " made)" : ""));
}

// A record number from 1 up.
static long long record_number(const std::string &text)
{
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > 100000000)
            refuse("a record number is a whole number from 1 up, not '" + visible_text(text) + "'");
        n = n * 10 + (c - '0');
    }
    if (text.empty() || n < 1)
        refuse("a record number is a whole number from 1 up, not '" + visible_text(text) + "'");
    return n;
}

int main(int argc, char **argv)
{
    plat_start();
    plat_utf8_arguments(argc, argv);
    UsersCommand command = read_command_line(argc, argv);
    std::vector<std::string> &w = command.words;
    std::string verb = w.empty() ? "list" : w[0];
    size_t needed = verb == "list" ? 1 : verb == "add" ? 3 : verb == "set" ? 4 : 0;
    if (needed == 0)
        refuse("unknown command '" + visible_text(verb) + "'");
    if (w.size() > needed || (!w.empty() && w.size() < needed))
        refuse("'" + verb + "' takes " + std::to_string(needed - 1) + " values");
    anchor_drive_map();
    if (!command.directory.empty()) {
        Status entered = plat_chdir(command.directory);
        if (entered.error == ERR_NOT_FOUND)
            entered = failure(ERR_PATH_NOT_FOUND);
        if (entered.failed())
            refuse("cannot enter the directory '" + visible_text(command.directory) +
                   "': " + status_reason(entered));
    }
    start_console(false);
    std::string name = user_file_name(command);
    if (verb == "list")
        list_users(name);
    else if (verb == "add")
        set_user(name, 0, w[1], w[2]);
    else
        set_user(name, record_number(w[1]), w[2], w[3]);
    finish_console();
    plat_exit(0);
}
