// Tests of showscreen: each writes a small screen file, runs the program of
// this build tree on an 80x25 terminal emulator (tests/term) and looks at the
// rows and colours the sysop sees. The pause, which waits on the terminal's
// input, runs on a pseudo-terminal of its own (run_until_reading below).

#include "host_tree.h"
#include "term.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace fs = std::filesystem;

namespace
{

// ---------------------------------------------------------------------------
// Fixtures and runs.

// A directory of its own for the screen files of one test.
struct ScreenDir {
    std::string dir;
    ScreenDir() { dir = make_temp_dir("showscreen-test"); }
    ~ScreenDir() { remove_tree(dir); }

    // Writes a screen file and gives its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    }
};

TermResult show(const std::vector<std::string> &args, TermOptions options = {})
{
    options.args = args;
    return run_in_terminal(SHOWSCREEN_BIN, options);
}

PlainResult show_plain(const std::vector<std::string> &args, TermOptions options = {})
{
    options.args = args;
    return run_plain(SHOWSCREEN_BIN, options);
}

// The visible rows of a terminal, trailing empty rows left out.
std::vector<std::string> visible_rows(const TermResult &r)
{
    std::vector<std::string> rows;
    for (int i = 0; i < r.rows; i++)
        rows.push_back(r.screen_row(i));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// The lines of a text written to a pipe.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------------------
// A terminal screen read from bytes, with the background of each cell (which
// TermResult does not give), through libvterm as tests/term does.

struct ScreenCell {
    std::string text;
    int fg, bg; // PC colour numbers, -1 for the terminal's default
    bool blink;
};

int pc_of(const VTermColor &colour, bool bold, bool is_default)
{
    static const int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (is_default || !VTERM_COLOR_IS_INDEXED(&colour))
        return -1;
    int index = colour.indexed.idx;
    if (index < 8)
        return pc_of_ansi[index] + (bold ? 8 : 0);
    return index < 16 ? pc_of_ansi[index - 8] + 8 : -2;
}

// The screen that `bytes` leave on a terminal of `rows` rows and 80 columns.
std::vector<std::vector<ScreenCell>> read_screen(const std::string &bytes, int rows = 25)
{
    VTerm *vt = vterm_new(rows, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt), 0);
    vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen);
    std::vector<std::vector<ScreenCell>> out((size_t)rows);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < 80; c++) {
            VTermScreenCell cell;
            std::memset(&cell, 0, sizeof cell);
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            ScreenCell sc;
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; i++) {
                char32_t cp = cell.chars[i];
                if (cp < 0x80) {
                    sc.text += (char)cp;
                } else if (cp < 0x800) {
                    sc.text += (char)(0xC0 | (cp >> 6));
                    sc.text += (char)(0x80 | (cp & 0x3F));
                } else {
                    sc.text += (char)(0xE0 | (cp >> 12));
                    sc.text += (char)(0x80 | ((cp >> 6) & 0x3F));
                    sc.text += (char)(0x80 | (cp & 0x3F));
                }
            }
            if (sc.text.empty())
                sc.text = " ";
            sc.fg = pc_of(cell.fg, cell.attrs.bold, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
            sc.bg = pc_of(cell.bg, false, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
            sc.blink = cell.attrs.blink;
            out[(size_t)r].push_back(sc);
        }
    }
    vterm_free(vt);
    return out;
}

