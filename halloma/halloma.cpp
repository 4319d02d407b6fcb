// halloma: the new-user welcome generator. Reads the host's drop file for
// the caller of the current call and appends a welcome screen to that
// caller's three display screens, named after the caller's number.

#include "door.h"

#include <cstdint>

static const ProgramInfo halloma_info = {
    PROGRAM_HALLOMA, "halloma", "10.00b",
    "writes a welcome screen into the display screens of the current caller",
    "Run it with no arguments in the directory that holds HALLOMA.CFG (and\n"
    "HALLOMA.BBS, the welcome template, if you have one).\n",
};

static const char *const TEMPLATE_NAME = "HALLOMA.BBS";

static std::string host_dir;
static std::string drop_dir;
static std::string greeting_selector;
static int16_t caller_number = 0;
static std::string caller_name;

static void show_banner();
static void read_halloma_config();
static void read_drop_file();
static void write_welcome_screens(int16_t number, const std::string &host,
                                  const std::string &selector);
static std::string build_welcome_screen(const std::string &selector);

int main(int argc, char **argv)
{
    start_door(halloma_info, argc, argv);
    show_banner();
    read_halloma_config();
    set_colour(15);
    read_drop_file();
    print_text("Creating Welcome File For ");
    print_text(caller_name);
    end_line();
    write_welcome_screens(caller_number, host_dir, greeting_selector);
    print_line("");
    exit_sequence();
}

// The title and credit lines between two empty lines.
static void show_banner()
{
    print_line("");
    print_pieces({{"H", 15}, {"alloma", 7}, {" (A", 15}, {"mbrelay", 7},
                  {") ", 15}, {"10", 11}, {".", 9}, {"00b ", 11}, {"F", 15},
                  {"or ", 7}, {"K", 15}, {"estro", 7}, {"/P", 15}, {"ro ", 7},
                  {"10", 11}, {".", 9}, {"00", 11}});
    end_line();
    print_suite_credit();
    end_line();
    print_line("");
}

// The three lines of HALLOMA.CFG: host directory, drop-file directory and
// greeting selector, each normalised.
static void read_halloma_config()
{
    std::vector<std::string> values;
    read_config_file(
        "HALLOMA.CFG", 3, values,
        {{"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is"},
         {"       in your current directory when Halloma loads."}},
        {{"ERROR: HALLOMA.CFG does not have enough lines. Check your setup and make"},
         {"       sure this file is set up correctly."}});
    host_dir = values[0];
    drop_dir = values[1];
    greeting_selector = values[2];
}

// The caller's number and name from the first two lines of KESTRO.SYS. The
// reads are not tested: a value that cannot be read keeps its former value,
// and the flag they leave makes the writer take the built-in screen.
static void read_drop_file()
{
    int n = free_file_number();
    open_file(drop_dir + "\\KESTRO.SYS", MODE_READ_SHARED, n);
    if (error_flag == 1)
        show_error({{"ERROR: ", drop_dir, "\\KESTRO.SYS was not found. Check line 2 in your"},
                    {"       HALLOMA.CFG file."}});
    read_field(n, caller_number);
    read_line(n, caller_name);
    close_file(n);
}

// Appends the caller's welcome to the three screen files named after the
// caller's number: the template HALLOMA.BBS when it can be opened, else the
// built-in welcome screen with the credit footer in the .BBS file and the
// pause line alone in the others.
static void write_welcome_screens(int16_t number, const std::string &host,
                                  const std::string &selector)
{
    bool internal = !probe_file(TEMPLATE_NAME, MODE_READ_SHARED);
    if (internal)
        error_flag = 0;

    std::string base = trim_spaces(number_text(number));
    if (internal) {
        print_line("Using Internal Screen For New User Screen");
        for (const char *ext : screen_extensions) {
            int n = open_screen_for_append(host, base, ext);
            write_line(n, build_welcome_screen(selector));
            if (std::string(ext) == ".BBS")
                write_credit_footer(n, PROGRAM_HALLOMA);
            else
                write_pause_line(n);
            close_file(n);
        }
    } else {
        for (const char *ext : screen_extensions) {
            print_line("Using HALLOMA.BBS For Welcome Screen");
            join_template(host, base, ext, TEMPLATE_NAME);
            int n = open_screen_for_append(host, base, ext);
            write_pause_line(n);
            close_file(n);
        }
    }
}

