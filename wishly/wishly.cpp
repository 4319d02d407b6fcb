// wishly: the birthday-card generator. Walks the host's user file and, for
// every user born on today's month and day, appends a birthday card to that
// user's three display screens, named after the user's record number.

#include "door.h"

#include <cstdio>
#include <cstring>

// The two fields of a user record that the scan reads.
struct UserRecord {
    static const int length = 1024;
    static const size_t name_offset = 0, name_width = 61;
    static const size_t birth_offset = 355, birth_width = 9;
};

static const ProgramInfo wishly_info = {
    PROGRAM_WISHLY, "wishly", "10.00b",
    "writes a birthday card into the display screens of every user born today",
    "Run it with no arguments in the directory that holds WISHLY.CFG (and\n"
    "WISHLY.BBS, the card template, if you have one).\n",
};

static const char *const TEMPLATE_NAME = "WISHLY.BBS";

static std::string host_dir;
static std::string greeting_selector;
static std::string today_date;

static void show_banner();
static void read_wishly_config();
static int open_user_file();
static std::string build_today_date();
static void scan_user_file(int file_number);
static void show_progress(long long record_no, const std::string &total,
                          bool total_changed);
static void write_birthday_card(long long record_no, const unsigned char *record);
static std::string build_birthday_screen(const std::string &selector);

int main(int argc, char **argv)
{
    start_door(wishly_info, argc, argv);
    show_banner();
    read_wishly_config();
    set_colour(15);
    int users = open_user_file();
    today_date = build_today_date();
    scan_user_file(users);
    return 0;
}

// The title and credit lines between two empty lines.
static void show_banner()
{
    print_line("");
    print_pieces({{"W", 15}, {"ishly", 7}, {" (F", 15}, {"estoria", 7},
                  {") ", 15}, {"10", 11}, {".", 9}, {"00b", 11}, {" F", 15},
                  {"or ", 7}, {"K", 15}, {"estro", 7}, {"/P", 15}, {"ro ", 7},
                  {"10", 11}, {".", 9}, {"00", 11}});
    end_line();
    print_suite_credit();
    end_line();
    print_line("");
}

static void read_wishly_config()
{
    std::vector<std::string> values;
    read_config_file(
        "WISHLY.CFG", 2, values,
        {{"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is"},
         {"       in your current directory when Wishly loads."}},
        {{"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make"},
         {"       sure this file is set up correctly."}});
    host_dir = values[0];
    greeting_selector = values[1];
}

// Tests that the user file exists, then opens it for fixed records.
static int open_user_file()
{
    std::string path = host_dir + "\\MWORK\\USERS.DAT";
    if (!probe_file(path, MODE_READ_SHARED))
        show_error({{"ERROR: ", host_dir, "\\MWORK\\USERS.DAT was not found. Check line 1 in your"},
                    {"       WISHLY.CFG file."}});
    int n = free_file_number();
    open_file(path, MODE_RANDOM_READ_SHARED, n, UserRecord::length);
    return n;
}

// Today as MM/DD/YY.
static std::string build_today_date()
{
    int year, month, day;
    system_date(year, month, day);
    char buf[16];
    snprintf(buf, sizeof buf, "%02d/%02d/%02d", month % 100, day % 100, year % 100);
    return buf;
}

// Examines every full record, rewriting one progress line, and hands each
// user born on today's month and day to the card writer.
static void scan_user_file(int file_number)
{
    long long record_no = 0, length = -1;
    std::string total;
    for (;;) {
        record_no++;
        const unsigned char *record = read_record(file_number, record_no);
        if (record == nullptr || at_end(file_number))
            break;
        long long now = file_length(file_number);
        bool total_changed = now != length;
        if (total_changed) {
            length = now;
            total = real_text((double)length / UserRecord::length);
        }
        show_progress(record_no, total, total_changed);
        if (memcmp(today_date.data(), record + UserRecord::birth_offset, 5) == 0)
            write_birthday_card(record_no, record);
    }
    print_line(" - DONE");
    print_line("");
    exit_sequence();
}

