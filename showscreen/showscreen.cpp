// showscreen: shows display screens on the terminal as the host shows them to
// a caller, for the sysop who designs them. Each file is laid out on an
// 80-column canvas (a cursor, a current colour, wrapping at column 80, rows
// growing downward): @X colour codes, @CLS@, @PAUSE@, the macros with sample
// values, ANSI colour and cursor sequences, code page 437 glyphs shown as
// UTF-8, the end-of-file mark (byte 26) ending the screen and a SAUCE record
// left unshown. The rows are then written out in colour, or as plain text.
//
// Read top-down: the driver, the command line, one file, the canvas and what
// acts on it, then the writing of rows.

#include "cp437.h"
#include "platform.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef DOOR_SUITE_VERSION
#define DOOR_SUITE_VERSION "unknown"
#endif

// What the command line asked for.
struct Settings {
    bool plain = false, info = false, no_pause = false;
    std::string name = "JOHN DOE", alias = "JOHNNY", board = "THE SAMPLE BOARD";
    std::string birthdate = "01/05/70", sysop = "THE SYSOP", city = "ANYTOWN";
    std::string date, time; // "" = today, now
    std::vector<std::string> files;
};

// How the rows reach stdout, decided once from the settings and the terminal.
struct Output {
    bool colour; // rows carry SGR colours
    bool erase;  // a clear erases the terminal; otherwise a separator line
    bool wait;   // a pause waits for Enter on stdin
    int width;   // the terminal's columns, for taking a pause prompt away
};

const int kColumns = 80;
const int kMaxRows = 9999;
const unsigned char kDefaultAttr = 0x07; // light grey on black
const char kPausePrompt[] = "-- more (Enter) --";

// One character cell: a code page 437 byte and a PC attribute (bits 0-3 the
// foreground, 4-6 the background, 7 blinking), the byte the @X code names.
struct Cell {
    unsigned char glyph = ' ';
    unsigned char attr = kDefaultAttr;
};
using Row = std::array<Cell, kColumns>;

// The current colour, as @X codes and SGR sequences set it.
struct Pen {
    int fg = 7, bg = 0; // 0-7, PC numbering
    bool bold = false, blink = false, reverse = false, conceal = false;
};

// The caller's screen while one file is shown.
struct Canvas {
    std::vector<Row> rows; // rows past the end are empty
    int row = 0, col = 0;  // col == kColumns: the next glyph starts a new row
    int saved_row = 0, saved_col = 0;
    int shown = 0; // rows before this one are written out and can no longer change
    Pen pen;
};

// The fields of a SAUCE record that --info prints, and where the screen ends.
struct Sauce {
    bool present = false;
    std::string title, author, group, date;
    size_t screen_end = 0; // the bytes before this are the screen
};

static bool parse_command_line(int argc, char **argv, Settings &settings, int &status);
static void print_usage();
static void print_version();
static Output decide_output(const Settings &settings);
static bool show_file(const std::string &path, const Settings &settings, Output &out);
static bool read_whole_file(const std::string &path, std::string &bytes, std::string &error);
static Sauce find_sauce(const std::string &bytes);
static void print_sauce_info(const Sauce &sauce);
static void render_screen(const std::string &bytes, size_t end, const Settings &settings,
                          Output &out);
static size_t act_on_at_sign(const std::string &s, size_t i, size_t end, const Settings &settings,
                             Canvas &c, Output &out);
static bool macro_value(const std::string &name, const Settings &settings, std::string &value);
static size_t act_on_escape(const std::string &s, size_t i, size_t end, Canvas &c, Output &out);
static void act_on_csi(char final, const std::vector<int> &params, Canvas &c, Output &out);
static void set_sgr(const std::vector<int> &params, Pen &pen);
static void put_glyph(Canvas &c, unsigned char b);
static void put_text(Canvas &c, const std::string &text);
static void erase_cells(Canvas &c, int row, int from, int to);
static void clear_screen(Canvas &c, Output &out);
static void pause_screen(Canvas &c, Output &out);
static void wait_for_enter(Output &out);
static int canvas_extent(const Canvas &c);
static void write_rows(Canvas &c, int up_to, const Output &out);
static void write_cells(const Row &row, int count, const Output &out);
static int visible_length(const Row &row, const Output &out);
static void write_attr(unsigned char attr);
static void write_glyph(unsigned char b);
static unsigned char attr_of(const Pen &pen);
static std::string cp437_of_utf8(const std::string &text);
static void emit(const std::string &text);
static bool flush_out();
static void complain(const std::string &text);

