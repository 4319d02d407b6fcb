// showscreen: shows display screens on the terminal as the host shows them to
// a caller, for the sysop who designs them. Each file is played onto an
// 80-column canvas (parser.h reads its bytes, canvas.h lays them out,
// play.h joins the two) and the canvas's rows are written out in colour or
// as plain text (writer.h). This file owns stdin and stdout: it acts on
// the clears and pauses that stop the play.
//
// Read top-down: the driver, the command line, one file, then the clear
// and the pause, then stdout.

#include "canvas.h"
#include "console.h"
#include "cp437.h"
#include "parser.h"
#include "platform.h"
#include "play.h"
#include "screen_end.h"
#include "writer.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// What the command line asked for.
struct Settings {
    bool plain = false, info = false, no_pause = false;
    Samples samples;
    std::vector<std::string> files;
};

// stdout and stdin, and how the rows reach them, decided once from the
// settings and the terminal.
struct Output {
    TextLook look;       // rows carry SGR colours
    bool erase;          // a clear erases the terminal; otherwise a separator line
    bool wait;           // a pause waits for Enter on stdin
    int width;           // the terminal's columns, for taking a pause prompt away
    std::string pending; // what is still to be written to stdout
    bool failed = false; // a write to stdout has failed
};

static bool parse_command_line(int argc, char **argv, Settings &settings, int &status);
static void print_usage(Output &out);
static void print_version(Output &out);
static Output decide_output(const Settings &settings);
static bool show_file(const std::string &path, const Settings &settings, Output &out);
static bool read_whole_file(const std::string &path, std::string &bytes, std::string &error);
static void print_sauce_info(const SauceFields &sauce, Output &out);
static void show_screen(const std::string &bytes, size_t end, const Settings &settings,
                        Output &out);
static void show_clear(Canvas &c, Output &out);
static void show_pause(Canvas &c, Output &out);
static void wait_for_enter(Output &out);
static std::string glyphs_of(const std::string &bytes);
static void emit(Output &out, const std::string &text);
static bool flush_out(Output &out);
static void complain(const std::string &text);

// Shows each file named on the command line, one after the other.
int main(int argc, char **argv)
{
    Settings settings;
    int status = 0;
    plat_utf8_arguments(argc, argv);
    if (!parse_command_line(argc, argv, settings, status))
        return status;
    Output output = decide_output(settings);
    for (size_t i = 0; i < settings.files.size(); i++) {
        if (settings.files.size() > 1)
            emit(output, std::string(i > 0 ? "\n" : "") + "==> " + settings.files[i] + " <==\n");
        if (!show_file(settings.files[i], settings, output))
            status = 1;
    }
    if (!flush_out(output)) {
        complain("showscreen: cannot write the output\n");
        status = 1;
    }
    return status;
}

// Reads the options into `settings`. False when the run ends here: after
// --help or --version (status 0) or a refused command line (status 2).
static bool parse_command_line(int argc, char **argv, Settings &settings, int &status)
{
    enum { PLAIN = 256, INFO, NO_PAUSE, NAME, ALIAS, BOARD, BIRTHDATE, SYSOP, CITY, DATE, TIME };
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"plain", no_argument, nullptr, PLAIN},
        {"info", no_argument, nullptr, INFO},
        {"no-pause", no_argument, nullptr, NO_PAUSE},
        {"name", required_argument, nullptr, NAME},
        {"alias", required_argument, nullptr, ALIAS},
        {"board", required_argument, nullptr, BOARD},
        {"birthdate", required_argument, nullptr, BIRTHDATE},
        {"sysop", required_argument, nullptr, SYSOP},
        {"city", required_argument, nullptr, CITY},
        {"date", required_argument, nullptr, DATE},
        {"time", required_argument, nullptr, TIME},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'h':
        case 'V': {
            Output out;
            if (c == 'h')
                print_usage(out);
            else
                print_version(out);
            flush_out(out);
            status = 0;
            return false;
        }
        case PLAIN:
            settings.plain = true;
            break;
        case INFO:
            settings.info = true;
            break;
        case NO_PAUSE:
            settings.no_pause = true;
            break;
        case NAME:
            settings.samples.name = optarg;
            break;
        case ALIAS:
            settings.samples.alias = optarg;
            break;
        case BOARD:
            settings.samples.board = optarg;
            break;
        case BIRTHDATE:
            settings.samples.birthdate = optarg;
            break;
        case SYSOP:
            settings.samples.sysop = optarg;
            break;
        case CITY:
            settings.samples.city = optarg;
            break;
        case DATE:
            settings.samples.date = optarg;
            break;
        case TIME:
            settings.samples.time = optarg;
            break;
        default: {
            // A short option is named by its letter; a long one as written.
            std::string name;
            if (optopt > 0 && optopt < 256) {
                name = std::string("-") + (char)optopt;
            } else {
                name = argv[optind - 1];
                name = name.substr(0, name.find('='));
            }
            if (c == ':')
                complain("showscreen: option '" + name + "' needs a value\n");
            else if (optopt >= 256)
                complain("showscreen: option '" + name + "' takes no value\n");
            else
                complain("showscreen: unknown option '" + name + "'\n");
            complain("Try 'showscreen --help' for more information.\n");
            status = 2;
            return false;
        }
        }
    }
    for (int i = optind; i < argc; i++)
        settings.files.push_back(argv[i]);
    if (settings.files.empty()) {
        complain("showscreen: no screen file given\n");
        complain("Try 'showscreen --help' for more information.\n");
        status = 2;
        return false;
    }
    return true;
}