// Rewrites the progress line from column 1. Its five pieces go out by the
// fitting rule; when the whole line fits on the row that is the line
// itself, so it is kept and only the record number in it is written anew
// from one record to the next.
static void show_progress(long long record_no, const std::string &total,
                          bool total_changed)
{
    static const std::string examining = "Examining User Record Number", of = "of",
                             total_records = " Total User Records";
    static std::string line;
    static size_t number_length = 0;
    NumberItem number = printed_number(record_no);
    if (total_changed || number.length != number_length) {
        line = examining + std::string(number.view()) + of + total + total_records;
        number_length = number.length;
    } else {
        memcpy(&line[examining.size()], number.text, number.length);
    }
    move_to_column(1);
    if (line.size() <= 80)
        print_text(line);
    else
        print_items({examining, number.view(), of, total, total_records});
}

// Appends one user's card to the three screen files named after the
// record number: the template WISHLY.BBS when it can be opened, else the
// built-in birthday screen, then the credit footer.
static void write_birthday_card(long long record_no, const unsigned char *record)
{
    print_line("");
    std::string name = fixed_field_text(record + UserRecord::name_offset,
                                        UserRecord::name_width);
    print_text("Creating Birthday Card For ");
    print_text(name);
    end_line();

    bool internal = !probe_file(TEMPLATE_NAME, MODE_READ_SHARED);
    if (internal)
        error_flag = 0;

    std::string number = trim_spaces(number_text(record_no));
    if (internal) {
        print_line("Using Internal Screen For Happy Birthday Screen");
        for (const char *ext : screen_extensions) {
            int n = open_screen_for_append(host_dir, number, ext);
            write_line(n, build_birthday_screen(greeting_selector));
            write_credit_footer(n, PROGRAM_WISHLY);
            close_file(n);
        }
    } else {
        print_line("Using WISHLY.BBS For Happy Birthday Screen");
        for (const char *ext : screen_extensions) {
            join_template(host_dir, number, ext, TEMPLATE_NAME);
            int n = open_screen_for_append(host_dir, number, ext);
            write_line(n, "");
            write_credit_footer(n, PROGRAM_WISHLY);
            close_file(n);
        }
    }
    print_line("");
}

// ---------------------------------------------------------------------------
// The built-in birthday screen: a greeting, a framed banner that spells
// Happy B-Day in half-block letters, and three lines of wishes.

static const std::string X05 = "@X05", X09 = "@X09", X0B = "@X0B", X0D = "@X0D",
                         X0F = "@X0F", X3B = "@X3B";
static const char RIGHT = 16, LEFT = 17, UP = 30, DOWN = 31;
static const char VBAR = (char)186, HBAR = (char)205, LOWER = (char)220,
                  LEFT_HALF = (char)221, RIGHT_HALF = (char)222, UPPER = (char)223;

static std::string run(char c, size_t n)
{
    return std::string(n, c);
}

static std::string sp(size_t n)
{
    return std::string(n, ' ');
}

// A stroke on the left of a letter, a stroke on its right.
static std::string left_stroke()
{
    return X3B + RIGHT_HALF;
}

static std::string right_stroke()
{
    return X3B + LEFT_HALF;
}

// Two blank cells, then a letter whose inner cells are blank.
static std::string hollow_group()
{
    return X0F + sp(2) + left_stroke() + X0F + sp(2) + right_stroke();
}