// Shows each file named on the command line, one after the other.
int main(int argc, char **argv)
{
    Settings settings;
    int status = 0;
    plat_utf8_arguments(argc, argv);
    if (!parse_command_line(argc, argv, settings, status)) {
        flush_out();
        return status;
    }
    Output output = decide_output(settings);
    for (size_t i = 0; i < settings.files.size(); i++) {
        if (settings.files.size() > 1)
            emit(std::string(i > 0 ? "\n" : "") + "==> " + settings.files[i] + " <==\n");
        if (!show_file(settings.files[i], settings, output))
            status = 1;
    }
    if (!flush_out()) {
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
            print_usage();
            status = 0;
            return false;
        case 'V':
            print_version();
            status = 0;
            return false;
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
            settings.name = optarg;
            break;
        case ALIAS:
            settings.alias = optarg;
            break;
        case BOARD:
            settings.board = optarg;
            break;
        case BIRTHDATE:
            settings.birthdate = optarg;
            break;
        case SYSOP:
            settings.sysop = optarg;
            break;
        case CITY:
            settings.city = optarg;
            break;
        case DATE:
            settings.date = optarg;
            break;
        case TIME:
            settings.time = optarg;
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
static void print_usage()
{
    emit("Usage: showscreen [OPTION]... FILE...\n"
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
         "Colour is left out when NO_COLOR is set or stdout is not a terminal,\n"
         "unless CLICOLOR_FORCE is set.\n"
         "Exit status: 0; 1 when a file cannot be read; 2 for a refused command line.\n");
}

// The text of --version.
static void print_version()
{
    emit("showscreen " DOOR_SUITE_VERSION "\n"
         "Kestro door utilities, free software under the MIT licence.\n");
}

// Colour, erasing and waiting, from the options, the environment and whether
// stdin and stdout are terminals that carry escape sequences (a console of
// Windows before version 10 does not: it gets the rows as plain text).
static Output decide_output(const Settings &settings)
{
    bool terminal = plat_stdout_is_terminal() && plat_terminal_escapes();
    std::string no_color, force;
    bool colour_refused = plat_getenv("NO_COLOR", no_color) && !no_color.empty();
    bool forced = plat_getenv("CLICOLOR_FORCE", force) && !force.empty() && force != "0";
    Output out;
    out.colour = !settings.plain && (forced || (terminal && !colour_refused));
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
        flush_out();
        complain("showscreen: cannot read " + path + ": " + error + "\n");
        return false;
    }
    Sauce sauce = find_sauce(bytes);
    if (settings.info)
        print_sauce_info(sauce);
    render_screen(bytes, sauce.screen_end, settings, out);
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
    else if (s.error == ERR_NOT_REGULAR)
        error = "Not a regular file";
    else if (s.error == ERR_ACCESS_DENIED)
        error = st.exists && !st.is_regular ? "Not a regular file" : "Permission denied";
    else
        error = "Input/output error";
    return false;
}

// Finds the SAUCE record that may end a file: its last 128 bytes begin with
// "SAUCE00"; a comment block ("COMNT" and 64 bytes a line) may stand before it.
static Sauce find_sauce(const std::string &bytes)
{
    Sauce sauce;
    sauce.screen_end = bytes.size();
    if (bytes.size() < 128 || bytes.compare(bytes.size() - 128, 7, "SAUCE00") != 0)
        return sauce;
    size_t at = bytes.size() - 128;
    // A field of the record: its bytes up to the first NUL, trailing blanks
    // removed, as UTF-8.
    auto field = [&](size_t offset, size_t length) {
        std::string raw = bytes.substr(at + offset, length);
        raw = raw.substr(0, raw.find('\0'));
        raw.erase(raw.find_last_not_of(' ') + 1);
        std::string text;
        for (unsigned char b : raw)
            append_cp437_glyph(text, b);
        return text;
    };
    sauce.present = true;
    sauce.title = field(7, 35);
    sauce.author = field(42, 20);
    sauce.group = field(62, 20);
    sauce.date = field(82, 8);
    if (sauce.date.size() == 8 && sauce.date.find_first_not_of("0123456789") == std::string::npos)
        sauce.date =
            sauce.date.substr(0, 4) + "-" + sauce.date.substr(4, 2) + "-" + sauce.date.substr(6, 2);
    sauce.screen_end = at;
    size_t comment = 5 + 64 * (size_t)(unsigned char)bytes[at + 104];
    if (bytes[at + 104] != 0 && at >= comment && bytes.compare(at - comment, 5, "COMNT") == 0)
        sauce.screen_end = at - comment;
    return sauce;
}

// Prints the SAUCE fields of a file, before its screen.
static void print_sauce_info(const Sauce &sauce)
{
    if (!sauce.present) {
        emit("No SAUCE record.\n");
        return;
    }
    emit("Title:  " + sauce.title + "\nAuthor: " + sauce.author + "\nGroup:  " + sauce.group +
         "\nDate:   " + sauce.date + "\n");
}

// Lays the screen bytes out on a canvas, byte by byte, and writes the rows.
static void render_screen(const std::string &bytes, size_t end, const Settings &settings,
                          Output &out)
{
    Canvas c;
    for (size_t i = 0; i < end; i++) {
        unsigned char b = (unsigned char)bytes[i];
        if (b == 26)
            break;
        if (b == '@') {
            i = act_on_at_sign(bytes, i, end, settings, c, out);
        } else if (b == 27) {
            i = act_on_escape(bytes, i, end, c, out);
        } else if (b == '\r') {
            c.col = 0;
        } else if (b == '\n') {
            c.row = std::min(c.row + 1, kMaxRows - 1);
            c.col = std::min(c.col, kColumns - 1);
        } else if (b == '\b') {
            c.col = std::max(std::min(c.col, kColumns - 1) - 1, 0);
        } else if (b == '\t') {
            c.col = std::min((c.col / 8 + 1) * 8, kColumns - 1);
        } else if (b == 7) {
            // The bell rings at the caller's end; nothing to show.
        } else {
            put_glyph(c, b);
        }
    }
    write_rows(c, canvas_extent(c), out);
}

// Acts on the "@" at s[i]: an @X colour code, @CLS@, @PAUSE@ or a macro with
// its sample value; anything else shows as written. Returns the index of the
// last byte used.
static size_t act_on_at_sign(const std::string &s, size_t i, size_t end, const Settings &settings,
                             Canvas &c, Output &out)
{
    auto hex = [](char ch) {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    };
    if (i + 3 < end && s[i + 1] == 'X' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
        int bg = hex(s[i + 2]), fg = hex(s[i + 3]);
        c.pen = Pen();
        c.pen.bg = bg & 7;
        c.pen.blink = (bg & 8) != 0;
        c.pen.fg = fg & 7;
        c.pen.bold = (fg & 8) != 0;
        return i + 3;
    }
    size_t close = i + 1;
    while (close < end && close < i + 16 && s[close] >= 'A' && s[close] <= 'Z')
        close++;
    if (close > i + 1 && close < end && s[close] == '@') {
        std::string name = s.substr(i + 1, close - i - 1), value;
        if (name == "CLS") {
            clear_screen(c, out);
            return close;
        }
        if (name == "PAUSE") {
            pause_screen(c, out);
            return close;
        }
        if (macro_value(name, settings, value)) {
            put_text(c, cp437_of_utf8(value));
            return close;
        }
    }
    put_glyph(c, '@');
    return i;
}

// The sample value of a macro. False for a name that is not a macro.
static bool macro_value(const std::string &name, const Settings &settings, std::string &value)
{
    size_t space = settings.name.find(' ');
    char now[16];
    int year, month, day;
    plat_today(year, month, day);
    int minutes = (int)(plat_seconds_since_midnight() / 60);
    if (name == "NAME") {
        value = settings.name;
    } else if (name == "FIRST") {
        value = settings.name.substr(0, space);
    } else if (name == "LAST") {
        value = space == std::string::npos ? "" : settings.name.substr(space + 1);
    } else if (name == "ALIAS") {
        value = settings.alias;
    } else if (name == "BOARDNAME") {
        value = settings.board;
    } else if (name == "BIRTHDATE") {
        value = settings.birthdate;
    } else if (name == "SYSOP") {
        value = settings.sysop;
    } else if (name == "CITY") {
        value = settings.city;
    } else if (name == "DATE") {
        snprintf(now, sizeof now, "%02d/%02d/%02d", month, day, year % 100);
        value = settings.date.empty() ? now : settings.date;
    } else if (name == "TIME") {
        snprintf(now, sizeof now, "%02d:%02d", minutes / 60 % 24, minutes % 60);
        value = settings.time.empty() ? now : settings.time;
    } else {
        return false;
    }
    return true;
}

// Acts on the escape sequence that starts with the ESC at s[i] and returns
// the index of its last byte. A control sequence (ESC [) is acted on as
// act_on_csi says, ESC 7 and ESC 8 save and restore the cursor, a command
// string (ESC ] and the like, up to BEL or ESC \) and every other sequence are
// passed over unshown. A sequence broken off by a byte that
// cannot stand in it ends before that byte, which then counts as text.
static size_t act_on_escape(const std::string &s, size_t i, size_t end, Canvas &c, Output &out)
{
    size_t j = i + 1;
    if (j < end && s[j] == '[') {
        std::vector<int> params(1, -1); // -1: left out
        bool private_marker = false, intermediate = false;
        for (j++; j < end && s[j] >= 0x30 && s[j] <= 0x3F; j++) {
            char ch = s[j];
            if (ch >= '0' && ch <= '9') {
                int &p = params.back();
                p = std::min((p < 0 ? 0 : p) * 10 + (ch - '0'), 9999);
            } else if (ch == ';' || ch == ':') {
                if (params.size() < 32)
                    params.push_back(-1);
            } else {
                private_marker = true;
            }
        }
        for (; j < end && s[j] >= 0x20 && s[j] <= 0x2F; j++)
            intermediate = true;
        if (j >= end || s[j] < 0x40 || s[j] > 0x7E)
            return j - 1;
        if (!private_marker && !intermediate)
            act_on_csi(s[j], params, c, out);
        return j;
    }
    if (j < end && s[j] == '7') {
        c.saved_row = c.row;
        c.saved_col = c.col;
        return j;
    }
    if (j < end && s[j] == '8') {
        c.row = std::max(c.saved_row, c.shown);
        c.col = c.saved_col;
        return j;
    }
    if (j < end && strchr("]P^_X", s[j]) != nullptr && s[j] != '\0') {
        // A command string, up to BEL or ESC \.
        for (j++; j < end && s[j] != 7 && s[j] != 26; j++)
            if (s[j] == 27 && j + 1 < end && s[j + 1] == '\\')
                return j + 1;
        return j < end && s[j] == 7 ? j : j - 1;
    }
    while (j < end && s[j] >= 0x20 && s[j] <= 0x2F)
        j++;
    if (j < end && s[j] >= 0x30 && s[j] <= 0x7E)
        return j;
    return j - 1;
}

// Acts on a control sequence ESC [ params final: SGR colours (m), cursor up,
// down, forward and back (A B C D), position (H f), save and restore (s u),
// erase in display and in line (J K). Others are passed over.
static void act_on_csi(char final, const std::vector<int> &params, Canvas &c, Output &out)
{
    // Parameter k, or `otherwise` when left out (and for moves, when 0).
    auto param = [&](size_t k, int otherwise) {
        return k < params.size() && params[k] > 0 ? params[k] : otherwise;
    };
    int col = std::min(c.col, kColumns - 1);
    switch (final) {
    case 'm':
        set_sgr(params, c.pen);
        break;
    case 'A':
        c.row = std::max(c.row - param(0, 1), c.shown);
        c.col = col;
        break;
    case 'B':
        c.row = std::min(c.row + param(0, 1), kMaxRows - 1);
        c.col = col;
        break;
    case 'C':
        c.col = std::min(col + param(0, 1), kColumns - 1);
        break;
    case 'D':
        c.col = std::max(col - param(0, 1), 0);
        break;
    case 'H':
    case 'f':
        c.row = std::max(std::min(param(0, 1) - 1, kMaxRows - 1), c.shown);
        c.col = std::min(param(1, 1) - 1, kColumns - 1);
        break;
    case 's':
        c.saved_row = c.row;
        c.saved_col = c.col;
        break;
    case 'u':
        c.row = std::max(c.saved_row, c.shown);
        c.col = c.saved_col;
        break;
    case 'J':
        if (param(0, 0) == 2) {
            clear_screen(c, out);
        } else if (param(0, 0) == 1) {
            for (int r = c.shown; r < c.row; r++)
                erase_cells(c, r, 0, kColumns);
            erase_cells(c, c.row, 0, col + 1);
        } else if (param(0, 0) == 0) {
            erase_cells(c, c.row, col, kColumns);
            for (int r = c.row + 1; r < (int)c.rows.size(); r++)
                erase_cells(c, r, 0, kColumns);
        }
        break;
    case 'K':
        if (param(0, 0) == 0)
            erase_cells(c, c.row, col, kColumns);
        else if (param(0, 0) == 1)
            erase_cells(c, c.row, 0, col + 1);
        else if (param(0, 0) == 2)
            erase_cells(c, c.row, 0, kColumns);
        break;
    default:
        break;
    }
}

// Sets the pen from SGR parameters: 0 reset, 1 bold (bright foreground), 22
// normal, 5 and 6 blink, 25 steady, 7 reverse, 27 not, 8 concealed, 28 not,
// 30-37 and 90-97 foreground, 39 default, 40-47 and 100-107 background, 49
// default. 38 and 48 (extended colours) are passed over with their values.
static void set_sgr(const std::vector<int> &params, Pen &pen)
{
    static const int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (size_t k = 0; k < params.size(); k++) {
        int p = params[k] < 0 ? 0 : params[k];
        if (p == 0)
            pen = Pen();
        else if (p == 1)
            pen.bold = true;
        else if (p == 22)
            pen.bold = false;
        else if (p == 5 || p == 6)
            pen.blink = true;
        else if (p == 25)
            pen.blink = false;
        else if (p == 7)
            pen.reverse = true;
        else if (p == 27)
            pen.reverse = false;
        else if (p == 8)
            pen.conceal = true;
        else if (p == 28)
            pen.conceal = false;
        else if (p >= 30 && p <= 37)
            pen.fg = pc_of_ansi[p - 30];
        else if (p == 39)
            pen.fg = 7;
        else if (p >= 40 && p <= 47)
            pen.bg = pc_of_ansi[p - 40];
        else if (p == 49)
            pen.bg = 0;
        else if (p >= 90 && p <= 97)
            pen.fg = pc_of_ansi[p - 90], pen.bold = true;
        else if (p >= 100 && p <= 107)
            pen.bg = pc_of_ansi[p - 100];
        else if ((p == 38 || p == 48) && k + 1 < params.size())
            k += params[k + 1] == 5 ? 2 : params[k + 1] == 2 ? 4 : 1;
    }
}

// Puts one glyph at the cursor in the current colour and moves on, starting
// a new row when the last one is full.
static void put_glyph(Canvas &c, unsigned char b)
{
    if (c.col >= kColumns) {
        c.col = 0;
        c.row = std::min(c.row + 1, kMaxRows - 1);
    }
    if ((int)c.rows.size() <= c.row)
        c.rows.resize((size_t)c.row + 1);
    c.rows[(size_t)c.row][(size_t)c.col] = Cell{b, attr_of(c.pen)};
    c.col++;
}

// Puts code page 437 text at the cursor, glyph by glyph.
static void put_text(Canvas &c, const std::string &text)
{
    for (unsigned char b : text)
        put_glyph(c, b);
}

// Blanks cells [from, to) of a row in the current colour.
static void erase_cells(Canvas &c, int row, int from, int to)
{
    if ((int)c.rows.size() <= row)
        c.rows.resize((size_t)row + 1);
    for (int col = from; col < to; col++)
        c.rows[(size_t)row][(size_t)col] = Cell{' ', attr_of(c.pen)};
}

// @CLS@ and ESC [ 2 J: what the file has shown so far is written out, then
// a clear follows (an erase on a terminal, a separator line elsewhere), and
// the canvas starts again empty with the cursor at its top left. A clear
// before anything is shown leaves the terminal as it is.
static void clear_screen(Canvas &c, Output &out)
{
    int extent = canvas_extent(c);
    if (extent > 0) {
        write_rows(c, extent, out);
        if (out.erase)
            emit("\x1b[0m\x1b[H\x1b[2J");
        else
            emit("-- screen cleared " + std::string(kColumns - 18, '-') + "\n");
    }
    Pen pen = c.pen;
    c = Canvas();
    c.pen = pen;
}

// @PAUSE@: the prompt in the current colour at the cursor. When stdin and
// stdout are terminals (and not --no-pause) everything up to it is written
// out, the run waits for Enter, and the prompt is taken away again;
// otherwise the prompt stays in the row as text.
static void pause_screen(Canvas &c, Output &out)
{
    if (!out.wait) {
        put_text(c, kPausePrompt);
        return;
    }
    write_rows(c, c.row, out);
    int before = std::min(c.col, kColumns);
    if (c.row < (int)c.rows.size())
        write_cells(c.rows[(size_t)c.row], before, out);
    if (out.colour)
        write_attr(attr_of(c.pen));
    emit(kPausePrompt);
    emit(out.colour ? "\x1b[0m" : "");
    flush_out();
    wait_for_enter(out);
    // The echoed Enter left the cursor below the prompt; take its lines away.
    int width = before + (int)strlen(kPausePrompt);
    for (int lines = (width + out.width - 1) / out.width; lines > 0; lines--)
        emit("\x1b[A\x1b[2K");
    emit("\r");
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
            emit("\n");
            return;
        }
    }
}