// Row r of a screen as text, trailing blanks removed.
std::string row_text(const std::vector<std::vector<ScreenCell>> &screen, int r)
{
    std::string text;
    for (const ScreenCell &cell : screen[(size_t)r])
        text += cell.text;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The rows of a screen as text, trailing empty rows left out.
std::vector<std::string> rows_of(const std::vector<std::vector<ScreenCell>> &screen)
{
    std::vector<std::string> rows;
    for (int r = 0; r < (int)screen.size(); r++)
        rows.push_back(row_text(screen, r));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// ---------------------------------------------------------------------------
// A run on a pseudo-terminal that is also stdin, for the pause: it runs until
// the program sits reading its stdin (or ends), hands back what it wrote by
// then, then types `keys` and collects the rest.

struct KeyedRun {
    bool was_reading = false; // the program waited for input
    std::string before_keys;  // what it wrote before it waited
    std::string all;          // everything it wrote
    int exit_code = -1;
    bool ended = false; // it ended within the time limit
};

// Whether process `pid` is blocked in read() on its stdin.
bool is_reading_stdin(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    in >> number >> fd;
    return in && number == SYS_read && fd == "0x0";
}

// Reads what the master side has (up to `ms` milliseconds of quiet).
void drain(int master, std::string &into, int ms)
{
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        into.append(buffer, (size_t)n);
    }
}

KeyedRun run_until_reading(const std::vector<std::string> &args, const std::string &keys)
{
    KeyedRun run;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("NO_COLOR");
        unsetenv("CLICOLOR_FORCE");
        std::vector<char *> argv = {(char *)SHOWSCREEN_BIN};
        for (const auto &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(SHOWSCREEN_BIN, argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        drain(master, run.before_keys, 10);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        if (is_reading_stdin(pid)) {
            run.was_reading = true;
            break;
        }
    }
    // Blocked in read, the program has written all it will before the keys.
    drain(master, run.before_keys, 50);
    run.all = run.before_keys;
    if (!run.ended) {
        ssize_t ignored = write(master, keys.data(), keys.size());
        (void)ignored;
        while (std::chrono::steady_clock::now() < deadline && !run.ended) {
            drain(master, run.all, 10);
            run.ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        drain(master, run.all, 10);
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    run.exit_code = run.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A SAUCE record of 128 bytes with the given fields, comment count, flags
// (bit 0: iCE colours) and file size.
std::string sauce_record(const std::string &title, const std::string &author,
                         const std::string &group, const std::string &date, int comments,
                         int flags = 0, uint32_t file_size = 0)
{
    SauceSpec spec;
    spec.title = title;
    spec.author = author;
    spec.group = group;
    spec.date = date;
    spec.comments = comments;
    spec.tflags = flags;
    spec.content_size = file_size;
    return ::sauce_record(spec);
}

// ---------------------------------------------------------------------------
// @X colour codes and colour output.

TEST(showscreen_colour, at_x_code_sets_background_foreground_and_blinking)
{
    struct Case {
        const char *code;
        int fg, bg;
        bool blink;
    };
    const Case cases[] = {
        {"@X07", 7, 0, false},  {"@X0F", 15, 0, false}, {"@X1E", 14, 1, false},
        {"@X4C", 12, 4, false}, {"@X3B", 11, 3, false}, {"@X70", 0, 7, false},
        {"@X8A", 10, 0, true},  {"@XF1", 1, 7, true},   {"@X05", 5, 0, false},
    };
    std::string screen;
    for (const Case &c : cases)
        screen += std::string(c.code) + "#\r\n";
    ScreenDir d;
    TermResult r = show({d.write("COLOURS.BBS", screen)});
    ASSERT_EQ(r.exit_code, 0);
    auto cells = read_screen(r.output);
    for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(r.screen_row(i), "#");
        EXPECT_EQ(r.colour(r.visible_first_line() + i, 0), cases[i].fg);
        EXPECT_EQ(cells[(size_t)i][0].bg, cases[i].bg);
        EXPECT_EQ(r.blink(r.visible_first_line() + i, 0), cases[i].blink);
    }
}

TEST(showscreen_colour, colour_holds_up_to_the_next_code_across_rows)
{
    ScreenDir d;
    TermResult r = show({d.write("A.BBS", "plain @X0Cred\r\nstill red@X09blue")});
    ASSERT_EQ(r.exit_code, 0);
    int top = r.visible_first_line();
    EXPECT_EQ(r.screen_row(0), "plain red");
    EXPECT_EQ(r.colour(top, 0), 7); // light grey before any code
    EXPECT_EQ(r.colour(top, 6), 12);
    EXPECT_EQ(r.colour(top + 1, 0), 12);
    EXPECT_EQ(r.colour(top + 1, 9), 9);
}

TEST(showscreen_colour, colour_is_off_for_no_color_and_pipes_unless_clicolor_force)
{
    ScreenDir d;
    std::string file = d.write("A.BBS", "@X0CRED\r\n");

    TermOptions no_color;
    no_color.env = {{"NO_COLOR", "1"}};
    TermResult r = show({file}, no_color);
    EXPECT_EQ(r.screen_row(0), "RED");
    EXPECT_EQ(r.colour(r.visible_first_line(), 0), -1);

    PlainResult piped = show_plain({file});
    EXPECT_EQ(piped.out, "RED\n");

    for (const char *no_color_value : {"", "1"}) {
        TermOptions forced;
        forced.env = {{"CLICOLOR_FORCE", "1"}};
        if (no_color_value[0])
            forced.env.push_back({"NO_COLOR", no_color_value});
        PlainResult p = show_plain({file}, forced);
        auto cells = read_screen(p.out);
        EXPECT_EQ(rows_of(cells), std::vector<std::string>{"RED"});
        // A NO_COLOR that is set wins over CLICOLOR_FORCE.
        EXPECT_EQ(cells[0][0].fg, no_color_value[0] ? -1 : 12) << "NO_COLOR=" << no_color_value;
    }

    TermOptions zero;
    zero.env = {{"CLICOLOR_FORCE", "0"}};
    EXPECT_EQ(show_plain({file}, zero).out, "RED\n");
}

TEST(showscreen_colour, plain_writes_no_escape_byte_even_on_a_terminal)
{
    ScreenDir d;
    std::string file = d.write("ALL.ANS", "@X1Fblue @X8Cblink\r\n\x1b[1;33myellow\x1b[2;5Hmoved\r\n"
                                          "@CLS@@X0F@PAUSE@@X07\r\n\x1b[2Jlast @NAME@\x1b[K");
    TermResult r = show({"--plain", file});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    std::string separator = "-- screen cleared " + std::string(62, '-');
    std::vector<std::string> expected = {"blue blink",         "yellmoved", separator,
                                         "-- more (Enter) --", separator,   "last JOHN DOE"};
    EXPECT_EQ(visible_rows(r), expected);
}

// ---------------------------------------------------------------------------
// Layout on the 80-column canvas: control bytes, glyphs, the end mark.

TEST(showscreen_layout, bytes_are_laid_out_as_the_caller_sees_them)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"a long line wraps at column 80", std::string(85, 'x'), {std::string(80, 'x'), "xxxxx"}},
        {"a full row ended by CR LF leaves an empty row: the cursor wrapped at column 80",
         std::string(80, 'y') + "\r\nnext",
         {std::string(80, 'y'), "", "next"}},
        {"CR goes back to column 1", "abc\rX", {"Xbc"}},
        {"LF alone goes down in the same column", "ab\ncd", {"ab", "  cd"}},
        {"BS moves back without erasing", "abc\bX", {"abX"}},
        {"TAB goes to the next multiple of 8", "a\tb\tc", {"a       b       c"}},
        {"TABs past column 80 go on in the next row, as on DOS",
         "abc" + std::string(11, '\t') + "z",
         {"abc", "        z"}},
        {"empty rows between lines are kept", "one\r\n\r\n\r\ntwo", {"one", "", "", "two"}},
        {"byte 26 ends the screen", "shown\r\n\x1ahidden\r\n", {"shown"}},
        {"code page 437 glyphs, control codes among them",
         "\xc9\xcd\xbb\xba\x10\x11\x1e\x1f\x15\xdc\xdf\x01\x7f\x82\xe1\xb0",
         {"╔═╗║►◄▲▼§▄▀☺⌂éß░"}},
        {"an unknown macro and a lone @ stay as written",
         "@FOO@ mail@host @lower@ @X0G",
         {"@FOO@ mail@host @lower@ @X0G"}},
        {"the bell shows nothing", "a\x07z", {"az"}},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TermResult r = show({d.write("L.BBS", c.bytes)});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(visible_rows(r), c.rows);
    }
}

TEST(showscreen_layout, clear_erases_the_terminal_and_starts_at_the_top)
{
    ScreenDir d;
    for (std::string clear : {"@CLS@", "\x1b[2J"}) {
        SCOPED_TRACE(clear == "@CLS@" ? "@CLS@" : "ESC [ 2 J");
        TermResult r = show({d.write("C.BBS", "before\r\nmore before\r\n" + clear + "after\r\n")});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(visible_rows(r), std::vector<std::string>{"after"});
    }
}

TEST(showscreen_layout, clear_in_a_log_is_a_separator_line_after_what_was_shown)
{
    ScreenDir d;
    std::string separator = "-- screen cleared " + std::string(62, '-');
    PlainResult p = show_plain({d.write("C.BBS", "@CLS@first\r\n@CLS@second\x1b[2Jthird")});
    EXPECT_EQ(p.exit_code, 0);
    // The clear that opens the file has nothing before it: no separator.
    EXPECT_EQ(lines_of(p.out),
              (std::vector<std::string>{"first", separator, "second", separator, "third"}));
}

TEST(showscreen_layout, several_files_are_shown_one_after_the_other)
{
    ScreenDir d;
    std::string one = d.write("1.BBS", "@CLS@first screen\r\n");
    std::string two = d.write("2.ANS", "\x1b[2J\x1b[1;1Hsecond screen\r\n");
    PlainResult p = show_plain({one, two});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(lines_of(p.out), (std::vector<std::string>{"==> " + one + " <==", "first screen", "",
                                                         "==> " + two + " <==", "second screen"}));
}

// ---------------------------------------------------------------------------
// Macros and their sample values.

TEST(showscreen_macros, each_macro_shows_its_default_or_the_option_given)
{
    const char *macros[] = {"@FIRST@",     "@LAST@",  "@NAME@", "@ALIAS@", "@BOARDNAME@",
                            "@BIRTHDATE@", "@SYSOP@", "@CITY@", "@DATE@",  "@TIME@"};
    std::string screen;
    for (const char *m : macros)
        screen += std::string("[") + m + "]\r\n";
    ScreenDir d;
    std::string file = d.write("M.BBS", screen);

    TermResult given = show({"--name=MARY ANN SMITH", "--alias=ZED", "--board=NIGHT OWL BBS",
                             "--birthdate=12/31/99", "--sysop=OLD BILL", "--city=KÖLN",
                             "--date=02/29/24", "--time=23:59", file});
    ASSERT_EQ(given.exit_code, 0);
    EXPECT_EQ(visible_rows(given),
              (std::vector<std::string>{"[MARY]", "[ANN SMITH]", "[MARY ANN SMITH]", "[ZED]",
                                        "[NIGHT OWL BBS]", "[12/31/99]", "[OLD BILL]", "[KÖLN]",
                                        "[02/29/24]", "[23:59]"}));

    // Today's date and time, read on either side of the run.
    auto now = [](const char *format) {
        char text[16];
        time_t t = time(nullptr);
        strftime(text, sizeof text, format, localtime(&t));
        return "[" + std::string(text) + "]";
    };
    std::string date_before = now("%m/%d/%y"), time_before = now("%H:%M");
    TermResult defaults = show({file});
    std::string date_after = now("%m/%d/%y"), time_after = now("%H:%M");
    ASSERT_EQ(defaults.exit_code, 0);
    auto rows = visible_rows(defaults);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(
        std::vector<std::string>(rows.begin(), rows.begin() + 8),
        (std::vector<std::string>{"[JOHN]", "[DOE]", "[JOHN DOE]", "[JOHNNY]", "[THE SAMPLE BOARD]",
                                  "[01/05/70]", "[THE SYSOP]", "[ANYTOWN]"}));
    EXPECT_TRUE(rows[8] == date_before || rows[8] == date_after) << rows[8];
    EXPECT_TRUE(rows[9] == time_before || rows[9] == time_after) << rows[9];
}

TEST(showscreen_macros, a_macro_value_takes_the_colour_and_wraps_as_text)
{
    ScreenDir d;
    std::string file = d.write("M.BBS", std::string(75, '.') + "@X0E@NAME@@X07!");
    TermResult r = show({file});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r), (std::vector<std::string>{std::string(75, '.') + "JOHN", "DOE!"}));
    EXPECT_EQ(r.colour(r.visible_first_line(), 75), 14);
    EXPECT_EQ(r.colour(r.visible_first_line() + 1, 2), 14);
    EXPECT_EQ(r.colour(r.visible_first_line() + 1, 3), 7);
}