// The text of --help.
static void print_usage(Output &out)
{
    emit(out, "Usage: showscreen [OPTION]... FILE...\n"
              "Shows display screens (.BBS, .ANS) as a caller sees them: @X colour codes,\n"
              "@CLS@, @PAUSE@, macros with sample values, ANSI colour and cursor sequences\n"
              "and code page 437 glyphs, laid out on an 80-column screen.\n"
              "\n"
              "      --plain              write the rows as plain text, no escape sequences\n"
              "      --info               print the SAUCE title, author, group and date first\n"
              "      --no-pause           do not wait for Enter at @PAUSE@\n"
              "      --name=NAME          @NAME@, @FIRST@ and @LAST@ (default JOHN DOE)\n"
              "      --alias=ALIAS        @ALIAS@ (default JOHNNY)\n"
              "      --board=BOARD        @BOARDNAME@ (default THE SAMPLE BOARD)\n"
              "      --birthdate=MM/DD/YY @BIRTHDATE@ (default 01/05/70)\n"
              "      --sysop=NAME         @SYSOP@ (default THE SYSOP)\n"
              "      --city=CITY          @CITY@ (default ANYTOWN)\n"
              "      --date=MM/DD/YY      @DATE@ (default today)\n"
              "      --time=HH:MM         @TIME@ (default now)\n"
              "  -h, --help               show this help and exit\n"
              "  -V, --version            show the version and exit\n"
              "\n"
              "Colour is left out when NO_COLOR is set, and when stdout is not a terminal\n"
              "unless CLICOLOR_FORCE is set.\n"
              "Exit status: 0; 1 when a file cannot be read; 2 for a refused command line.\n");
}

// The text of --version.
static void print_version(Output &out)
{
    emit(out, "showscreen " DOOR_SUITE_VERSION "\n"
              "Kestro door utilities, free software under the MIT licence.\n");
}

// Colour, erasing and waiting, from the options, the environment and whether
// stdin and stdout are terminals that carry escape sequences (a console of
// Windows before version 10 does not: it gets the rows as plain text).
// Colour follows the suite's rule (console.h).
static Output decide_output(const Settings &settings)
{
    bool terminal = plat_stdout_is_terminal() && plat_terminal_escapes();
    Output out;
    out.look.colour = !settings.plain && console_colour_wanted();
    out.erase = !settings.plain && terminal;
    out.wait = !settings.plain && !settings.no_pause && terminal && plat_stdin_is_terminal();
    out.width = kColumns;
    if (terminal && plat_terminal_columns() > 0)
        out.width = plat_terminal_columns();
    return out;
}

// Shows one file. False, after a message on stderr, when it cannot be read.
static bool show_file(const std::string &path, const Settings &settings, Output &out)
{
    std::string bytes, error;
    if (!read_whole_file(path, bytes, error)) {
        flush_out(out);
        complain("showscreen: cannot read " + path + ": " + error + "\n");
        return false;
    }
    SauceFields sauce = read_sauce(bytes);
    if (settings.info)
        print_sauce_info(sauce, out);
    show_screen(bytes, (size_t)sauce.block, settings, out);
    return true;
}

// Reads a file whole. False with the reason when it cannot be read; only a
// regular file is read, so that a pipe or a device never hangs the run.
static bool read_whole_file(const std::string &path, std::string &bytes, std::string &error)
{
    PlatStat st;
    PlatHandle h = NO_HANDLE;
    Status s = plat_stat(path, st);
    if (s.ok() && st.is_dir) {
        error = "Is a directory";
        return false;
    }
    if (s.ok())
        s = plat_open_read(path, h, st);
    char buffer[65536];
    for (size_t got = sizeof buffer; s.ok() && got == sizeof buffer;) {
        s = plat_read_at(h, (long long)bytes.size(), buffer, sizeof buffer, got);
        bytes.append(buffer, s.ok() ? got : 0);
    }
    plat_close(h);
    if (s.ok())
        return true;
    if (s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND)
        error = "No such file or directory";
    else if (s.error == ERR_ACCESS_DENIED)
        error = st.exists && !st.is_regular ? "Not a regular file" : "Permission denied";
    else
        error = "Input/output error";
    return false;
}