// How many rows the canvas holds: those written to, and the row of the
// cursor once it has left column 1.
static int canvas_extent(const Canvas &c)
{
    return std::max((int)c.rows.size(), c.row + (c.col > 0 ? 1 : 0));
}

// Writes rows [shown, up_to) to stdout, each ended by a new line.
static void write_rows(Canvas &c, int up_to, const Output &out)
{
    for (; c.shown < up_to; c.shown++) {
        if (c.shown < (int)c.rows.size()) {
            const Row &row = c.rows[(size_t)c.shown];
            write_cells(row, visible_length(row, out), out);
        }
        emit("\n");
    }
}

// Writes the first `count` cells of a row, in colour when asked for.
static void write_cells(const Row &row, int count, const Output &out)
{
    int attr = -1;
    for (int col = 0; col < count; col++) {
        if (out.colour && row[(size_t)col].attr != attr) {
            attr = row[(size_t)col].attr;
            write_attr((unsigned char)attr);
        }
        write_glyph(row[(size_t)col].glyph);
    }
    if (attr >= 0)
        emit("\x1b[0m");
}

// The length of a row without its trailing blanks (blanks on a black
// background, when in colour).
static int visible_length(const Row &row, const Output &out)
{
    int count = kColumns;
    while (count > 0 && cp437_glyph[row[(size_t)count - 1].glyph] == ' ' &&
           (!out.colour || (row[(size_t)count - 1].attr & 0x70) == 0))
        count--;
    return count;
}