// ---------------------------------------------------------------------------
// ANSI sequences, in .ANS files and in any other.

TEST(showscreen_ansi, sgr_and_cursor_moves_place_coloured_text)
{
    std::string ans = "\x1b[2J\x1b[H"
                      "\x1b[0;1;33mYellow\x1b[0m"
                      "\x1b[3;5H\x1b[31;44mRB"  // row 3, column 5
                      "\x1b[s\x1b[2A\x1b[10Cup" // save, two up, ten forward
                      "\x1b[u\x1b[1DX"          // back to the save, one back
                      "\x1b[0m\r\n"
                      "\x1b[5mblink\x1b[25m steady\r\n"
                      "abcdef\x1b[3D\x1b[K\r\n"
                      "\x1b[7mrev\x1b[27m \x1b[1;37;41mwhite\x1b[22mgrey\x1b[0m\r\n"
                      "\x1b[B\x1b[B\x1b[3Cdown";
    ScreenDir d;
    TermResult r = show({d.write("ART.ANS", ans)});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r),
              (std::vector<std::string>{"Yellow          up", "", "    RX", "blink steady", "abc",
                                        "rev whitegrey", "", "", "   down"}));
    auto cells = read_screen(r.output);
    struct Expect {
        int row, col, fg, bg;
        bool blink;
    };
    const Expect expected[] = {
        {0, 0, 14, 0, false}, // bold yellow
        {0, 16, 4, 1, false}, // the pen of RB, moved up
        {2, 4, 4, 1, false},  // red on blue
        {2, 5, 4, 1, false},  // X written with the same pen after the restore
        {3, 0, 7, 0, true},   {3, 6, 7, 0, false},  {5, 0, 0, 7, false},
        {5, 3, 7, 0, false},  {5, 4, 15, 4, false}, {5, 9, 7, 4, false},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE("row " + std::to_string(e.row) + " column " + std::to_string(e.col));
        const ScreenCell &cell = cells[(size_t)e.row][(size_t)e.col];
        EXPECT_EQ(cell.fg, e.fg);
        EXPECT_EQ(cell.bg, e.bg);
        EXPECT_EQ(cell.blink, e.blink);
    }
}

TEST(showscreen_ansi, erase_in_line_and_display_blank_in_the_current_background)
{
    std::string ans = "0123456789\r\nabcdefghij\r\nKLMNOPQRST"
                      "\x1b[2;4H\x1b[1K"         // row 2: start to the cursor
                      "\x1b[1;6H\x1b[44m\x1b[K"  // row 1: cursor to the end, on blue
                      "\x1b[0m\x1b[3;3H\x1b[0J"; // row 3 on: cursor to the end
    ScreenDir d;
    TermResult r = show({d.write("E.ANS", ans)});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r), (std::vector<std::string>{"01234", "    efghij", "KL"}));
    auto cells = read_screen(r.output);
    EXPECT_EQ(cells[0][5].bg, 1);
    EXPECT_EQ(cells[0][79].bg, 1);
    EXPECT_EQ(cells[0][4].bg, 0);
}

