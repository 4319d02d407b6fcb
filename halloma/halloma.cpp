// halloma: the new-user welcome generator. Reads the host's drop file for
// the caller of the current call and appends a welcome screen to that
// caller's three display screens, named after the caller's number.

#include "config.h"
#include "console.h"
#include "files.h"
#include "program.h"
#include "screens.h"
#include "text.h"

#include <cstdint>

static const ProgramDescription halloma_program = {
    "halloma",
    "10.00b",
    "writes a welcome into the display screens of the current caller",
    "Run it in the directory that holds HALLOMA.CFG (and HALLOMA.BBS, the\n"
    "welcome template, if you have one).\n",
    TRAP_STORES_ONE,
    "Exiting...",
    false,
    "Ambrelay",
    11,
};

static std::string build_welcome_screen(const std::string &selector);

static const CardDescription welcome_card = {
    "HALLOMA.BBS",
    "Using HALLOMA.BBS For Welcome Screen",
    "Using Internal Screen For New User Screen",
    true,
    build_welcome_screen,
    "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FH@X07alloma "
    "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0",
    false,
    false,
};

static ErrorFlag error_flag(halloma_program.trap_style);
static std::string host_dir;
static std::string drop_dir;
static std::string greeting_selector;
static int16_t caller_number = 0;
static std::string caller_name;

static void read_halloma_config();
static void read_drop_file();
static void write_welcome_screens(int16_t number, const std::string &host,
                                  const std::string &selector);

int main(int argc, char **argv)
{
    start_program(halloma_program, argc, argv);
    print_door_banner();
    read_halloma_config();
    set_colour(15);
    read_drop_file();
    print_text("Creating Welcome File For ");
    print_data(caller_name);
    end_line();
    if (!stop_requested())
        write_welcome_screens(caller_number, host_dir, greeting_selector);
    print_line("");
    exit_sequence();
}

// The three lines of HALLOMA.CFG: host directory, drop-file directory and
// greeting selector, each normalised.
static void read_halloma_config()
{
    std::vector<std::string> values;
    switch (read_config_file("HALLOMA.CFG", 3, values, error_flag)) {
    case CONFIG_MISSING:
        show_error({{"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is"},
                    {"       in ", searched_directory(), " when Halloma loads."}});
    case CONFIG_SHORT:
        show_error({{"ERROR: HALLOMA.CFG does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case CONFIG_READ:
        break;
    }
    host_dir = values[0];
    drop_dir = values[1];
    greeting_selector = values[2];
}

// The caller's number and name from the first two lines of KESTRO.SYS. A
// first line that holds no caller's number (an empty or half-written drop
// file, junk) ends the run: the welcome would go into no caller's screens,
// or into another caller's. The name line is not tested: a name that
// cannot be read stays empty, and the flag its read leaves makes the
// writer take the built-in screen.
static void read_drop_file()
{
    std::string path = drop_dir + "\\KESTRO.SYS";
    int n = free_file_number();
    Status opened = open_file(path, MODE_READ_SHARED, n);
    error_flag.record(opened);
    if (opened.error == ERR_DRIVE_NOT_MAPPED)
        show_unmapped_drive(path, 2, "HALLOMA.CFG");
    if (error_flag.is_set())
        show_not_found(
            {{"ERROR: ", from_file(drop_dir), "\\KESTRO.SYS was not found. Check line 2 in your"},
             {"       HALLOMA.CFG file."}},
            path);
    Status number = read_field(n, caller_number);
    error_flag.record(number);
    if (number.error == ERR_DEVICE_IO)
        show_error({{"ERROR: ", from_file(drop_dir),
                     "\\KESTRO.SYS could not be read. Check line 2 in your"},
                    {"       HALLOMA.CFG file."}});
    if (number.error == ERR_PAST_END)
        show_error({{"ERROR: ", from_file(drop_dir),
                     "\\KESTRO.SYS is empty. It must name the caller on its"},
                    {"       first line, a whole number from -32768 to 32767."}});
    if (number.failed())
        show_error({{"ERROR: ", from_file(drop_dir),
                     "\\KESTRO.SYS does not name a caller. Its first line must"},
                    {"       be a whole number from -32768 to 32767."}});
    error_flag.record(read_line(n, caller_name));
    error_flag.record(close_file(n));
}

// Appends the caller's welcome to the three screen files named after the
// caller's number: the template HALLOMA.BBS when it can be opened, else the
// built-in welcome screen with the credit footer in the .BBS file and the
// pause line alone in the others.
static void write_welcome_screens(int16_t number, const std::string &host,
                                  const std::string &selector)
{
    report_unwritten_screens(
        write_card(welcome_card, error_flag, host, trim_spaces(number_text(number)), selector));
}

// The built-in welcome screen: a greeting, a framed banner that spells
// Welcome in half-block letters, and three lines of welcome that name the
// board. The decorative run of the bottom rule is a sun and a greeting,
// 19 cells.
static std::string build_welcome_screen(const std::string &selector)
{
    return screen_text({
        selector == "A" ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,",
        screen_row("@X09 @X0D<@X05(=*57)@X0D>"),
        screen_row("@X0D{( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F( *8)@X3B[@X0B^( *36)@X0D{"),
        screen_row("@X05|( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0F    "
                   "@X3B[@X0B^^@X3B]@X0F  @X3B[@X0B^]@X3B]@X0F  @X3B[@X0B[^@X3B]@X0B[^@X3B]@X0F  "
                   "@X3B[@X0B^^@X3B]@X0F( *8)@X05|"),
        screen_row("@X05|( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B[_@X3B]@X0F  @X3B[@X0F    "
                   "@X3B[@X0F( *5)@X3B[@X0F  @X3B]@X0F  @X3B[@X0F  @X3B]@X0F  @X3B]@X0F  "
                   "@X3B[@X0B[_@X3B]@X0F( *8)@X05|"),
        screen_row("@X05|( *6)@X3B[@X0B[_@X3B]@X0B[_@X3B]@X0F  @X3B[@X0B___  @X3B[@X0B_]  "
                   "@X3B[@X0B__@X3B]@X0F  @X3B[@X0B__@X3B]@X0F  @X3B[@X0F  @X3B]@X0F  @X3B]@X0F  "
                   "@X3B[@X0B___( *8)@X05|"),
        screen_row("@X0D}( *59)}"),
        screen_row("@X0D <@X05(=*30) @X0D*@X0BGlad You Found Us! @X05(=*6)@X0D>"),
        "@X0D  @X0B@BOARDNAME@@X09's Records show that you are a new user.",
        "@X09  We here at @X0B@BOARDNAME@ @X09wish to extend to you a warm",
        "@X09  welcome, and thank you for calling.",
    });
}
