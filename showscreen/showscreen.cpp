// showscreen: shows display screens on the terminal as the host shows them to
// a caller, for the sysop who designs them. Each file is played onto an
// 80-column canvas (parser.h reads its bytes, canvas.h lays them out,
// play.h joins the two) and the canvas's rows are written out in colour or
// as plain text (writer.h), or drawn as a picture (picture.h) or on a
// contact sheet of many (sheet.h). --check reports what a designer should
// mend instead (check.h), --fix writes a mended copy (mend.h). This file
// owns stdin, stdout and the files: it acts on the clears and pauses that
// stop the play.
//
// Read top-down: the driver, the command line, one file shown, then the
// clear and the pause, the check, the fix, the picture and the sheet, then
// files and stdout.

#include "canvas.h"
#include "check.h"
#include "console.h"
#include "cp437.h"
#include "directory_lock.h"
#include "font.h"
#include "host_files.h"
#include "mend.h"
#include "parser.h"
#include "picture.h"
#include "platform.h"
#include "play.h"
#include "replacement.h"
#include "screen_end.h"
#include "sheet.h"
#include "temp_files.h"
#include "writer.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// What the command line asked for.
struct Settings {
    bool plain = false, info = false, no_pause = false, check = false, verbose = false;
    Wrap wrap = Wrap::dos;
    int ice = -1;                      // 1 --ice, 0 --no-ice, -1 as the SAUCE record says
    std::string png, sheet, fix, font; // --png=FILE, --sheet=FILE, --fix=FILE, --font=FILE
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
static bool refuse(const std::string &why, int &status);
static void print_usage(Output &out);
static void print_version(Output &out);
static Output decide_output(const Settings &settings);
static bool show_file(const std::string &path, const Settings &settings, Output &out);
static bool ice_of(const Settings &settings, const SauceFields &sauce);
static void print_info(const std::string &bytes, const SauceFields &sauce, const Settings &settings,
                       Output &out);
static void show_screen(const std::string &bytes, size_t end, const Settings &settings,
                        Output &out);
static void show_clear(Canvas &c, Output &out);
static void show_pause(Canvas &c, Output &out);
static void wait_for_enter(Output &out);
static bool check_file(const std::string &path, const Settings &settings, Output &out);
static bool fix_file(const std::string &path, const Settings &settings, Output &out);
static bool draw_picture(const std::string &path, const Settings &settings, Output &out);
static bool draw_sheet(const Settings &settings, Output &out);
static bool load_font(const std::string &named, ConsoleFont &font);
static bool read_screen_file(const std::string &path, std::string &bytes, Output &out);
static bool read_whole_file(const std::string &path, std::string &bytes, std::string &error);
static bool write_whole_file(const std::string &path, const std::string &bytes, std::string &error);
static std::string reason_of(const Status &s, const PlatStat &st);
static std::string glyphs_of(const std::string &bytes);
static std::string path_shown(const std::string &path);
static std::string base_name(const std::string &path);
static void emit(Output &out, const std::string &text);
static bool flush_out(Output &out);
static void complain(const std::string &text);

// Shows each file named on the command line, one after the other; or
// checks each; or draws the one file as a picture.
int main(int argc, char **argv)
{
    Settings settings;
    int status = 0;
    plat_utf8_arguments(argc, argv);
    if (!parse_command_line(argc, argv, settings, status))
        return status;
    Output output = decide_output(settings);
    if (!settings.sheet.empty() && !draw_sheet(settings, output))
        status = 1;
    for (size_t i = 0; settings.sheet.empty() && i < settings.files.size(); i++) {
        const std::string &file = settings.files[i];
        bool done;
        if (settings.check) {
            done = check_file(file, settings, output);
        } else if (!settings.fix.empty()) {
            done = fix_file(file, settings, output);
        } else if (!settings.png.empty()) {
            done = draw_picture(file, settings, output);
        } else {
            if (settings.files.size() > 1)
                emit(output, std::string(i > 0 ? "\n" : "") + "==> " +
                                 (file == "-" ? path_shown(file) : visible_text(file)) + " <==\n");
            done = show_file(file, settings, output);
        }
        if (!done)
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
    enum {
        PLAIN = 256,
        INFO,
        NO_PAUSE,
        WRAP,
        ICE,
        NO_ICE,
        CHECK,
        VERBOSE,
        FIX,
        PNG,
        SHEET,
        FONT,
        NAME,
        ALIAS,
        BOARD,
        BIRTHDATE,
        SYSOP,
        CITY,
        DATE,
        TIME
    };
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"plain", no_argument, nullptr, PLAIN},
        {"info", no_argument, nullptr, INFO},
        {"no-pause", no_argument, nullptr, NO_PAUSE},
        {"wrap", required_argument, nullptr, WRAP},
        {"ice", no_argument, nullptr, ICE},
        {"no-ice", no_argument, nullptr, NO_ICE},
        {"check", no_argument, nullptr, CHECK},
        {"verbose", no_argument, nullptr, VERBOSE},
        {"fix", required_argument, nullptr, FIX},
        {"png", required_argument, nullptr, PNG},
        {"sheet", required_argument, nullptr, SHEET},
        {"font", required_argument, nullptr, FONT},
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
    std::vector<std::string> modes; // --check, --fix, --png, --sheet as given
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
        case WRAP:
            if (strcmp(optarg, "dos") != 0 && strcmp(optarg, "vt") != 0)
                return refuse("--wrap takes dos or vt, not '" + std::string(optarg) + "'", status);
            settings.wrap = strcmp(optarg, "vt") == 0 ? Wrap::vt : Wrap::dos;
            break;
        case ICE:
        case NO_ICE:
            settings.ice = c == ICE ? 1 : 0;
            break;
        case CHECK:
            settings.check = true;
            modes.push_back("--check");
            break;
        case VERBOSE:
            settings.verbose = true;
            break;
        case FIX:
        case PNG:
        case SHEET: {
            const char *option = c == FIX ? "--fix" : c == PNG ? "--png" : "--sheet";
            std::string &target = c == FIX   ? settings.fix
                                  : c == PNG ? settings.png
                                             : settings.sheet;
            target = optarg;
            if (target.empty())
                return refuse(std::string(option) + " needs a file name", status);
            modes.push_back(option);
            break;
        }
        case FONT:
            settings.font = optarg;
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
                return refuse("option '" + name + "' needs a value", status);
            if (optopt >= 256)
                return refuse("option '" + name + "' takes no value", status);
            return refuse("unknown option '" + name + "'", status);
        }
        }
    }
    for (int i = optind; i < argc; i++)
        settings.files.push_back(argv[i]);
    if (settings.files.empty())
        return refuse("no screen file given", status);
    if (modes.size() > 1 && modes[0] != modes[1])
        return refuse(modes[0] + " and " + modes[1] + " do not go together", status);
    bool picture = !settings.png.empty() || !settings.sheet.empty();
    if (picture && !pictures_available())
        return refuse(modes[0] + " is not available: this showscreen was built without libpng",
                      status);
    if (!settings.png.empty() && settings.files.size() > 1)
        return refuse("--png takes one screen file", status);
    if (!settings.fix.empty() && settings.files.size() > 1)
        return refuse("--fix takes one screen file", status);
    return true;
}