TEST(showscreen_ansi, other_control_sequences_show_nothing)
{
    std::string ans = "a\x1b[?25lb\x1b[38;5;196mc\x1b[=3hd\x1b[6ne\x1b[sf";
    ScreenDir d;
    TermResult r = show({d.write("O.ANS", ans)});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r), std::vector<std::string>{"abcdef"});
    int top = r.visible_first_line();
    for (int col = 0; col < 6; col++) {
        // 38;5;196 is an extended colour, passed over: not bold, not blink.
        EXPECT_EQ(r.colour(top, col), 7) << col;
        EXPECT_FALSE(r.blink(top, col)) << col;
    }
}

// Byte 27 drawn as a glyph (an arrow in some art) begins no sequence: DOS's
// ANSI console driver, as DOSBox shows it, drops the ESC and the byte after
// it and shows the rest, on the same line ("< ESC -- back" as "<- back");
// so do xterm's strings (ESC ] 0;title BEL shows "0;title") and a VT100's
// save and restore (ESC 7, ESC 8). The line ends where its CR LF is, and
// what follows is in its colour.
TEST(showscreen_ansi, a_lone_esc_takes_only_the_byte_after_it)
{
    std::string ans = "\x1b[1;33m<\x1b-- back\x1b[0m\r\n"
                      "\x1b(Bx\x1b]0;title\x07y\r\n"
                      "\x1b\x1b[1mz\x1b"
                      "7xy\x1b"
                      "8Z\r\n"
                      "\x1b[31mnext\r\n";
    ScreenDir d;
    TermResult r = show({d.write("E.ANS", ans)});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r),
              (std::vector<std::string>{"<- back", "Bx0;titley", "[1mzxyZ", "next"}));
    int top = r.visible_first_line();
    EXPECT_EQ(r.colour(top, 3), 14);
    EXPECT_EQ(r.colour(top + 3, 0), 4);
}

TEST(showscreen_ansi, at_x_codes_and_ansi_sequences_work_in_any_file)
{
    ScreenDir d;
    for (const char *name : {"MIXED.BBS", "MIXED.ANS", "MIXED.TXT"}) {
        SCOPED_TRACE(name);
        TermResult r = show({d.write(name, "@X0Agreen \x1b[1;34mblue\x1b[2;3H@X0Ehere")});
        ASSERT_EQ(r.exit_code, 0);
        int top = r.visible_first_line();
        EXPECT_EQ(visible_rows(r), (std::vector<std::string>{"green blue", "  here"}));
        EXPECT_EQ(r.colour(top, 0), 10);
        EXPECT_EQ(r.colour(top, 6), 9);
        EXPECT_EQ(r.colour(top + 1, 2), 14);
    }
}

// ---------------------------------------------------------------------------
// The SAUCE record.

TEST(showscreen_sauce, record_and_comments_are_never_shown)
{
    std::string record = sauce_record("Logon", "ADA", "SAMPLE", "19940315", 1);
    std::string comment = "COMNT" + std::string("made for the sample board").append(39, ' ');
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"after an end mark", "screen text\r\n\x1a" + comment + record},
        {"with no end mark before it", "screen text\r\n" + comment + record},
        {"without comments",
         "screen text\r\n" + sauce_record("Logon", "ADA", "SAMPLE", "19940315", 0)},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TermResult r = show({d.write("S.ANS", c.bytes)});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(visible_rows(r), std::vector<std::string>{"screen text"});
    }
}

TEST(showscreen_sauce, info_prints_title_author_group_and_date_first)
{
    ScreenDir d;
    std::string with =
        d.write("S.ANS", "art\r\n\x1a" + sauce_record("Caf\x82 Logon", "ADA", "THE SAMPLE BOARD",
                                                      "19940315", 0));
    std::string without = d.write("N.BBS", "plain\r\n");
    TermResult r = show({"--info", with});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r),
              (std::vector<std::string>{"Title:  Café Logon", "Author: ADA",
                                        "Group:  THE SAMPLE BOARD", "Date:   1994-03-15",
                                        "iCE:    off", "Lines:  1 ended by CR LF", "art"}));
    TermResult n = show({"--info", without});
    EXPECT_EQ(visible_rows(n), (std::vector<std::string>{"No SAUCE record.", "iCE:    off",
                                                         "Lines:  1 ended by CR LF", "plain"}));
}

// ---------------------------------------------------------------------------
// @PAUSE@.

TEST(showscreen_pause, no_pause_shows_the_prompt_in_its_colour_and_goes_on)
{
    ScreenDir d;
    std::string file = d.write("P.BBS", "page one\r\n@X0F@PAUSE@@X07\r\npage two\r\n");
    TermResult r = show({"--no-pause", file});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible_rows(r),
              (std::vector<std::string>{"page one", "-- more (Enter) --", "page two"}));
    EXPECT_EQ(r.colour(r.visible_first_line() + 1, 0), 15);
}

TEST(showscreen_pause, pause_does_not_wait_when_stdin_is_not_a_terminal)
{
    ScreenDir d;
    PlainResult p = show_plain({d.write("P.BBS", "one @PAUSE@two\r\n")});
    EXPECT_FALSE(p.timed_out);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(p.out, "one -- more (Enter) --two\n");
}

TEST(showscreen_pause, pause_waits_for_enter_then_takes_the_prompt_away)
{
    ScreenDir d;
    std::string file = d.write("P.BBS", "page one\r\nName: @X0F@PAUSE@@X07JOHN\r\nlast\r\n");
    KeyedRun run = run_until_reading({file}, "\r");
    ASSERT_TRUE(run.was_reading) << "the program did not wait at the pause";

    auto waiting = read_screen(run.before_keys);
    EXPECT_EQ(rows_of(waiting), (std::vector<std::string>{"page one", "Name: -- more (Enter) --"}));
    EXPECT_EQ(waiting[1][6].fg, 15);

    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(rows_of(read_screen(run.all)),
              (std::vector<std::string>{"page one", "Name: JOHN", "last"}));
}

