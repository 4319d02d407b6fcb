// Display screens: where a screen's files live, joining a template to a
// screen, and the footer that the card and welcome writers put last.

#include "door.h"

const char *const screen_extensions[3] = {".BBS", ".ANS", ".RIP"};

static const char *const CREDIT_WISHLY =
    "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FW@X07ishly "
    "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0";
static const char *const CREDIT_HALLOMA =
    "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FH@X07alloma "
    "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0";
static const char *const PAUSE_LINE = "@X0F@PAUSE@@X07";

std::string screen_path(const std::string &host_dir, const std::string &base,
                        const std::string &extension)
{
    return host_dir + "\\DISPLAY\\" + base + extension;
}

// Runs "COPY P + T P > NUL" for the screen path P of the screen number and
// extension, so that the template's text follows what P already holds.
void join_template(const std::string &host_dir, const std::string &screen_number,
                   const std::string &extension, const std::string &template_name)
{
    std::string p = screen_path(host_dir, screen_number, extension);
    run_command("COPY " + p + " + " + template_name + " " + p + " > NUL");
}

int open_screen_for_append(const std::string &host_dir, const std::string &base,
                           const std::string &extension)
{
    int n = free_file_number();
    open_file(screen_path(host_dir, base, extension), MODE_APPEND_SHARED, n);
    return n;
}

void write_credit_footer(int file_number, DoorProgram program)
{
    write_line(file_number,
               program == PROGRAM_HALLOMA ? CREDIT_HALLOMA : CREDIT_WISHLY);
    write_pause_line(file_number);
}

void write_pause_line(int file_number)
{
    write_line(file_number, PAUSE_LINE);
}