// A refused command line: the reason and a pointer to --help on stderr,
// status 2. Always false, for the caller to return.
static bool refuse(const std::string &why, int &status)
{
    complain("showscreen: " + visible_text(why) + "\n");
    complain("Try 'showscreen --help' for more information.\n");
    status = 2;
    return false;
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
              "      --info               print the SAUCE title, author, group and date, the\n"
              "                           iCE colours and the kinds of line end first\n"
              "      --no-pause           do not wait for Enter at @PAUSE@\n"
              "      --wrap=dos|vt        a glyph in column 80 takes the cursor to the next\n"
              "                           row at once (dos, the default) or at the next\n"
              "                           glyph (vt)\n"
              "      --ice, --no-ice      bit 7 of a colour is a bright background (iCE) or\n"
              "                           blinking; the default is the SAUCE record's flag\n"
              "      --check              report what to mend in each FILE instead of showing\n"
              "                           it, one line a file: bare LFs, art wider than 80\n"
              "                           columns, a wrong SAUCE record, @X codes and macros\n"
              "                           the host does not know, a byte-order mark\n"
              "      --verbose            with --check, each finding with its line and offset\n"
              "      --fix=OUT            write a mended copy of the one FILE into OUT: CR LF\n"
              "                           line ends, the SAUCE record's mark and file size\n"
              "      --png=PNG            draw the one FILE as a picture into PNG\n"
              "      --sheet=PNG          draw every FILE small, under its name, on one sheet\n"
              "      --font=FONT          the console font (PSF, 8x16) of the picture\n"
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
              "A FILE of - is the screen on standard input.\n"
              "Colour is left out when NO_COLOR is set, and when stdout is not a terminal\n"
              "unless CLICOLOR_FORCE is set.\n"
              "Exit status: 0; 1 when a file cannot be read or the picture cannot be made,\n"
              "and with --check when anything is reported; 2 for a refused command line.\n");
}