TEST(showscreen_pause, end_of_input_at_a_pause_ends_the_waiting)
{
    ScreenDir d;
    std::string file = d.write("P.BBS", "one\r\n@PAUSE@\r\ntwo\r\n@PAUSE@\r\nthree\r\n");
    KeyedRun run = run_until_reading({file}, "\x04"); // Ctrl-D on an empty line
    ASSERT_TRUE(run.was_reading);
    ASSERT_TRUE(run.ended) << "the program waited again after the end of input";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(rows_of(read_screen(run.all)),
              (std::vector<std::string>{"one", "", "two", "-- more (Enter) --", "three"}));
}

// ---------------------------------------------------------------------------
// Column 80, as DOS wraps it and as a VT100 does.

TEST(showscreen_wrap, a_glyph_in_column_80_wraps_at_once_unless_vt_is_asked_for)
{
    // A full row, then a move up and along: on DOS the move starts from the
    // row below the full one, on a VT100 from column 80 of the full row.
    const std::string full(80, '=');
    const std::string art = "top\r\n" + full + "\x1b[A\x1b[5C*\r\nnext";
    const std::string card = "@X0Ftop\r\n@X0E" + full + "\r\n@X07next";
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> args;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"ART.ANS", art, {}, {"top", "=====*" + full.substr(6), "next"}},
        {"ART.ANS", art, {"--wrap=dos"}, {"top", "=====*" + full.substr(6), "next"}},
        {"ART.ANS",
         art,
         {"--wrap=vt"},
         {"top" + std::string(76, ' ') + "*", "next" + full.substr(4)}},
        {"CARD.BBS", card, {}, {"top", full, "", "next"}},
        {"CARD.BBS", card, {"--wrap=vt"}, {"top", full, "next"}},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args[0]));
        std::vector<std::string> args = c.args;
        args.push_back(d.write(c.name, c.bytes));
        TermResult r = show(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(visible_rows(r), c.rows);
    }
}

// ---------------------------------------------------------------------------
// iCE colours: bit 7 of a colour as a bright background.

