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

static ErrorFlag error_flag(wishly_program.trap_style);
static RunOptions run_options;
static std::string host_dir;
static std::string greeting_selector;
static std::string today_date;

static void read_wishly_config();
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
                    {"       in your current directory when Wishly loads."}});
    case CONFIG_SHORT:
        show_error({{"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case CONFIG_READ:
        break;
    }
    host_dir = values[0];
    greeting_selector = values[1];
}

// Tests that the user file exists, then opens it for fixed records.
static int open_user_file()
{
    std::string path = host_dir + "\\MWORK\\USERS.DAT";
    error_flag.record(probe_file(path, MODE_READ_SHARED));
    if (error_flag.is_set())
        show_error({{"ERROR: ", from_file(host_dir),
                     "\\MWORK\\USERS.DAT was not found. Check line 1 in your"},
                    {"       WISHLY.CFG file."}});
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
// second time is reported and passed over.
static void scan_user_file(int file_number)
{
    long long record_no = 0, length = -1;
    std::string total;
    while (!stop_requested()) {
        record_no++;
        const unsigned char *record;
        Status read = read_record(file_number, record_no, record);
        error_flag.record(read);
        if (read.failed() && read.error != ERR_BAD_CALL && read.error != ERR_BAD_FILE_NUMBER) {
            long long last = failed_records_end(file_number);
            report_unread_records(record_no, last);
            record_no = last;
            continue;
        }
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
    print_line(" - DONE");
    print_line("");
}

// Rewrites the progress line from column 1.
static void show_progress(long long record_no, const std::string &total)
{
    static ProgressLine progress("Examining User Record Number", "of", " Total User Records");
    progress.show(record_no, total);
}

// The records of a block the disk would not give, on a line of their own,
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
    write_card(birthday_card, error_flag, host_dir, trim_spaces(number_text(record_no)),
               greeting_selector);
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