// The text of --version.
static void print_version(Output &out)
{
    emit(out, "showscreen " DOOR_SUITE_VERSION "\nKestro door utilities " DOOR_SUITE_VERSION
              "\nCopyright (c) 2026 The Quillmoor Door Works Team\n"
              "MIT License: free to use, copy, change and share, without warranty.\n");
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
    bool stdin_read =
        std::find(settings.files.begin(), settings.files.end(), "-") != settings.files.end();
    out.wait = !settings.plain && !settings.no_pause && terminal && plat_stdin_is_terminal() &&
               !stdin_read;
    out.width = kColumns;
    if (terminal && plat_terminal_columns() > 0)
        out.width = plat_terminal_columns();
    return out;
}

// Shows one file. False, after a message on stderr, when it cannot be read.
static bool show_file(const std::string &path, const Settings &settings, Output &out)
{
    std::string bytes;
    if (!read_screen_file(path, bytes, out))
        return false;
    SauceFields sauce = read_sauce(bytes);
    if (settings.info)
        print_info(bytes, sauce, settings, out);
    out.look.ice = ice_of(settings, sauce);
    show_screen(bytes, (size_t)sauce.block, settings, out);
    return true;
}

// Whether bit 7 of a colour is a bright background: as --ice or --no-ice
// says, else as bit 0 of the SAUCE record's flags says.
static bool ice_of(const Settings &settings, const SauceFields &sauce)
{
    if (settings.ice >= 0)
        return settings.ice == 1;
    return sauce.present && (sauce.tflags & 1) != 0;
}

// Prints what --info tells of a file, before its screen: the SAUCE fields
// (texts as glyphs, a date of eight digits as YYYY-MM-DD), whether iCE
// colours are on and why, and the kinds of line end with their counts.
static void print_info(const std::string &bytes, const SauceFields &sauce, const Settings &settings,
                       Output &out)
{
    if (sauce.present) {
        std::string date = sauce.date;
        if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos)
            date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
        emit(out, "Title:  " + glyphs_of(sauce.title) + "\nAuthor: " + glyphs_of(sauce.author) +
                      "\nGroup:  " + glyphs_of(sauce.group) + "\nDate:   " + glyphs_of(date) +
                      "\n");
    } else {
        emit(out, "No SAUCE record.\n");
    }
    bool ice = ice_of(settings, sauce);
    const char *why = settings.ice == 1   ? ", from --ice"
                      : settings.ice == 0 ? ", from --no-ice"
                      : ice               ? ", from the SAUCE record"
                                          : "";
    emit(out, std::string("iCE:    ") + (ice ? "on" : "off") + why + "\n");
    LineEnds ends = count_line_ends(bytes, (size_t)sauce.block);
    const struct {
        int count;
        const char *kind;
    } kinds[] = {{ends.cr_lf, "CR LF"}, {ends.bare_lf, "a bare LF"}, {ends.bare_cr, "a bare CR"}};
    std::string line;
    for (const auto &k : kinds)
        if (k.count > 0)
            line += (line.empty() ? "" : ", ") + std::to_string(k.count) +
                    (line.empty() ? " ended by " : " by ") + k.kind;
    emit(out, "Lines:  " + (line.empty() ? std::string("no line ends") : line) + "\n");
}