TEST(showscreen_ice, the_sauce_flag_or_the_option_makes_bit_7_a_bright_background)
{
    // @XC1: bit 7 and red (4) behind blue text; SGR 5;41 the same bit on red.
    const std::string screen = "@XC1A\x1b[0;5;41;37mB\x1b[0m\r\n\x1a";
    ScreenDir d;
    std::string flagged = d.write("ICE.ANS", screen + sauce_record("", "", "", "20240101", 0, 1));
    std::string plain = d.write("BLINK.ANS", screen + sauce_record("", "", "", "20240101", 0, 0));
    std::string bare = d.write("BARE.BBS", screen);
    struct Case {
        std::vector<std::string> args;
        bool ice;
        const char *info;
    };
    const Case cases[] = {
        {{flagged}, true, "iCE:    on, from the SAUCE record"},
        {{"--no-ice", flagged}, false, "iCE:    off, from --no-ice"},
        {{plain}, false, "iCE:    off"},
        {{bare}, false, "iCE:    off"},
        {{"--ice", bare}, true, "iCE:    on, from --ice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        TermResult r = show(c.args);
        ASSERT_EQ(r.exit_code, 0);
        auto cells = read_screen(r.output);
        ASSERT_EQ(row_text(cells, 0), "AB");
        EXPECT_EQ(cells[0][0].fg, 1);
        EXPECT_EQ(cells[0][0].bg, c.ice ? 12 : 4);
        EXPECT_EQ(cells[0][0].blink, !c.ice);
        EXPECT_EQ(cells[0][1].fg, 7);
        EXPECT_EQ(cells[0][1].bg, c.ice ? 12 : 4);
        EXPECT_EQ(cells[0][1].blink, !c.ice);

        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--info");
        TermResult info = show(args);
        EXPECT_NE(find_row(info, c.info), -1) << dump_rows(info);
    }
}

TEST(showscreen_ice, info_counts_each_kind_of_line_end)
{
    ScreenDir d;
    struct Case {
        std::string bytes;
        const char *line;
    };
    const Case cases[] = {
        {"a\r\nb\nc\rd\r\ne\n\x1a\n\n", "Lines:  2 ended by CR LF, 2 by a bare LF, 1 by a bare CR"},
        {"one\n", "Lines:  1 ended by a bare LF"},
        {"no end", "Lines:  no line ends"},
        {"\x1b[1;31m\r\x1b[0m\n", "Lines:  1 ended by a bare LF, 1 by a bare CR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        PlainResult p = show_plain({"--info", "--plain", d.write("E.BBS", c.bytes)});
        EXPECT_EQ(p.exit_code, 0);
        EXPECT_EQ(lines_of(p.out).at(2), c.line) << p.out;
    }
}

// ---------------------------------------------------------------------------
// --check: what a designer should mend.

// A SAUCE record of ANSI art: its file-size field, its width and its
// number of comment lines.
std::string art_record(uint32_t file_size, int width = 80, int comments = 0)
{
    SauceSpec spec;
    spec.content_size = file_size;
    spec.tinfo1 = width;
    spec.comments = comments;
    return ::sauce_record(spec);
}

TEST(showscreen_check, each_file_gets_one_line_of_its_kinds_and_their_counts)
{
    const std::string row(80, '#');
    const std::string tens(10, '\t');
    struct Case {
        const char *what;
        std::string bytes;
        const char *summary;
    };
    const Case cases[] = {
        {"a clean screen", "@X0Fhello @NAME@@X07\r\n@CLS@@PAUSE@\r\n" + row, "nothing to report"},
        {"bare LFs, counted", "one\r\ntwo\nthree\nfour\r\n", "2 bare LF"},
        {"a line of 81 columns", std::string(81, 'x') + "\r\n" + row, "1 line over 80 columns"},
        {"two such lines", std::string(81, 'x') + "\r\n" + std::string(99, 'x') + "\r\n",
         "2 lines over 80 columns"},
        {"a macro counts as its sample value", std::string(73, '.') + "@NAME@\r\n",
         "1 line over 80 columns"},
        {"rows of exactly 80 that run on", row + row + row + "\r\nnext\r\n", "nothing to report"},
        {"rows that run on into a shorter one, with no record", row + row + "short\r\n",
         "1 line over 80 columns"},
        {"the same, where the record says 80 columns",
         row + row + "short\r\n\x1a" + art_record(167), "nothing to report"},
        {"the same, where the record says 44 columns",
         row + row + "short\r\n\x1a" + art_record(167, 44), "1 line over 80 columns"},
        {"a record wider than the caller's screen", "art\r\n\x1a" + art_record(5, 132),
         "SAUCE width 132"},
        {"a move to column 80, then a glyph", "\x1b[79Cx\r\n", "nothing to report"},
        {"a move past column 80, then a glyph", "\x1b[75C\x1b[10Cx\r\n", "1 line over 80 columns"},
        {"a position past column 80, then a glyph", "\x1b[3;90Hx\r\n", "1 line over 80 columns"},
        {"a move past column 80 with nothing after it", "abc\x1b[90C\r\nnext\r\n",
         "nothing to report"},
        {"a move and a long line in one line count once", "\x1b[90Cx" + row + "\r\n",
         "1 line over 80 columns"},
        {"ten TABs fill a row", tens + "\r\n", "nothing to report"},
        {"TABs past a row", "abc" + tens + "\tx\r\n", "1 line over 80 columns"},
        {"a CR starts the count again", std::string(70, 'x') + "\r" + std::string(70, 'y') + "\r\n",
         "nothing to report"},
        {"a record whose file size is wrong", "art\r\n\x1a" + art_record(3),
         "SAUCE size 3 (file 5)"},
        {"a record with no end-of-file mark before it", "art\r\n" + art_record(5),
         "no mark before SAUCE"},
        {"a mark, NUL padding, then the record",
         "art\r\n\x1a" + std::string(3, '\0') + art_record(5), "nothing to report"},
        {"the same with a wrong size", "art\r\n\x1a" + std::string(3, '\0') + art_record(9),
         "SAUCE size 9 (file 5)"},
        {"NUL padding with no mark before it", "art\r\n" + std::string(3, '\0') + art_record(8),
         "no mark before SAUCE"},
        {"a byte-order mark", "\xef\xbb\xbfhello\r\n", "byte-order mark"},
        {"@X codes that are no colour codes", "@X0G @x1F @X1f @X07 @X\xa5\xa5\r\n@X",
         "3 bad @X codes"},
        {"words the host does not fill in", "@USER@ @NAME@ @lower@ @CLS@ mail@HOST.COM @ZIP@",
         "2 unknown macros"},
        {"kinds in their order",
         "\xef\xbb\xbf@XZZ\nb\nc\n" + std::string(90, 'x') + "\x1a" + art_record(1, 0),
         "byte-order mark, 3 bare LF, 1 line over 80 columns, SAUCE size 1 (file 102), "
         "1 bad @X code"},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = d.write("C.ANS", c.bytes);
        PlainResult p = show_plain({"--check", file});
        EXPECT_EQ(p.exit_code, std::string(c.summary) == "nothing to report" ? 0 : 1);
        EXPECT_EQ(p.out, file + ": " + c.summary + "\n");
        EXPECT_EQ(p.err, "");
    }
}

TEST(showscreen_check, verbose_names_each_finding_with_its_line_and_offset)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines; // after "FILE: "
    };
    const Case cases[] = {
        {"a clean screen", "fine\r\n", {"nothing to report"}},
        {"bare LFs, told once at the first",
         "one\r\ntwo\nthree\nfour\r\n",
         {"2 bare LF",
          "line 2, offset 8: this line and 1 more end in a bare LF, without a CR: a caller's "
          "terminal goes down a row but not back to column 1, so the lines after it step to the "
          "right (end lines with CR LF)"}},
        {"a line of 81 columns, at its 81st glyph",
         std::string(81, 'x') + "\r\n" + std::string(80, 'y'),
         {"1 line over 80 columns",
          "line 1, offset 80: this line is 81 columns wide: the caller's screen has 80, so it "
          "wraps at column 80"}},
        {"a move past column 80, at the move",
         "top\r\n\x1b[75C\x1b[10Cx",
         {"1 line over 80 columns",
          "line 2, offset 10: a cursor move asks for column 86: the caller's screen has 80, so "
          "what follows it is drawn in column 80 instead"}},
        {"the record's findings, at the record",
         "art\r\n" + art_record(3, 100),
         {"SAUCE width 100, no mark before SAUCE, SAUCE size 3 (file 5)",
          "offset 5: the SAUCE record gives the art's width as 100 columns: the caller's screen "
          "has 80, so its lines wrap at column 80",
          "offset 5: no end-of-file mark (byte 26) stands before the SAUCE record, so a caller's "
          "screen may show the record as text",
          "offset 5: the SAUCE record gives the file size as 3 bytes, but the screen before it is "
          "5 bytes"}},
        {"a byte-order mark, as the caller sees it",
         "\xef\xbb\xbfhi",
         {"byte-order mark",
          "line 1, offset 0: the file begins with a UTF-8 byte-order mark, which the caller sees "
          "as \"∩╗┐\" (save it without one)"}},
        {"codes that are text",
         "@X0G @USER@\r\n",
         {"1 bad @X code, 1 unknown macro",
          "line 1, offset 0: \"@X0G\" is no colour code: @X takes two hexadecimal digits (0 to 9, "
          "A to F), so the caller sees it as text",
          "line 1, offset 5: \"@USER@\" is no macro the host fills in, so the caller sees it as "
          "text"}},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = d.write("C.BBS", c.bytes);
        PlainResult p = show_plain({"--check", "--verbose", file});
        std::vector<std::string> expected;
        for (const std::string &line : c.lines)
            expected.push_back(file + ": " + line);
        EXPECT_EQ(lines_of(p.out), expected);
    }
}

TEST(showscreen_check, bytes_of_the_file_are_shown_as_glyphs_on_the_terminal)
{
    ScreenDir d;
    std::string file = d.write("ESC.BBS", "@X1\x1b[2J@XG\x01\x07");
    TermResult r = show({"--check", "--verbose", file});
    EXPECT_EQ(r.exit_code, 1);
    std::string all;
    for (const std::string &row : screen_rows(r))
        all += row;
    EXPECT_NE(all.find("\"@X1←\" is no colour code"), std::string::npos) << dump_rows(r);
    EXPECT_NE(all.find("\"@XG☺\" is no colour code"), std::string::npos) << dump_rows(r);
    EXPECT_EQ(r.output.find("\x1b[2J"), std::string::npos);
}

