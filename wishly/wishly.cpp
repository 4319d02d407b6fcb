// wishly: the birthday-card generator. Walks the host's user file and, for
// every user born on today's month and day, appends a birthday card to that
// user's three display screens, named after the user's record number.

#include "config.h"
#include "console.h"
#include "files.h"
#include "platform.h"
#include "program.h"
#include "screens.h"
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The two fields of a user record that the scan reads.
struct UserRecord {
    static const int length = 1024;
    static const size_t name_offset = 0, name_width = 61;
    static const size_t birth_offset = 355, birth_width = 9;
};

static const ProgramDescription wishly_program = {
    "wishly",
    "10.00b",
    "writes a birthday card into the screens of every user born today",
    "Run it in the directory that holds WISHLY.CFG (and WISHLY.BBS, the card\n"
    "template, if you have one).\n",
    TRAP_STORES_ONE,
    "Exiting...",
    false,
    "Festoria",
    15,
};

static std::string build_birthday_screen(const std::string &selector);

static const CardDescription birthday_card = {
    "WISHLY.BBS",
    "Using WISHLY.BBS For Happy Birthday Screen",
    "Using Internal Screen For Happy Birthday Screen",
    false,
    build_birthday_screen,
    "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FW@X07ishly "
    "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0",
    true,
    true,
};

// Blocks of records in a row that could not be read, after which the scan
// ends: a file system that has gone away fails every read.
static const int MAX_FAILED_BLOCKS = 16;

// The unread records of the blocks that failed one after another.
struct UnreadRecords {
    long long first = 0, last = 0;
    int blocks = 0;
    void add(long long from, long long to);
    void report();
};

static ErrorFlag error_flag(wishly_program.trap_style);
static RunOptions run_options;
static std::string host_dir;
static std::string greeting_selector;
static std::string today_date;

static void read_wishly_config();
static std::string user_file_name();
static int open_user_file();
static std::string build_today_date();
static void scan_user_file(int file_number);
static void show_progress(long long record_no, const std::string &total);
static void report_unread_records(long long first, long long last);
static void write_birthday_card(long long record_no, const unsigned char *record);

int main(int argc, char **argv)
{
    run_options = start_program(wishly_program, argc, argv);
    print_door_banner();
    read_wishly_config();
    set_colour(15);
    int users = open_user_file();
    today_date = build_today_date();
    scan_user_file(users);
    exit_sequence();
}