static std::string build_birthday_screen(const std::string &selector)
{
    std::string greeting = selector == "A" ? "@CLS@@X0B@ALIAS@@X09,"
                                           : "@CLS@@X0B@FIRST@@X09,";
    std::string top = X0D + " " + LEFT + X05 + run(HBAR, 61) + X0D + RIGHT;

    std::string row1 = X0D + UP + sp(1) + left_stroke() + X0F + sp(2) +
                       right_stroke() + X0F + sp(27) + left_stroke() + X0B +
                       run(UPPER, 2) + right_stroke() + X0F + sp(8) +
                       left_stroke() + X0B + run(UPPER, 2) + LOWER + sp(15) +
                       X0D + UP;

    std::string row2 = X05 + VBAR + sp(1) + left_stroke() + X0F + sp(2) +
                       right_stroke() + X0F + sp(2) + left_stroke() + X0B +
                       run(UPPER, 2) + right_stroke() + X0F + sp(2) +
                       left_stroke() + X0B + UPPER + LEFT_HALF + right_stroke() +
                       X0F + sp(2) + left_stroke() + X0B + UPPER + LEFT_HALF +
                       right_stroke() + X0F + sp(2) + left_stroke() + X0F +
                       sp(2) + right_stroke() + X0F + sp(3) + left_stroke() +
                       X0B + run(LOWER, 2) + UPPER + sp(8) + left_stroke() +
                       X0F + sp(2) + right_stroke() + X0F + sp(2) +
                       left_stroke() + X0B + run(UPPER, 2) + right_stroke() +
                       X0F + sp(2) + left_stroke() + X0F + sp(2) +
                       right_stroke() + X09 + sp(3) + X05 + VBAR;

    std::string row3 = X05 + VBAR + sp(1) + left_stroke() + X0B +
                       run(UPPER, 2) + right_stroke();
    for (int i = 0; i < 4; i++)
        row3 += hollow_group();
    row3 += X0F + sp(3) + left_stroke() + X0F + sp(2) + right_stroke() + X0F +
            sp(2) + X0B + run(UPPER, 4) + sp(2) + left_stroke() + X0F + sp(2) +
            right_stroke();
    for (int i = 0; i < 2; i++)
        row3 += hollow_group();
    row3 += X09 + sp(3) + X05 + VBAR;

    std::string row4 = X05 + VBAR + sp(1) + left_stroke() + X0F + sp(2) +
                       right_stroke() + X0F + sp(2) + left_stroke() + X0B +
                       LOWER + LEFT_HALF + right_stroke();
    for (int i = 0; i < 3; i++)
        row4 += X0F + sp(2) + left_stroke() + X0B + run(LOWER, 2) + right_stroke();
    row4 += X0F + sp(3) + left_stroke() + X0B + run(LOWER, 2) + right_stroke() +
            X0F + sp(8) + left_stroke() + X0B + run(LOWER, 2) + UPPER + sp(2) +
            left_stroke() + X0B + LOWER + LEFT_HALF + right_stroke() + X0F +
            sp(2) + left_stroke() + X0B + run(LOWER, 2) + right_stroke() + X09 +
            sp(3) + X05 + VBAR;

    std::string row5 = X0D + DOWN + sp(13) + left_stroke() + X0F + sp(5) +
                       left_stroke() + X0F + sp(5) + X0B + run(LOWER, 3) +
                       right_stroke() + X0F + sp(27) + X0B + run(LOWER, 3) +
                       right_stroke() + X09 + sp(3) + X0D + DOWN;

    // The decorative run of the bottom border: a sun and a wish, 19 cells.
    std::string decoration = X0D + (char)15 + X0B + "Many Happy Returns";
    std::string bottom = X0D + " " + LEFT + X05 + run(HBAR, 34) + " " +
                         decoration + " " + X05 + run(HBAR, 6) + X0D + RIGHT;

    const std::string lines[] = {
        greeting, top, row1, row2, row3, row4, row5, bottom,
        "@X0D  @X0B@BOARDNAME@@X09's Records show that @X0B@BIRTHDATE@ @X09is your",
        "@X09  Birthday. We here at @X0B@BOARDNAME@ @X09wish to extend to you",
        "@X09  a Happy Birthday wish, and thank you for calling.",
    };
    std::string screen;
    for (const std::string &line : lines)
        screen += line + "\r\n";
    return screen;
}