TEST(showscreen_check, status_is_1_when_any_file_has_findings_or_cannot_be_read)
{
    ScreenDir d;
    std::string clean = d.write("CLEAN.BBS", "fine\r\n");
    std::string stepped = d.write("STEP.ANS", "a\nb\r\n");
    std::string missing = d.dir + "/NONE.BBS";
    PlainResult both = show_plain({"--check", clean, stepped});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_EQ(lines_of(both.out),
              (std::vector<std::string>{clean + ": nothing to report", stepped + ": 1 bare LF"}));
    EXPECT_EQ(show_plain({"--check", clean, clean}).exit_code, 0);
    PlainResult gone = show_plain({"--check", missing, clean});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.out, clean + ": nothing to report\n");
    EXPECT_NE(gone.err.find("cannot read " + missing), std::string::npos) << gone.err;
}

// Real art: a few files of the MiSTiGRiS advent calendar packs (see the
// README beside this file), each with what the check says of it. Most of
// that art is saved as rows of 80 that run on, the last row of a stretch
// shorter and ended by CR LF; its record says 80 columns, so it is clean.
TEST(showscreen_check, real_art_is_flagged_only_where_a_caller_sees_it_wrong)
{
    const std::string art = FIXTURE_DIR "/art/";
    struct Case {
        const char *file;
        const char *summary;
    };
    const Case cases[] = {
        // Rows of 80 run on, a shorter last row: drawn for 80 columns.
        {"SNOWBODY.ANS", "nothing to report"},
        // "@X" among the glyphs of the art's texture is text, as drawn.
        {"TEXTURE.ANS", "nothing to report"},
        // A file id drawn 44 columns wide and saved without line ends: on
        // an 80-column screen its rows run into each other.
        {"FILE_ID.ANS", "1 line over 80 columns"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PlainResult p = show_plain({"--check", art + c.file});
        EXPECT_EQ(p.out, art + c.file + ": " + c.summary + "\n");
    }
}

// ---------------------------------------------------------------------------
// --fix: a mended copy, never the screen itself.

TEST(showscreen_fix, each_kind_is_mended_and_the_check_then_finds_none_of_it)
{
    const std::string comments = comment_block({"DRAWN FOR THE BOARD"});
    struct Case {
        const char *what;
        std::string bytes, mended;
        const char *changes;
    };
    const Case cases[] = {
        {"bare LFs", "a\nb\r\nc\n", "a\r\nb\r\nc\r\n", "2 bare LFs made CR LF"},
        {"what follows the end-of-file mark is kept",
         "a\n\x1a"
         "b\n",
         "a\r\n\x1a"
         "b\n",
         "1 bare LF made CR LF"},
        {"an LF that an ESC takes is no line end", "a\x1b\nb\r\n", "a\x1b\nb\r\n",
         "nothing to mend, copied as it is"},
        {"a wrong SAUCE size", "art\r\n\x1a" + art_record(3), "art\r\n\x1a" + art_record(5),
         "SAUCE size 3 set to 5"},
        {"no mark before the record", "art\r\n" + art_record(5), "art\r\n\x1a" + art_record(5),
         "end-of-file mark put before the SAUCE record"},
        {"no mark before the comment block", "art\r\n" + comments + art_record(5, 80, 1),
         "art\r\n\x1a" + comments + art_record(5, 80, 1),
         "end-of-file mark put before the SAUCE record"},
        {"a mark and NUL padding are kept, the size follows the new line ends",
         "art\n\x1a" + std::string(3, '\0') + art_record(4),
         "art\r\n\x1a" + std::string(3, '\0') + art_record(5),
         "1 bare LF made CR LF, SAUCE size 4 set to 5"},
        {"all of them", "one\ntwo\n" + comments + art_record(1, 80, 1),
         "one\r\ntwo\r\n\x1a" + comments + art_record(10, 80, 1),
         "2 bare LFs made CR LF, end-of-file mark put before the SAUCE record, SAUCE size 1 set "
         "to 10"},
        {"a clean screen", "fine\r\n\x1a" + art_record(6), "fine\r\n\x1a" + art_record(6),
         "nothing to mend, copied as it is"},
    };
    ScreenDir d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = d.write("IN.ANS", c.bytes), copy = d.dir + "/OUT.ANS";
        PlainResult p = show_plain({"--fix=" + copy, file});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(p.out, file + " -> " + copy + ": " + c.changes + "\n");
        EXPECT_EQ(read_file(copy), c.mended);
        EXPECT_EQ(read_file(file), c.bytes) << "the screen itself is never changed";
        EXPECT_EQ(show_plain({"--check", copy}).out, copy + ": nothing to report\n");
    }
}

TEST(showscreen_fix, real_art_with_its_line_ends_taken_away_is_mended_back_byte_for_byte)
{
    const std::string original = read_file(FIXTURE_DIR "/art/SNOWBODY.ANS");
    ASSERT_FALSE(original.empty());
    // LF alone at each line end: the check names them and the record's
    // size, and the fix puts both back as the artist saved them.
    std::string stripped = original;
    size_t block = original.rfind('\x1a', original.size() - 128); // the mark before the record
    for (size_t at; (at = stripped.find("\r\n")) != std::string::npos && at < block; block--)
        stripped.erase(at, 1);
    ScreenDir d;
    std::string file = d.write("STRIPPED.ANS", stripped), copy = d.dir + "/MENDED.ANS";
    PlainResult check = show_plain({"--check", file});
    EXPECT_EQ(check.out, file + ": 1 bare LF, SAUCE size 3044 (file 3043)\n");
    ASSERT_EQ(show_plain({"--fix=" + copy, file}).exit_code, 0);
    EXPECT_EQ(read_file(copy), original);
}

TEST(showscreen_fix, never_writes_over_the_screen_itself_nor_through_a_link)
{
    ScreenDir d;
    const std::string bytes = "a\nb\n";
    std::string file = d.write("IN.ANS", bytes);
    fs::create_hard_link(file, d.dir + "/SAME.ANS");
    for (const std::string &out : {file, d.dir + "/SAME.ANS"}) {
        SCOPED_TRACE(out);
        PlainResult p = show_plain({"--fix=" + out, file});
        EXPECT_EQ(p.exit_code, 1);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "showscreen: will not write " + out + ": it is " + file +
                             " itself; --fix writes a mended copy, never in place\n");
        EXPECT_EQ(read_file(file), bytes);
    }
    // An existing copy is replaced whole; its other names keep what they had.
    std::string copy = d.write("OUT.ANS", "OLD COPY");
    fs::create_hard_link(copy, d.dir + "/OTHER.ANS");
    EXPECT_EQ(show_plain({"--fix=" + copy, file}).exit_code, 0);
    EXPECT_EQ(read_file(copy), "a\r\nb\r\n");
    EXPECT_EQ(read_file(d.dir + "/OTHER.ANS"), "OLD COPY");
    // A symbolic link is not written through.
    std::string target = d.write("TARGET.ANS", "TARGET");
    fs::create_symlink(target, d.dir + "/LINK.ANS");
    PlainResult linked = show_plain({"--fix=" + d.dir + "/LINK.ANS", file});
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.err, "showscreen: cannot write " + d.dir + "/LINK.ANS: Not a regular file\n");
    EXPECT_EQ(read_file(target), "TARGET");

    PlainResult two = show_plain({"--fix=" + copy, file, file});
    EXPECT_EQ(two.exit_code, 2);
    EXPECT_NE(two.err.find("--fix takes one screen file"), std::string::npos) << two.err;
}