static void read_wishly_config()
{
    std::vector<std::string> values;
    switch (read_config_file("WISHLY.CFG", 2, values, error_flag)) {
    case CONFIG_MISSING:
        show_error({{"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is"},
                    {"       in ", searched_directory(), " when Wishly loads."}});
    case CONFIG_SHORT:
        show_error({{"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case CONFIG_READ:
        break;
    }
    host_dir = values[0];
    greeting_selector = values[1];
}

// The user file's DOS name.
static std::string user_file_name()
{
    return host_dir + "\\MWORK\\USERS.DAT";
}

// Tests that the user file exists, then opens it for fixed records.
static int open_user_file()
{
    std::string path = user_file_name();
    Status probed = probe_file(path, MODE_READ_SHARED);
    error_flag.record(probed);
    if (probed.error == ERR_DRIVE_NOT_MAPPED)
        show_unmapped_drive(path, 1, "WISHLY.CFG");
    if (error_flag.is_set())
        show_not_found({{"ERROR: ", from_file(host_dir),
                         "\\MWORK\\USERS.DAT was not found. Check line 1 in your"},
                        {"       WISHLY.CFG file."}},
                       path);
    int n = free_file_number();
    error_flag.record(open_file(path, MODE_RANDOM_READ_SHARED, n, UserRecord::length));
    return n;
}

// Today as MM/DD/YY.
static std::string build_today_date()
{
    int year, month, day;
    plat_today(year, month, day);
    char buf[16];
    snprintf(buf, sizeof buf, "%02d/%02d/%02d", month % 100, day % 100, year % 100);
    return buf;
}

// Examines every full record, rewriting one progress line, and hands each
// user born on today's month and day to the card writer; the progress
// line ends in " - DONE". A block of records that cannot be read even the
// second time is passed over; each run of such blocks is reported when it
// ends, as far as the file reaches (the longer of its length at the start
// and at the last good read), and after MAX_FAILED_BLOCKS of them in a row
// the disk is taken for gone.
static void scan_user_file(int file_number)
{
    long long record_no = 0, length = -1;
    long long start_length = file_length(file_number);
    UnreadRecords unread;
    std::string total;
    while (!stop_requested()) {
        record_no++;
        const unsigned char *record;
        Status read = read_record(file_number, record_no, record);
        error_flag.record(read);
        if (read.failed() && read.error != ERR_BAD_CALL && read.error != ERR_BAD_FILE_NUMBER) {
            long long whole = std::max(start_length, file_length(file_number)) / UserRecord::length;
            if (record_no > whole)
                break; // past the file's end: no records there
            long long last = std::min(failed_records_end(file_number), whole);
            unread.add(record_no, last);
            record_no = last;
            if (unread.blocks == MAX_FAILED_BLOCKS) {
                unread.report();
                show_error({{"ERROR: ", from_file(host_dir), "\\MWORK\\USERS.DAT cannot be read: ",
                             failure_reason(read, user_file_name()) + "."},
                            {"       The scan stopped after " +
                             std::to_string(unread.last - unread.first + 1) +
                             " records in a row could not be read."}});
            }
            continue;
        }
        unread.report();
        if (read.failed() || at_end(file_number))
            break;
        long long now = file_length(file_number);
        if (now != length) {
            length = now;
            total = real_text((double)length / UserRecord::length);
        }
        show_progress(record_no, total);
        if (memcmp(today_date.data(), record + UserRecord::birth_offset, 5) == 0)
            write_birthday_card(record_no, record);
    }
    unread.report();
    print_line(" - DONE");
    print_line("");
}

// Rewrites the progress line from column 1.
static void show_progress(long long record_no, const std::string &total)
{
    static ProgressLine progress("Examining User Record Number", "of", " Total User Records");
    progress.show(record_no, total);
}

// A run of blocks the disk would not give: noted block by block, reported
// once when it ends.
void UnreadRecords::add(long long from, long long to)
{
    if (blocks == 0)
        first = from;
    last = to;
    blocks++;
}

void UnreadRecords::report()
{
    if (blocks > 0)
        report_unread_records(first, last);
    blocks = 0;
}

// The records of blocks the disk would not give, on a line of their own,
// shown by a quiet run too; the run ends with exit status 1.
static void report_unread_records(long long first, long long last)
{
    print_line("");
    mute_console(false);
    set_colour(12);
    print_text("Could Not Read User Records");
    print_number(first);
    print_text("To");
    print_number(last);
    print_line("Of USERS.DAT");
    mute_console(run_options.quiet);
    set_colour(15);
    note_incomplete_run();
}

// Appends one user's card to the three screen files named after the
// record number.
static void write_birthday_card(long long record_no, const unsigned char *record)
{
    print_line("");
    std::string name = fixed_field_text(record + UserRecord::name_offset, UserRecord::name_width);
    print_text("Creating Birthday Card For ");
    print_data(name);
    end_line();
    report_unwritten_screens(write_card(birthday_card, error_flag, host_dir,
                                        trim_spaces(number_text(record_no)), greeting_selector));
    print_line("");
}

// The built-in birthday screen: a greeting, a framed banner that spells
// Happy B-Day in half-block letters, and three lines of wishes. The
// decorative run of the bottom border is a sun and a wish, 19 cells.
static std::string build_birthday_screen(const std::string &selector)
{
    return screen_text({
        selector == "A" ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,",
        screen_row("@X0D <@X05(=*61)@X0D>"),
        screen_row("@X0D{ @X3B[@X0F  @X3B]@X0F( *27)@X3B[@X0B^^@X3B]@X0F( *8)@X3B[@X0B^^_( *15)"
                   "@X0D{"),
        screen_row("@X05| @X3B[@X0F  @X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0B^]@X3B]@X0F  "
                   "@X3B[@X0B^]@X3B]@X0F  @X3B[@X0F  @X3B]@X0F   @X3B[@X0B__^( *8)@X3B[@X0F  "
                   "@X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0F  @X3B]@X09   @X05|"),
        screen_row("@X05| @X3B[@X0B^^@X3B](@X0F  @X3B[@X0F  @X3B]*4)@X0F   @X3B[@X0F  @X3B]@X0F  "
                   "@X0B^^^^  @X3B[@X0F  @X3B](@X0F  @X3B[@X0F  @X3B]*2)@X09   @X05|"),
        screen_row("@X05| @X3B[@X0F  @X3B]@X0F  @X3B[@X0B_]@X3B](@X0F  @X3B[@X0B__@X3B]*3)@X0F   "
                   "@X3B[@X0B__@X3B]@X0F( *8)@X3B[@X0B__^  @X3B[@X0B_]@X3B]@X0F  @X3B[@X0B__@X3B]"
                   "@X09   @X05|"),
        screen_row("@X0D}( *13)@X3B[@X0F( *5)@X3B[@X0F( *5)@X0B___@X3B]@X0F( *27)@X0B___@X3B]@X09"
                   "   @X0D}"),
        screen_row("@X0D <@X05(=*34) @X0D*@X0BMany Happy Returns @X05(=*6)@X0D>"),
        "@X0D  @X0B@BOARDNAME@@X09's Records show that @X0B@BIRTHDATE@ @X09is your",
        "@X09  Birthday. We here at @X0B@BOARDNAME@ @X09wish to extend to you",
        "@X09  a Happy Birthday wish, and thank you for calling.",
    });
}