// Plays the screen bytes [0, end) onto a canvas, acting on each clear and
// pause on the way, and writes the rows that are left.
static void show_screen(const std::string &bytes, size_t end, const Settings &settings, Output &out)
{
    ScreenParser parser(bytes, end);
    Canvas c;
    c.wrap = settings.wrap;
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

// --check of one file: one line on stdout that names its kinds of
// finding with their counts, or says that there is nothing to report;
// with --verbose each finding follows, after the file's name and where it
// stands. False when anything is reported or the file cannot be read.
static bool check_file(const std::string &path, const Settings &settings, Output &out)
{
    std::string bytes;
    if (!read_screen_file(path, bytes, out))
        return false;
    std::vector<Finding> findings = check_screen(bytes, read_sauce(bytes), settings.samples);
    std::string name = path_shown(path);
    emit(out, name + ": " + check_summary(findings) + "\n");
    for (size_t i = 0; settings.verbose && i < findings.size(); i++) {
        const Finding &f = findings[i];
        std::string where = f.line > 0 ? "line " + std::to_string(f.line) + ", " : "";
        emit(out,
             name + ": " + where + "offset " + std::to_string(f.offset) + ": " + f.text + "\n");
    }
    return findings.empty();
}

// --fix: the mended copy of the one file written to the file named, never
// over the screen itself, and a line on stdout saying what was changed.
// False, after a message on stderr, when the screen cannot be read or the
// copy cannot be written.
static bool fix_file(const std::string &path, const Settings &settings, Output &out)
{
    std::string bytes, error;
    if (!read_screen_file(path, bytes, out))
        return false;
    if (path != "-" && same_file(path, settings.fix)) {
        flush_out(out);
        complain("showscreen: will not write " + path_shown(settings.fix) + ": it is " +
                 path_shown(path) + " itself; --fix writes a mended copy, never in place\n");
        return false;
    }
    MendedScreen mended = mend_screen(bytes);
    if (!write_whole_file(settings.fix, mended.bytes, error)) {
        flush_out(out);
        complain("showscreen: cannot write " + path_shown(settings.fix) + ": " + error + "\n");
        return false;
    }
    std::string changes;
    for (const std::string &change : mended.changes)
        changes += (changes.empty() ? "" : ", ") + change;
    emit(out, path_shown(path) + " -> " + path_shown(settings.fix) + ": " +
                  (changes.empty() ? "nothing to mend, copied as it is" : changes) + "\n");
    return true;
}

// --png: the file laid out on a canvas as it stands at its end, drawn with
// the console font into the picture file. False, after a message on
// stderr, when the file, the font or the picture fails.
static bool draw_picture(const std::string &path, const Settings &settings, Output &out)
{
    std::string bytes, error, png;
    if (!read_screen_file(path, bytes, out))
        return false;
    SauceFields sauce = read_sauce(bytes);
    if (settings.info)
        print_info(bytes, sauce, settings, out);
    Canvas c = lay_out_screen(bytes, (size_t)sauce.block, settings.samples, settings.wrap);
    ConsoleFont font;
    if (!load_font(settings.font, font))
        return false;
    if (!canvas_png(c, font, ice_of(settings, sauce), png, error) ||
        !write_whole_file(settings.png, png, error)) {
        complain("showscreen: cannot write " + path_shown(settings.png) + ": " + error + "\n");
        return false;
    }
    return true;
}

// --sheet: every file laid out as for its picture and drawn small under its
// name, in the order given. A file that cannot be read is left out (after
// its message); the sheet is written when any file could be read. False
// when a file, the font or the sheet fails.
static bool draw_sheet(const Settings &settings, Output &out)
{
    ConsoleFont font;
    if (!load_font(settings.font, font))
        return false;
    bool all = true;
    std::vector<SheetTile> tiles;
    for (const std::string &path : settings.files) {
        std::string bytes;
        if (!read_screen_file(path, bytes, out)) {
            all = false;
            continue;
        }
        SauceFields sauce = read_sauce(bytes);
        Canvas c = lay_out_screen(bytes, (size_t)sauce.block, settings.samples, settings.wrap);
        tiles.push_back(sheet_tile(c, ice_of(settings, sauce), cp437_of_utf8(base_name(path))));
    }
    if (tiles.empty())
        return false;
    std::string png, error;
    if (!sheet_png(tiles, font, png, error) || !write_whole_file(settings.sheet, png, error)) {
        complain("showscreen: cannot write " + path_shown(settings.sheet) + ": " + error + "\n");
        return false;
    }
    return all;
}

// The font of a picture: the one named, else the first of the default
// list that can be read. False after a message on stderr.
static bool load_font(const std::string &named, ConsoleFont &font)
{
    std::string bytes, error;
    if (!named.empty()) {
        if (read_whole_file(named, bytes, error) && parse_console_font(bytes, font, error))
            return true;
        complain("showscreen: cannot use the font " + visible_text(named) + ": " + error + "\n");
        return false;
    }
    std::string tried;
    for (const char *const *path = kDefaultFonts; *path != nullptr; path++) {
        bytes.clear();
        if (read_whole_file(*path, bytes, error) && parse_console_font(bytes, font, error))
            return true;
        tried += std::string("\n  ") + *path;
    }
    complain("showscreen: no console font for the picture; tried:" + tried +
             "\nInstall the console-data package, or name a font with --font=FILE.\n");
    return false;
}

// Reads a screen file whole, or standard input to its end for "-".
// False, after what is pending on stdout and then a message on stderr,
// when it cannot be read.
static bool read_screen_file(const std::string &path, std::string &bytes, Output &out)
{
    std::string error = "Input/output error";
    if (path == "-") {
        char buffer[65536];
        long long got;
        while ((got = plat_read_stdin_bytes(buffer, sizeof buffer)) > 0)
            bytes.append(buffer, (size_t)got);
        if (got == 0)
            return true;
    } else if (read_whole_file(path, bytes, error)) {
        return true;
    }
    flush_out(out);
    complain("showscreen: cannot read " + path_shown(path) + ": " + error + "\n");
    return false;
}

// The directory a path's file lies in, held open, and its name there.
static Status held_place(const std::string &path, PlatDir &dir, std::string &name)
{
    std::string dir_path = plat_dir_of(path);
    name = path.substr(dir_path.size());
    while (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        name.erase(0, 1);
    return plat_open_dir(dir_path, dir);
}

// Reads a file whole. False with the reason when it cannot be read; only a
// regular file is read, so that a pipe or a device never hangs the run.
static bool read_whole_file(const std::string &path, std::string &bytes, std::string &error)
{
    PlatStat st;
    PlatHandle h = NO_HANDLE;
    PlatDir dir;
    std::string name;
    Status s = held_place(path, dir, name);
    bool placed = s.ok();
    if (placed)
        s = plat_open_read_at(dir, name, h, st);
    // A directory does not open for reading (Windows denies it).
    bool refused = s.error == ERR_NOT_REGULAR || s.error == ERR_ACCESS_DENIED;
    if (placed && refused && plat_stat_at(dir, name, st).ok() && st.is_dir) {
        plat_close_dir(dir);
        error = "Is a directory";
        return false;
    }
    char buffer[65536];
    for (size_t got = sizeof buffer; s.ok() && got == sizeof buffer;) {
        s = plat_read_at(h, (long long)bytes.size(), buffer, sizeof buffer, got);
        bytes.append(buffer, s.ok() ? got : 0);
    }
    plat_close(h);
    plat_close_dir(dir);
    if (s.ok())
        return true;
    error = reason_of(s, st);
    return false;
}

// Writes a file whole or not at all: the bytes go to a temporary file
// beside it, which is renamed over it once they are all written, so that a
// full disk or a kill leaves the old file as it was (and a hard link's
// other names with it); the new file takes the old one's owner and mode.
// Only a regular file is replaced, never through a symbolic link. The
// directory's lock is held meanwhile, and temporary files of the suite
// that a run killed there left behind are swept away first. False with
// the reason when it cannot be written.
static bool write_whole_file(const std::string &path, const std::string &bytes, std::string &error)
{
    PlatStat st;
    HostFile to, temp;
    to.path = path;
    Status s = held_place(path, to.dir, to.name);
    Status there = s.ok() ? plat_stat_at(to.dir, to.name, st) : s;
    if (s.ok() && st.exists && st.is_dir) {
        plat_close_dir(to.dir);
        error = "Is a directory";
        return false;
    }
    if (s.ok() && st.exists)
        s = writable_regular(st);
    else if (s.ok() && there.failed() && !is_missing(there))
        s = there;
    std::string dir_path = plat_dir_of(path);
    DirectoryLock lock;
    if (s.ok())
        s = lock.take_host_directory(dir_path, 30000);
    if (s.ok())
        sweep_stale_temporaries(dir_path.empty() ? plat_cwd() : dir_path);
    PlatHandle h = NO_HANDLE;
    PlatStat made;
    if (s.ok())
        s = open_temporary(to, temp, h, made);
    if (s.ok()) {
        s = plat_write_at(h, 0, bytes.data(), bytes.size());
        s = put_temporary_in_place(s, h, made, temp, to, st);
    }
    plat_close_dir(to.dir);
    if (s.ok())
        return true;
    error = reason_of(s, st);
    return false;
}

// The reason a file could not be read or written, in the system's words;
// a file that is read-only or held open by another program may not be
// written either.
static std::string reason_of(const Status &s, const PlatStat &st)
{
    if (s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND)
        return "No such file or directory";
    if (s.error == ERR_NOT_REGULAR)
        return "Not a regular file";
    if (s.error == ERR_ACCESS_DENIED || s.error == ERR_READ_ONLY || s.error == ERR_SHARING)
        return st.exists && !st.is_regular ? "Not a regular file" : "Permission denied";
    if (s.error == ERR_DISK_FULL)
        return "Disk Full";
    if (s.error == ERR_LOCKED)
        return "another run held its directory's lock for 30 seconds";
    return "Input/output error";
}

// Code page 437 bytes as their glyphs, in UTF-8.
static std::string glyphs_of(const std::string &bytes)
{
    std::string text;
    for (unsigned char b : bytes)
        append_cp437_glyph(text, b);
    return text;
}

// A path from the command line as it is shown: control bytes as their
// glyphs, so that no name can act on the terminal; "-" as standard input.
static std::string path_shown(const std::string &path)
{
    if (path == "-")
        return "standard input";
    std::string text;
    for (unsigned char b : path) {
        if (b < 32 || b == 127)
            append_cp437_glyph(text, b);
        else
            text += (char)b;
    }
    return text;
}

// The name of a path's file, without its directories; "-" as standard
// input.
static std::string base_name(const std::string &path)
{
    if (path == "-")
        return "standard input";
    std::string name = path.substr(plat_dir_of(path).size());
    size_t start = name.find_first_not_of("/\\");
    return start == std::string::npos ? name : name.substr(start);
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