// ---------------------------------------------------------------------------
// A screen on standard input: "-".

TEST(showscreen_stdin, a_dash_reads_the_screen_from_standard_input)
{
    ScreenDir d;
    std::string file = d.write("IN.ANS", "@X0Ehello\nthere\r\n");
    auto piped = [&](const std::vector<std::string> &args) {
        TermOptions o;
        o.args = {"-c", "exec \"$0\" \"$@\" < " + file, SHOWSCREEN_BIN};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    };
    TermResult shown = run_in_terminal("/bin/sh", piped({"-"}));
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(visible_rows(shown), (std::vector<std::string>{"hello", "     there"}));
    EXPECT_EQ(shown.colour(shown.visible_first_line(), 0), 14);

    PlainResult check = run_plain("/bin/sh", piped({"--check", "-"}));
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.out, "standard input: 1 bare LF\n");

    std::string copy = d.dir + "/OUT.ANS";
    PlainResult fix = run_plain("/bin/sh", piped({"--fix=" + copy, "-"}));
    EXPECT_EQ(fix.exit_code, 0) << fix.err;
    EXPECT_EQ(fix.out, "standard input -> " + copy + ": 1 bare LF made CR LF\n");
    EXPECT_EQ(read_file(copy), "@X0Ehello\r\nthere\r\n");

    // A pause does not wait on the input the screen came from.
    std::string paused = d.write("P.BBS", "one @PAUSE@two\r\n");
    TermOptions o;
    o.args = {"-c", "exec \"$0\" \"$@\" < " + paused, SHOWSCREEN_BIN, "-"};
    TermResult r = run_in_terminal("/bin/sh", o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(visible_rows(r), std::vector<std::string>{"one -- more (Enter) --two"});
}

// ---------------------------------------------------------------------------
// The command line and exit status.

TEST(showscreen_command_line, unknown_option_is_refused_with_status_2)
{
    ScreenDir d;
    std::string file = d.write("A.BBS", "text\r\n");
    struct Case {
        std::vector<std::string> args;
        const char *named;
    };
    const Case cases[] = {
        {{"--bogus", file}, "'--bogus'"},
        {{"-x", file}, "'-x'"},
        {{file, "--plain=yes"}, "'--plain'"},
        {{file, "--name"}, "'--name'"},
        {{"--no-such=1", file}, "'--no-such'"},
        {{"--wrap=ibm", file}, "--wrap takes dos or vt, not 'ibm'"},
        {{"--check", "--png=" + file + ".png", file}, "--check and --png do not go together"},
        {{"--png=" + file + ".png", file, file}, "--png takes one screen file"},
        {{"--sheet=" + file + ".png", "--fix=" + file + ".new", file},
         "--sheet and --fix do not go together"},
        {{"--fix=", file}, "--fix needs a file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        PlainResult p = show_plain(c.args);
        EXPECT_EQ(p.exit_code, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_NE(p.err.find(c.named), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("--help"), std::string::npos) << p.err;
    }
    PlainResult none = show_plain({"--plain"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no screen file"), std::string::npos) << none.err;
}

TEST(showscreen_command_line, control_bytes_of_a_refused_argument_are_shown_not_acted_on)
{
    ScreenDir d;
    std::string file = d.write("A.BBS", "text\r\n");
    TermOptions o;
    o.args = {"-c",
              "printf 'the rows before\\n'; exec \"$0\" \"$@\"",
              SHOWSCREEN_BIN,
              "--\x1b[2J\x1b[H",
              "--wrap=\x1b[31m",
              file};
    TermResult r = run_in_terminal("/bin/sh", o);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(visible_rows(r),
              (std::vector<std::string>{"the rows before", "showscreen: unknown option '--?[2J?[H'",
                                        "Try 'showscreen --help' for more information."}))
        << dump_rows(r);
    EXPECT_EQ(r.output.find("\x1b"), std::string::npos);
}

TEST(showscreen_command_line, help_and_version_go_to_stdout_with_status_0)
{
    PlainResult help = show_plain({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: showscreen", 0), 0u) << help.out;
    for (const char *option : {"--plain", "--info", "--no-pause", "--name=", "--alias=", "--board=",
                               "--birthdate=", "--sysop=", "--city="})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(show_plain({"-h"}).out, help.out);

    PlainResult version = show_plain({"-V"});
    EXPECT_EQ(version.exit_code, 0);
    auto lines = lines_of(version.out);
    // The suite's version and licence, as every program of the suite
    // shows them.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "showscreen " DOOR_SUITE_VERSION);
    EXPECT_EQ(lines[1], "Kestro door utilities " DOOR_SUITE_VERSION);
    EXPECT_NE(lines[3].find("MIT License"), std::string::npos);
    EXPECT_EQ(show_plain({"--version"}).out, version.out);
}

TEST(showscreen_command_line, unreadable_file_gives_status_1_and_the_others_are_shown)
{
    ScreenDir d;
    std::string good = d.write("GOOD.BBS", "good screen\r\n");
    std::string missing = d.dir + "/MISSING.BBS";
    fs::create_directory(d.dir + "/DIR.BBS");
    PlainResult p = show_plain({missing, good, d.dir + "/DIR.BBS"});
    EXPECT_EQ(p.exit_code, 1);
    EXPECT_NE(p.out.find("good screen\n"), std::string::npos) << p.out;
    EXPECT_NE(p.err.find("cannot read " + missing + ": No such file or directory"),
              std::string::npos)
        << p.err;
    EXPECT_NE(p.err.find("cannot read " + d.dir + "/DIR.BBS: Is a directory"), std::string::npos)
        << p.err;

    PlainResult one = show_plain({missing});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.out, "");
}

} // namespace