// Prints the SAUCE fields of a file, before its screen: the texts as
// glyphs, a date of eight digits as YYYY-MM-DD.
static void print_sauce_info(const SauceFields &sauce, Output &out)
{
    if (!sauce.present) {
        emit(out, "No SAUCE record.\n");
        return;
    }
    std::string date = sauce.date;
    if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos)
        date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    emit(out, "Title:  " + glyphs_of(sauce.title) + "\nAuthor: " + glyphs_of(sauce.author) +
                  "\nGroup:  " + glyphs_of(sauce.group) + "\nDate:   " + glyphs_of(date) + "\n");
}

// Plays the screen bytes [0, end) onto a canvas, acting on each clear and
// pause on the way, and writes the rows that are left.
static void show_screen(const std::string &bytes, size_t end, const Settings &settings, Output &out)
{
    ScreenParser parser(bytes, end);
    Canvas c;
    for (;;) {
        Stop stop = play(parser, c, settings.samples);
        if (stop == Stop::end)
            break;
        if (stop == Stop::clear)
            show_clear(c, out);
        else
            show_pause(c, out);
    }
    write_rows(c, canvas_extent(c), out.look, out.pending);
}

// @CLS@ and ESC [ 2 J: what the file has shown so far is written out, then
// a clear follows (an erase on a terminal, a separator line elsewhere), and
// the canvas starts again empty with the cursor at its top left. A clear
// before anything is shown leaves the terminal as it is.
static void show_clear(Canvas &c, Output &out)
{
    int extent = canvas_extent(c);
    if (extent > 0) {
        write_rows(c, extent, out.look, out.pending);
        if (out.erase)
            emit(out, "\x1b[0m\x1b[H\x1b[2J");
        else
            emit(out, "-- screen cleared " + std::string(kColumns - 18, '-') + "\n");
    }
    clear_canvas(c);
}

// @PAUSE@: the prompt in the current colour at the cursor. When stdin and
// stdout are terminals (and not --no-pause) everything up to it is written
// out, the run waits for Enter, and the prompt is taken away again;
// otherwise the prompt stays in the row as text.
static void show_pause(Canvas &c, Output &out)
{
    if (!out.wait) {
        put_text(c, kPausePrompt);
        return;
    }
    write_rows(c, c.row, out.look, out.pending);
    int before = std::min(c.col, kColumns);
    if (c.row < (int)c.rows.size())
        write_cells(c.rows[(size_t)c.row], before, out.look, out.pending);
    if (out.look.colour)
        emit(out, attr_sequence(attr_of(c.pen), out.look));
    emit(out, kPausePrompt);
    emit(out, out.look.colour ? kColourOff : "");
    flush_out(out);
    wait_for_enter(out);
    // The echoed Enter left the cursor below the prompt; take its lines away.
    int width = before + (int)strlen(kPausePrompt);
    for (int lines = (width + out.width - 1) / out.width; lines > 0; lines--)
        emit(out, "\x1b[A\x1b[2K");
    emit(out, "\r");
}

// Reads stdin up to the end of a line. At the end of input the cursor is
// moved down as an Enter would, and later pauses no longer wait.
static void wait_for_enter(Output &out)
{
    for (;;) {
        char ch;
        int n = plat_read_stdin(ch);
        if (n == 1 && ch == '\n')
            return;
        if (n <= 0) {
            out.wait = false;
            emit(out, "\n");
            return;
        }
    }
}

// Code page 437 bytes as their glyphs, in UTF-8.
static std::string glyphs_of(const std::string &bytes)
{
    std::string text;
    for (unsigned char b : bytes)
        append_cp437_glyph(text, b);
    return text;
}

// ---------------------------------------------------------------------------
// stdout and stderr.

// Adds text to stdout, written in blocks.
static void emit(Output &out, const std::string &text)
{
    out.pending += text;
    if (out.pending.size() >= 65536)
        flush_out(out);
}

// Writes what is pending; false when any write to stdout has failed.
static bool flush_out(Output &out)
{
    if (!out.pending.empty() && !plat_write_stdout(out.pending.data(), out.pending.size()))
        out.failed = true;
    out.pending.clear();
    return !out.failed;
}

// A message on stderr.
static void complain(const std::string &text)
{
    plat_write_stderr(text.data(), text.size());
}