// ---------------------------------------------------------------------------
// The built-in welcome screen: a greeting, a framed banner that spells
// Welcome in half-block letters, and three lines of welcome that name the
// board.

static const char RIGHT = 16, LEFT = 17, UP = 30, DOWN = 31;
static const char HBAR = (char)205;

static std::string run(char c, size_t n)
{
    return std::string(n, c);
}

static std::string sp(size_t n)
{
    return std::string(n, ' ');
}

// The letter rows are written with stand-ins for their glyphs, so that they
// read as the rows look: '[' the right half block (a stroke's left side,
// 222), ']' the left half block (221), '^' the upper half (223), '_' the
// lower half (220), '|' the frame's double bar (186).
static std::string glyphs(const std::string &pattern)
{
    std::string s = pattern;
    for (char &c : s) {
        switch (c) {
        case '[': c = (char)222; break;
        case ']': c = (char)221; break;
        case '^': c = (char)223; break;
        case '_': c = (char)220; break;
        case '|': c = (char)186; break;
        }
    }
    return s;
}

static std::string build_welcome_screen(const std::string &selector)
{
    std::string greeting = selector == "A" ? "@CLS@@X0B@ALIAS@@X09,"
                                           : "@CLS@@X0B@FIRST@@X09,";
    std::string top = "@X09 @X0D" + run(LEFT, 1) + "@X05" + run(HBAR, 57) +
                      "@X0D" + run(RIGHT, 1);

    std::string row1 = "@X0D" + run(UP, 1) + sp(6) +
                       glyphs("@X3B[@X0F  @X3B]@X0F  @X3B]@X0F") + sp(8) +
                       glyphs("@X3B[@X0B^") + sp(36) + "@X0D" + run(UP, 1);

    std::string row2 =
        glyphs("@X05|") + sp(6) +
        glyphs("@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0F") +
        sp(4) +
        glyphs("@X3B[@X0B^^@X3B]@X0F  @X3B[@X0B^]@X3B]@X0F  "
               "@X3B[@X0B[^@X3B]@X0B[^@X3B]@X0F  @X3B[@X0B^^@X3B]@X0F") +
        sp(8) + glyphs("@X05|");

    std::string row3 =
        glyphs("@X05|") + sp(6) +
        glyphs("@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B[_@X3B]@X0F  @X3B[@X0F") +
        sp(4) + glyphs("@X3B[@X0F") + sp(5) +
        glyphs("@X3B[@X0F  @X3B]@X0F  @X3B[@X0F  @X3B]@X0F  @X3B]@X0F  "
               "@X3B[@X0B[_@X3B]@X0F") +
        sp(8) + glyphs("@X05|");

    std::string row4 =
        glyphs("@X05|") + sp(6) +
        glyphs("@X3B[@X0B[_@X3B]@X0B[_@X3B]@X0F  @X3B[@X0B___  @X3B[@X0B_]  "
               "@X3B[@X0B__@X3B]@X0F  @X3B[@X0B__@X3B]@X0F  @X3B[@X0F  "
               "@X3B]@X0F  @X3B]@X0F  @X3B[@X0B___") +
        sp(8) + glyphs("@X05|");

    std::string row5 = "@X0D" + run(DOWN, 1) + sp(59) + run(DOWN, 1);

    // The decorative run of the bottom rule: a sun and a greeting, 19 cells.
    std::string decoration = "@X0D" + run((char)15, 1) + "@X0BGlad You Found Us!";
    std::string bottom = "@X0D " + run(LEFT, 1) + "@X05" + run(HBAR, 30) + " " +
                         decoration + " @X05" + run(HBAR, 6) + "@X0D" +
                         run(RIGHT, 1);

    const std::string lines[] = {
        greeting, top, row1, row2, row3, row4, row5, bottom,
        "@X0D  @X0B@BOARDNAME@@X09's Records show that you are a new user.",
        "@X09  We here at @X0B@BOARDNAME@ @X09wish to extend to you a warm",
        "@X09  welcome, and thank you for calling.",
    };
    std::string screen;
    for (const std::string &line : lines)
        screen += line + "\r\n";
    return screen;
}