// Writes the SGR sequence of a PC attribute: bright as bold + 30..37, the
// background as 40..47, blinking as 5.
static void write_attr(unsigned char attr)
{
    static const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = attr & 15, bg = (attr >> 4) & 7;
    char sequence[32];
    snprintf(sequence, sizeof sequence, "\x1b[0;%s%s%d;%dm", (fg & 8) ? "1;" : "",
             (attr & 0x80) ? "5;" : "", 30 + ansi_of_pc[fg & 7], 40 + ansi_of_pc[bg]);
    emit(sequence);
}

// Writes the glyph of a code page 437 byte as UTF-8.
static void write_glyph(unsigned char b)
{
    std::string text;
    append_cp437_glyph(text, b);
    emit(text);
}

// The PC attribute a pen writes with: reverse swaps foreground and
// background, concealed text takes the background's colour.
static unsigned char attr_of(const Pen &pen)
{
    int fg = pen.fg, bg = pen.bg;
    if (pen.reverse)
        std::swap(fg, bg);
    if (pen.conceal)
        fg = bg;
    return (unsigned char)((pen.blink ? 0x80 : 0) | (bg << 4) | fg | (pen.bold ? 8 : 0));
}

// A macro value given on the command line, in UTF-8, as code page 437 bytes:
// each character as the byte whose glyph it is, "?" when there is none; bytes
// that are not UTF-8 are taken as they are.
static std::string cp437_of_utf8(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = (unsigned char)text[i];
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; k++) {
            unsigned char next = (unsigned char)text[i + k];
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += (char)b;
            i++;
            continue;
        }
        char byte = '?';
        for (int candidate = 1; candidate < 256; candidate++)
            if (cp437_glyph[candidate] == cp)
                byte = (char)candidate;
        if (cp < 0x80)
            byte = (char)cp;
        out += byte;
        i += (size_t)length;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Output.

// What is still to be written to stdout, and whether a write failed.
static std::string pending_output;
static bool output_failed = false;

// Adds text to stdout, written in blocks.
static void emit(const std::string &text)
{
    pending_output += text;
    if (pending_output.size() >= 65536)
        flush_out();
}

// Writes what is pending; false when any write to stdout has failed.
static bool flush_out()
{
    if (!pending_output.empty() && !plat_write_stdout(pending_output.data(), pending_output.size()))
        output_failed = true;
    pending_output.clear();
    return !output_failed;
}

// A message on stderr.
static void complain(const std::string &text)
{
    plat_write_stderr(text.data(), text.size());
}
