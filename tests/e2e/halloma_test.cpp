// End-to-end tests of halloma: each runs the program of this build tree in a
// host tree of its own (drive C: mapped onto a temporary directory), the way
// a sysop's batch file does, and looks at what the operator sees on an
// 80x25 terminal and at the bytes of the caller's display screens.

#include "programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace
{

// ---------------------------------------------------------------------------
// The host tree: HALLOMA.CFG names C:\BBS and the drop file's directory
// C:\BBS\NODE1 and has the welcome greet by first name; the drop file is the
// host's, of 20 lines, for caller 17, JOHN DOE.

HostTree halloma_tree(const std::string &tag)
{
    HostTree t("halloma-" + tag);
    write_work_file(t, "HALLOMA.CFG", crlf({"C:\\BBS", "C:\\BBS\\NODE1", "F"}));
    std::vector<std::string> drop = {"17", "JOHN DOE"};
    for (int i = 3; i <= 20; i++)
        drop.push_back("HOST LINE " + std::to_string(i));
    write_drop_file(t, crlf(drop));
    return t;
}

// ---------------------------------------------------------------------------
// What the files should hold, written out from the host's screen format.

// Code-page-437 bytes of a text written with the glyphs the screens use.
std::string cp437(const std::string &utf8)
{
    static const std::pair<char32_t, unsigned char> glyphs[] = {
        {U'☼', 15},  {U'►', 16},  {U'◄', 17},  {U'▲', 30},  {U'▼', 31},  {U'║', 186},
        {U'═', 205}, {U'▄', 220}, {U'▌', 221}, {U'▐', 222}, {U'▀', 223},
    };
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = (unsigned char)utf8[i];
        if (b < 0x80) {
            out += (char)b;
            i++;
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        char32_t cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra; k++)
            cp = (cp << 6) | ((unsigned char)utf8[i + k] & 0x3F);
        i += extra + 1;
        bool found = false;
        for (const auto &g : glyphs)
            if (g.first == cp) {
                out += (char)g.second;
                found = true;
            }
        if (!found)
            ADD_FAILURE() << "no code-page-437 byte for U+" << std::hex << (unsigned)cp;
    }
    return out;
}

// The bytes of a literal that holds NUL bytes.
template <size_t N>
std::string raw(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// The eleven lines of the built-in welcome screen, before their CR LF.
std::vector<std::string> welcome_lines(bool alias)
{
    return {
        alias ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,",
        cp437("@X09 @X0D◄@X05" + times("═", 57) + "@X0D►"),
        cp437("@X0D▲" + spaces(6) + "@X3B▐@X0F  @X3B▌@X0F  @X3B▌@X0F" + spaces(8) + "@X3B▐@X0B▀" +
              spaces(36) + "@X0D▲"),
        cp437("@X05║" + spaces(6) +
              "@X3B▐@X0F  @X3B▌@X0F  @X3B▌@X0F  @X3B▐@X0B▀▀@X3B▌@X0F  @X3B▐@X0F" + spaces(4) +
              "@X3B▐@X0B▀▀@X3B▌@X0F  @X3B▐@X0B▀▌@X3B▌@X0F  @X3B▐@X0B▐▀@X3B▌@X0B▐▀@X3B▌@X0F  "
              "@X3B▐@X0B▀▀@X3B▌@X0F" +
              spaces(8) + "@X05║"),
        cp437("@X05║" + spaces(6) +
              "@X3B▐@X0F  @X3B▌@X0F  @X3B▌@X0F  @X3B▐@X0B▐▄@X3B▌@X0F  @X3B▐@X0F" + spaces(4) +
              "@X3B▐@X0F" + spaces(5) +
              "@X3B▐@X0F  @X3B▌@X0F  @X3B▐@X0F  @X3B▌@X0F  @X3B▌@X0F  @X3B▐@X0B▐▄@X3B▌@X0F" +
              spaces(8) + "@X05║"),
        cp437("@X05║" + spaces(6) +
              "@X3B▐@X0B▐▄@X3B▌@X0B▐▄@X3B▌@X0F  @X3B▐@X0B▄▄▄  @X3B▐@X0B▄▌  @X3B▐@X0B▄▄@X3B▌@X0F  "
              "@X3B▐@X0B▄▄@X3B▌@X0F  @X3B▐@X0F  @X3B▌@X0F  @X3B▌@X0F  @X3B▐@X0B▄▄▄" +
              spaces(8) + "@X05║"),
        cp437("@X0D▼" + spaces(59) + "▼"),
        cp437("@X0D ◄@X05" + times("═", 30) + " @X0D☼@X0BGlad You Found Us! @X05" + times("═", 6) +
              "@X0D►"),
        "@X0D  @X0B@BOARDNAME@@X09's Records show that you are a new user.",
        "@X09  We here at @X0B@BOARDNAME@ @X09wish to extend to you a warm",
        "@X09  welcome, and thank you for calling.",
    };
}

std::string welcome_screen(bool alias)
{
    return crlf(welcome_lines(alias));
}

// The credit and pause lines with their line ends.
const std::string kCredit = crlf({credit_line("Halloma")});
const std::string kPause = crlf({kPauseLine});

// What one run adds to a screen file.
std::string internal_bbs(bool alias = false)
{
    return welcome_screen(alias) + "\r\n" + kCredit + kPause;
}
std::string internal_other(bool alias = false)
{
    return welcome_screen(alias) + "\r\n" + kPause;
}
std::string from_template(const std::string &text)
{
    return text + kPause;
}

// Checks the three files of a screen number against what the built-in
// variant writes.
void expect_internal_screens(const HostTree &t, const std::string &base,
                             const std::string &before = "")
{
    EXPECT_EQ(read_screen(t, base + ".BBS"), before + internal_bbs()) << base << ".BBS";
    EXPECT_EQ(read_screen(t, base + ".ANS"), before + internal_other()) << base << ".ANS";
    EXPECT_EQ(read_screen(t, base + ".RIP"), before + internal_other()) << base << ".RIP";
}

void expect_template_screens(const HostTree &t, const std::string &base, const std::string &added)
{
    for (const std::string &name : flavours(base))
        EXPECT_EQ(read_screen(t, name), added) << name;
}

// ---------------------------------------------------------------------------
// What the operator sees.

const std::string kTitle = "Halloma (Ambrelay) 10.00b For Kestro/Pro 10.00";
// The title as it shows: initial capitals bright white, the rest light
// grey, version digits light cyan with the point light blue.
const ExpectedRow kTitleRow = {kTitle, "F777777FFF7777777FFBB9BBBBF777F77777FF777BB9BB"};
const std::string kUsingInternal = "Using Internal Screen For Welcome Screen";
const std::string kUsingTemplate = "Using HALLOMA.BBS For Welcome Screen";

const std::vector<std::string> kBanner = banner_rows(kTitle);

// The rows of a run that writes the welcome for `name`.
std::vector<std::string> welcome_rows(const std::string &name, bool from_template)
{
    std::vector<std::string> rest = {without_trailing_spaces("Creating Welcome File For " + name)};
    if (from_template)
        rest.insert(rest.end(), {kUsingTemplate, kUsingTemplate, kUsingTemplate});
    else
        rest.push_back(kUsingInternal);
    return concat({kBanner, rest, {""}, kExitRows});
}

// The rows of a run that ends with an error message.
std::vector<std::string> error_rows(const std::vector<std::string> &message)
{
    return concat({kBanner, message, kExitRows});
}

// The rows of a run that writes the welcome for JOHN DOE but could not
// write its screens 17.*: after the writer's lines, one for each, with the
// host directory as written and the reason.
std::vector<std::string> unwritten_rows(bool from_template, const std::string &host,
                                        const std::string &reason)
{
    std::vector<std::string> rows = welcome_rows("JOHN DOE", from_template);
    std::vector<std::string> lines;
    for (const std::string &name : flavours("17"))
        lines = concat(
            {lines, fitted_rows({"Could Not Write ", host + "\\DISPLAY\\" + name, ": ", reason})});
    rows.insert(rows.end() - 3, lines.begin(), lines.end());
    return rows;
}

const std::vector<std::string> kMissingConfig = {
    "ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is",
    "       in your current directory when Halloma loads."};
const std::vector<std::string> kShortConfig = {
    "ERROR: HALLOMA.CFG does not have enough lines. Check your setup and make",
    "       sure this file is set up correctly."};

// Expects every cell of the text at [col, col + cells) on a line in one colour.
void expect_colour(const TermResult &r, int line, int col, int cells, int colour)
{
    for (int c = col; c < col + cells; c++)
        EXPECT_EQ(r.colour(line, c), colour)
            << "line " << line << " column " << c << " (" << r.row(line) << ")";
}

// The only escape sequences allowed in the output: SGR colour settings.
void expect_only_colour_escapes(const std::string &output)
{
    for (size_t i = output.find('\x1b'); i != std::string::npos; i = output.find('\x1b', i + 1)) {
        size_t j = i + 1;
        bool ok = j < output.size() && output[j] == '[';
        for (j++; ok && j < output.size() &&
                  (std::isdigit((unsigned char)output[j]) || output[j] == ';');)
            j++;
        ok = ok && j < output.size() && output[j] == 'm';
        EXPECT_TRUE(ok) << "escape at byte " << i << ": "
                        << output.substr(i, std::min<size_t>(12, output.size() - i));
    }
}

// ---------------------------------------------------------------------------
// The main paths.

TEST(halloma_welcome, builtin_screen_when_there_is_no_template)
{
    // The expected text itself: its lines and cells as the host draws them.
    std::vector<std::string> lines = welcome_lines(false);
    const size_t bytes[] = {21, 76, 101, 189, 181, 173, 65, 0, 65, 65, 41};
    const size_t cells[] = {0, 60, 61, 61, 61, 61, 61, 60, 0, 0, 0};
    for (size_t i = 0; i < lines.size(); i++) {
        if (bytes[i] != 0) {
            EXPECT_EQ(lines[i].size(), bytes[i]) << "line " << i + 1;
        }
        std::string drawn = without_colour_codes(lines[i]);
        if (cells[i] != 0) {
            EXPECT_EQ(drawn.size(), cells[i]) << "line " << i + 1;
        }
        if (i == 7) {
            EXPECT_EQ(drawn.substr(33, 19), "\x0fGlad You Found Us!");
        }
    }

    HostTree t = halloma_tree("internal");
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(used_rows(r), welcome_rows("JOHN DOE", false));
    expect_internal_screens(t, "17");
    EXPECT_EQ(display_names(t), (std::set<std::string>{"17.ANS", "17.BBS", "17.RIP"}));
}

TEST(halloma_welcome, template_is_joined_to_each_screen_file)
{
    HostTree t = halloma_tree("template");
    const std::string text = "@CLS@@X0FWelcome aboard, @FIRST@!\r\n";
    write_work_file(t, "HALLOMA.BBS", text);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(used_rows(r), welcome_rows("JOHN DOE", true));
    expect_template_screens(t, "17", from_template(text));
    EXPECT_EQ(read_file(work_file(t, "HALLOMA.BBS")), text);
}

// Templates of awkward shapes: the pause line follows the template's text
// directly, with no end-of-file mark left between them.
struct TemplateCase {
    const char *what;
    std::string bytes;
    std::string added;
};

class halloma_template : public ::testing::TestWithParam<TemplateCase>
{
};

TEST_P(halloma_template, pause_line_follows_the_template_text)
{
    const TemplateCase &c = GetParam();
    HostTree t = halloma_tree("shape");
    write_work_file(t, "HALLOMA.BBS", c.bytes);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(used_rows(r), welcome_rows("JOHN DOE", true));
    expect_template_screens(t, "17", c.added);
}

INSTANTIATE_TEST_SUITE_P(
    shapes, halloma_template,
    ::testing::Values(
        TemplateCase{"empty", "", kPause},
        TemplateCase{"no line end", "@X0FHello there", "@X0FHello there" + kPause},
        TemplateCase{"ends in end mark", "Hello\r\n\x1a", "Hello\r\n" + kPause},
        TemplateCase{"end mark inside", "Hello\r\n\x1aold junk\r\n", "Hello\r\n" + kPause},
        TemplateCase{"larger than a copy block",
                     times("@X0B" + std::string(70, (char)219) + "\r\n", 2000),
                     times("@X0B" + std::string(70, (char)219) + "\r\n", 2000) + kPause}),
    NAMED_BY_WHAT);

// A template of a flavour's own (HALLOMA.ANS, HALLOMA.RIP) goes into that
// flavour; the others take HALLOMA.BBS, or the built-in screen. Where a
// flavour has its own, the console has one row per flavour, in the
// flavours' order, naming what each got.
struct FlavourTemplateCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> templates; // name, text
    std::vector<std::string> using_rows;
    std::string added[3]; // to 17.BBS, 17.ANS, 17.RIP
};

class halloma_flavour_template : public ::testing::TestWithParam<FlavourTemplateCase>
{
};

TEST_P(halloma_flavour_template, goes_into_its_own_flavour_and_is_named)
{
    const FlavourTemplateCase &c = GetParam();
    HostTree t = halloma_tree("flavour-template");
    for (const auto &[name, text] : c.templates)
        write_work_file(t, name, text);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(
        used_rows(r),
        concat({kBanner, {"Creating Welcome File For JOHN DOE"}, c.using_rows, {""}, kExitRows}))
        << dump_rows(r);
    int first = find_row(r, c.using_rows[0]);
    EXPECT_TRUE(rows_in_colour(r, first, (int)c.using_rows.size(), 15)) << dump_rows(r);
    std::vector<std::string> names = flavours("17");
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(read_screen(t, names[i]), c.added[i]) << names[i];
}

const std::string kBbsText = "@X0FWelcome, @FIRST@!\r\n";
const std::string kAnsText = "\x1b[1;37mWelcome!\r\n";
const std::string kRipText = "!|c0F|@0000 Welcome|#\r\n";

INSTANTIATE_TEST_SUITE_P(
    templates, halloma_flavour_template,
    ::testing::Values(
        FlavourTemplateCase{
            "ansi alone beside the built in screen",
            {{"HALLOMA.ANS", kAnsText}},
            {kUsingInternal, "Using HALLOMA.ANS For Welcome Screen", kUsingInternal},
            {internal_bbs(), from_template(kAnsText), internal_other()}},
        FlavourTemplateCase{
            "rip beside the shared template",
            {{"HALLOMA.BBS", kBbsText}, {"HALLOMA.RIP", kRipText}},
            {kUsingTemplate, kUsingTemplate, "Using HALLOMA.RIP For Welcome Screen"},
            {from_template(kBbsText), from_template(kBbsText), from_template(kRipText)}},
        FlavourTemplateCase{
            "one for each flavour",
            {{"HALLOMA.BBS", kBbsText}, {"HALLOMA.ANS", kAnsText}, {"HALLOMA.RIP", kRipText}},
            {kUsingTemplate, "Using HALLOMA.ANS For Welcome Screen",
             "Using HALLOMA.RIP For Welcome Screen"},
            {from_template(kBbsText), from_template(kAnsText), from_template(kRipText)}},
        FlavourTemplateCase{
            "in small letters, empty",
            {{"halloma.ans", ""}},
            {kUsingInternal, "Using HALLOMA.ANS For Welcome Screen", kUsingInternal},
            {internal_bbs(), kPause, internal_other()}}),
    NAMED_BY_WHAT);

// A screen that already holds something keeps it, and the welcome follows;
// an end mark left by an earlier copy is written over.
struct ExistingCase {
    const char *what;
    bool with_template;
    std::string before; // what the screen files hold
    std::string kept;   // what stays of it
};

class halloma_waiting_screen : public ::testing::TestWithParam<ExistingCase>
{
};

TEST_P(halloma_waiting_screen, welcome_is_appended_after_the_former_content)
{
    const ExistingCase &c = GetParam();
    HostTree t = halloma_tree("existing");
    const std::string text = "TEMPLATE TEXT\r\n";
    if (c.with_template)
        write_work_file(t, "HALLOMA.BBS", text);
    for (const std::string &name : flavours("17"))
        write_screen(t, name, c.before);
    run_in_tree(t, kHalloma);
    if (c.with_template)
        expect_template_screens(t, "17", c.kept + from_template(text));
    else
        expect_internal_screens(t, "17", c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    contents, halloma_waiting_screen,
    ::testing::Values(ExistingCase{"built in after a waiting card", false,
                                   "@X0BHappy Birthday!\r\n", "@X0BHappy Birthday!\r\n"},
                      ExistingCase{"built in over an end mark", false,
                                   "@X0BHappy Birthday!\r\n\x1a", "@X0BHappy Birthday!\r\n"},
                      ExistingCase{"template after a waiting card", true, "@X0BHappy Birthday!\r\n",
                                   "@X0BHappy Birthday!\r\n"},
                      ExistingCase{"template over an end mark", true, "@X0BHappy Birthday!\r\n\x1a",
                                   "@X0BHappy Birthday!\r\n"}),
    NAMED_BY_WHAT);

TEST(halloma_welcome, running_twice_leaves_two_welcomes)
{
    {
        HostTree t = halloma_tree("twice-internal");
        run_in_tree(t, kHalloma);
        run_in_tree(t, kHalloma);
        EXPECT_EQ(read_screen(t, "17.BBS"), internal_bbs() + internal_bbs());
        EXPECT_EQ(read_screen(t, "17.ANS"), internal_other() + internal_other());
        EXPECT_EQ(read_screen(t, "17.RIP"), internal_other() + internal_other());
    }
    {
        HostTree t = halloma_tree("twice-template");
        const std::string text = "Hi @FIRST@\r\n";
        write_work_file(t, "HALLOMA.BBS", text);
        run_in_tree(t, kHalloma);
        run_in_tree(t, kHalloma);
        expect_template_screens(t, "17", from_template(text) + from_template(text));
    }
}

// The third configuration line chooses the greeting of the built-in screen.
struct GreetingCase {
    const char *what;
    std::string line;
    bool alias;
};

class halloma_greeting : public ::testing::TestWithParam<GreetingCase>
{
};

TEST_P(halloma_greeting, third_line_chooses_alias_or_first_name)
{
    const GreetingCase &c = GetParam();
    HostTree t = halloma_tree("greeting");
    write_work_file(t, "HALLOMA.CFG", "C:\\BBS\r\nC:\\BBS\\NODE1\r\n" + c.line + "\r\n");
    run_in_tree(t, kHalloma);
    EXPECT_EQ(read_screen(t, "17.BBS"), internal_bbs(c.alias));
    EXPECT_EQ(read_screen(t, "17.ANS"), internal_other(c.alias));
    EXPECT_EQ(read_screen(t, "17.RIP"), internal_other(c.alias));
}

INSTANTIATE_TEST_SUITE_P(selectors, halloma_greeting,
                         ::testing::Values(GreetingCase{"capital A", "A", true},
                                           GreetingCase{"small a", "a", true},
                                           GreetingCase{"A with spaces", "  A  ", true},
                                           GreetingCase{"word ALIAS", "ALIAS", false},
                                           GreetingCase{"letter F", "F", false},
                                           GreetingCase{"empty", "", false},
                                           GreetingCase{"A after a tab", "\tA", false}),
                         NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// The operator's view.

TEST(halloma_console, banner_and_messages_in_their_colours)
{
    HostTree t = halloma_tree("colours");
    TermResult r = run_in_tree(t, kHalloma);
    ASSERT_EQ(used_rows(r), welcome_rows("JOHN DOE", false));

    // Title and credit line.
    expect_row(r, 1, kTitleRow);
    expect_row(r, 2, kTeamRow);

    // Information lines bright white, the exit line light blue.
    expect_colour(r, 4, 0, (int)r.row(4).size(), 15);
    expect_colour(r, 5, 0, (int)kUsingInternal.size(), 15);
    expect_colour(r, 8, 0, 10, 9);
    expect_only_colour_escapes(r.output);
}

TEST(halloma_console, template_lines_in_bright_white)
{
    HostTree t = halloma_tree("template-colours");
    write_work_file(t, "HALLOMA.BBS", "X\r\n");
    TermResult r = run_in_tree(t, kHalloma);
    ASSERT_EQ(used_rows(r), welcome_rows("JOHN DOE", true));
    for (int line = 5; line <= 7; line++)
        expect_colour(r, line, 0, (int)kUsingTemplate.size(), 15);
    expect_colour(r, 10, 0, 10, 9);
}

TEST(halloma_console, version_and_help_write_no_screen)
{
    HostTree t = halloma_tree("version");
    TermOptions o = tree_options(t);
    o.args = {"--version"};
    PlainResult v = run_plain(kHalloma, o);
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out.substr(0, v.out.find('\n') + 1), "halloma 10.00b\n");
    EXPECT_NE(v.out.find("MIT License"), std::string::npos) << v.out;
    o.args = {"--help"};
    PlainResult h = run_plain(kHalloma, o);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.out.find("HALLOMA.CFG"), std::string::npos);
    EXPECT_TRUE(display_names(t).empty());
}

// ---------------------------------------------------------------------------
// The error exits: two light-red lines (three for a drop file that was not
// found: the last names where it was looked for), the exit sequence, exit
// status 1, and no display screen touched.

struct ErrorCase {
    const char *what;
    bool config_present;
    std::string config;
    std::vector<std::string> message;
    std::string looked_for = ""; // below the tree's root: the drop file looked for
};

class halloma_error_exit : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(halloma_error_exit, message_is_shown_and_no_screen_is_touched)
{
    const ErrorCase &c = GetParam();
    HostTree t = halloma_tree("error");
    write_work_file(t, "HALLOMA.BBS", "T\r\n");
    fs::remove(drop_file_path(t));
    if (c.config_present)
        write_work_file(t, "HALLOMA.CFG", c.config);
    else
        fs::remove(work_file(t, "HALLOMA.CFG"));
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.timed_out);
    std::vector<std::string> message = c.message;
    if (!c.looked_for.empty())
        message = concat({message, looked_for_rows(t.root + c.looked_for)});
    std::vector<std::string> rows = error_rows(message);
    ASSERT_EQ(used_rows(r), rows);
    expect_colour(r, 4, 0, 7, 12); // "ERROR: "
    for (int line = 4; line < 4 + (int)message.size(); line++)
        expect_colour(r, line, 0, glyph_count(rows[(size_t)line]), 12);
    expect_colour(r, (int)rows.size() - 1, 0, 10, 9); // "Exiting..."
    EXPECT_TRUE(display_names(t).empty());
}

const std::string kLongDropDir = "C:\\" + std::string(60, 'D');

INSTANTIATE_TEST_SUITE_P(
    errors, halloma_error_exit,
    ::testing::Values(
        ErrorCase{"config missing", false, "", kMissingConfig},
        ErrorCase{"config empty", true, "", kShortConfig},
        ErrorCase{"config of two lines", true, crlf({"C:\\BBS", "C:\\BBS\\NODE1"}), kShortConfig},
        ErrorCase{"config of two LF lines", true, "C:\\BBS\nC:\\BBS\\NODE1\n", kShortConfig},
        ErrorCase{"config cut by end mark", true,
                  "C:\\BBS\r\nC:\\BBS\\NODE1\r\n\x1a"
                  "F\r\n",
                  kShortConfig},
        ErrorCase{"drop file missing",
                  true,
                  crlf({"c:\\bbs", "  c:\\bbs\\node1  ", "f"}),
                  {"ERROR: C:\\BBS\\NODE1\\KESTRO.SYS was not found. Check line 2 in your",
                   "       HALLOMA.CFG file."},
                  "/BBS/NODE1/KESTRO.SYS"},
        ErrorCase{"drop dir too long for one row",
                  true,
                  crlf({"C:\\BBS", kLongDropDir, "F"}),
                  {"ERROR: " + kLongDropDir, "\\KESTRO.SYS was not found. Check line 2 in your",
                   "       HALLOMA.CFG file."},
                  "/" + std::string(60, 'D') + "/KESTRO.SYS"}),
    NAMED_BY_WHAT);

// ---------------------------------------------------------------------------
// The drop file: the caller's number names the screens; a drop file that
// ends after it names no one, and the welcome is still the template's (the
// failed read of the name chooses no screen); a first line that is not a
// 16-bit whole number ends the run.

struct DropCase {
    const char *what;
    std::string bytes;
    std::string base; // the screen files written
    std::string name; // as the console shows it
};

class halloma_drop_file : public ::testing::TestWithParam<DropCase>
{
};

TEST_P(halloma_drop_file, first_line_names_the_screens_and_the_second_the_caller)
{
    const DropCase &c = GetParam();
    HostTree t = halloma_tree("drop");
    const std::string text = "TEMPLATE\r\n";
    write_work_file(t, "HALLOMA.BBS", text);
    write_drop_file(t, c.bytes);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(used_rows(r), welcome_rows(c.name, true));
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{c.base + ".ANS", c.base + ".BBS", c.base + ".RIP"}));
    expect_template_screens(t, c.base, from_template(text));
}

INSTANTIATE_TEST_SUITE_P(
    drop_files, halloma_drop_file,
    ::testing::Values(
        DropCase{"caller 17", crlf({"17", "JOHN DOE"}), "17", "JOHN DOE"},
        DropCase{"caller 0", crlf({"0", "SYSOP"}), "0", "SYSOP"},
        DropCase{"caller minus 5", crlf({"-5", "GUEST"}), "-5", "GUEST"},
        DropCase{"leading zeros and spaces", crlf({"  007 ", "JOHN DOE"}), "7", "JOHN DOE"},
        DropCase{"largest number", crlf({"32767", "JOHN DOE"}), "32767", "JOHN DOE"},
        DropCase{"smallest number", crlf({"-32768", "JOHN DOE"}), "-32768", "JOHN DOE"},
        DropCase{"name kept as written", crlf({"17", "  john  doe "}), "17", "  john  doe"},
        DropCase{"only the first line", crlf({"17"}), "17", ""},
        DropCase{"first line without line end", "17", "17", ""},
        DropCase{"LF line ends", "17\nJOHN DOE\nMORE\n", "17", "JOHN DOE"},
        DropCase{"only the first line with LF", "17\n", "17", ""},
        DropCase{"NUL bytes",
                 raw("1\0"
                     "7\r\nJO\0HN DOE\r\n"),
                 "17", "JOHN DOE"},
        DropCase{"end mark before the name", "17\r\n\x1aJOHN DOE\r\n", "17", ""}),
    NAMED_BY_WHAT);

// A first line that names no caller: the run ends with a message that
// names the drop file and what is wrong with it, and no screen is touched.
struct RefusedDropCase {
    const char *what;
    std::string bytes;
    bool empty; // the message for an empty file, else for a line that is no number
};

class halloma_refused_drop_file : public ::testing::TestWithParam<RefusedDropCase>
{
};

TEST_P(halloma_refused_drop_file, ends_the_run_and_writes_no_screen)
{
    const RefusedDropCase &c = GetParam();
    HostTree t = halloma_tree("refused-drop");
    write_work_file(t, "HALLOMA.BBS", "TEMPLATE\r\n");
    write_drop_file(t, c.bytes);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> message =
        c.empty
            ? std::vector<std::string>{"ERROR: C:\\BBS\\NODE1\\KESTRO.SYS is empty. It must name "
                                       "the caller on its",
                                       "       first line, a whole number from -32768 to 32767."}
            : std::vector<std::string>{"ERROR: C:\\BBS\\NODE1\\KESTRO.SYS does not name a caller. "
                                       "Its first line must",
                                       "       be a whole number from -32768 to 32767."};
    ASSERT_EQ(used_rows(r), error_rows(message)) << dump_rows(r);
    for (int line = 4; line <= 5; line++)
        expect_colour(r, line, 0, glyph_count(r.row(line)), 12);
    EXPECT_TRUE(display_names(t).empty());
}

INSTANTIATE_TEST_SUITE_P(
    drop_files, halloma_refused_drop_file,
    ::testing::Values(RefusedDropCase{"empty file", "", true},
                      RefusedDropCase{"only an end mark", "\x1a", true},
                      RefusedDropCase{"empty first line", crlf({"", "JOHN DOE"}), false},
                      RefusedDropCase{"empty first line with LF", "\nJOHN DOE\n", false},
                      RefusedDropCase{"spaces only", "   ", false},
                      RefusedDropCase{"fraction", crlf({"17.6", "JOHN DOE"}), false},
                      RefusedDropCase{"above 16 bits", crlf({"65553", "JOHN DOE"}), false},
                      RefusedDropCase{"just above the range", crlf({"32768", "JOHN DOE"}), false},
                      RefusedDropCase{"just below the range", crlf({"-32769", "JOHN DOE"}), false},
                      RefusedDropCase{"letters", crlf({"abc", "JOHN DOE"}), false},
                      RefusedDropCase{"half a number written", "1x", false},
                      RefusedDropCase{"number line of megabytes",
                                      std::string(4 << 20, '9') + "\r\nJOHN DOE\r\n", false}),
    NAMED_BY_WHAT);

TEST(halloma_drop_file, control_bytes_in_the_name_show_as_glyphs)
{
    HostTree t = halloma_tree("drop-control");
    write_drop_file(t, "17\r\nA\x01"
                       "B\x1b[31mC\x1b]0;owned\x1b\\D\x02\x7f\x1b[2J\r\n");
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, 0);
    std::string shown = "A☺B←[31mC←]0;owned←\\D☻⌂←[2J";
    ASSERT_EQ(used_rows(r), welcome_rows(shown, false));
    expect_colour(r, 4, 0, glyph_count(r.row(4)), 15);
    expect_only_colour_escapes(r.output);
    EXPECT_EQ(r.output.find("\x1b[31m"), std::string::npos);
    expect_internal_screens(t, "17");
}

TEST(halloma_drop_file, found_case_insensitively)
{
    HostTree t = halloma_tree("drop-case");
    fs::remove_all(t.bbs + "/NODE1");
    write_file(t.bbs + "/Node1/kestro.sys", crlf({"23", "MIXED CASE"}));
    write_work_file(t, "HALLOMA.CFG", crlf({"c:/bbs", "c:\\Bbs\\NODE1", "f"}));
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(used_rows(r), welcome_rows("MIXED CASE", false));
    expect_internal_screens(t, "23");
}

// ---------------------------------------------------------------------------
// The host tree: an absolute host path, a missing DISPLAY directory, and a
// screen file the host keeps read-only.

TEST(halloma_host, absolute_host_path_is_found)
{
    HostTree t = halloma_tree("absolute");
    write_work_file(t, "HALLOMA.CFG", crlf({t.root + "/bbs", "C:\\BBS\\NODE1", "F"}));
    run_in_tree(t, kHalloma);
    expect_internal_screens(t, "17");
}

TEST(halloma_host, missing_display_directory_writes_nothing_and_names_each_screen)
{
    for (bool with_template : {false, true}) {
        SCOPED_TRACE(with_template ? "template" : "built in");
        HostTree t = halloma_tree("no-display");
        fs::remove_all(t.display);
        if (with_template)
            write_work_file(t, "HALLOMA.BBS", "T\r\n");
        TermResult r = run_in_tree(t, kHalloma);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(used_rows(r),
                  unwritten_rows(with_template, "C:\\BBS", "The Directory Does Not Exist"));
        EXPECT_FALSE(file_exists(t.display));
        EXPECT_FALSE(file_exists(work_file(t, "17.BBS")));
    }
}

TEST(halloma_host, read_only_screen_keeps_its_content)
{
    for (bool with_template : {false, true}) {
        SCOPED_TRACE(with_template ? "template" : "built in");
        HostTree t = halloma_tree("read-only");
        const std::string text = "T\r\n";
        if (with_template)
            write_work_file(t, "HALLOMA.BBS", text);
        const std::string old = "@X0BHappy Birthday!\r\n\x1a";
        write_screen(t, "17.BBS", old);
        ASSERT_EQ(chmod(screen_path(t, "17.BBS").c_str(), 0444), 0);
        TermResult r = run_in_tree(t, kHalloma);
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> rows = welcome_rows("JOHN DOE", with_template);
        rows.insert(rows.end() - 3, "Could Not Write C:\\BBS\\DISPLAY\\17.BBS: Read-Only");
        EXPECT_EQ(used_rows(r), rows);
        EXPECT_EQ(read_screen(t, "17.BBS"), old);
        // The other flavours are written as usual.
        std::string added = with_template ? from_template(text) : internal_other();
        EXPECT_EQ(read_screen(t, "17.ANS"), added);
        EXPECT_EQ(read_screen(t, "17.RIP"), added);
    }
}

// A quiet run names the caller whose welcome it lost before that welcome's
// screens, in light red, and nothing else: by name, or by number where the
// drop file gave no name.
TEST(halloma_host, a_quiet_run_names_the_caller_of_a_lost_welcome)
{
    struct Case {
        const char *what;
        std::string drop;
        const char *heading;
    };
    for (const Case &c : {Case{"named", crlf({"17", "JOHN DOE"}), "Could Not Welcome JOHN DOE:"},
                          Case{"no name line", crlf({"17"}), "Could Not Welcome Caller 17:"}}) {
        SCOPED_TRACE(c.what);
        HostTree t = halloma_tree("quiet-lost");
        write_drop_file(t, c.drop);
        write_screen(t, "17.BBS", "OLD\r\n");
        ASSERT_EQ(chmod(screen_path(t, "17.BBS").c_str(), 0444), 0);
        TermOptions quiet = tree_options(t);
        quiet.args = {"-q"};
        TermResult r = run_in_terminal(kHalloma, quiet);
        EXPECT_EQ(r.exit_code, 1) << dump_rows(r);
        const std::vector<std::string> rows = {
            c.heading, "Could Not Write C:\\BBS\\DISPLAY\\17.BBS: Read-Only"};
        EXPECT_EQ(used_rows(r), rows) << dump_rows(r);
        EXPECT_TRUE(rows_in_colour(r, 0, 2, 12)) << dump_rows(r);
        // A loud run names the caller in its own rows, as before.
        TermResult loud = run_in_tree(t, kHalloma);
        EXPECT_EQ(find_row(loud, c.heading), -1) << dump_rows(loud);
    }
}

// ---------------------------------------------------------------------------
// Configuration files of odd shapes that still read: a sound run.

struct ConfigCase {
    const char *what;
    std::string bytes;
    bool written;          // whether C:\BBS\DISPLAY\17.* get the welcome
    std::string host = ""; // else the host directory the screens are named in ("" not to look)
};

class halloma_config : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(halloma_config, odd_shape_that_still_reads_runs_to_the_end)
{
    const ConfigCase &c = GetParam();
    HostTree t = halloma_tree("config");
    write_work_file(t, "HALLOMA.CFG", c.bytes);
    TermResult r = run_in_tree(t, kHalloma);
    EXPECT_EQ(r.exit_code, c.written ? 0 : 1);
    EXPECT_FALSE(r.timed_out);
    if (c.written) {
        EXPECT_EQ(used_rows(r), welcome_rows("JOHN DOE", false));
        expect_internal_screens(t, "17");
    } else {
        if (!c.host.empty()) {
            EXPECT_EQ(used_rows(r), unwritten_rows(false, c.host, "The Directory Does Not Exist"));
        }
        EXPECT_TRUE(display_names(t).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    odd_shapes, halloma_config,
    ::testing::Values(
        ConfigCase{"NUL bytes", raw("C:\\B\0BS\r\nC:\\BBS\\NO\0DE1\r\nF\0\r\n"), true},
        ConfigCase{"CR only line ends", "C:\\BBS\rC:\\BBS\\NODE1\rF\r", true},
        ConfigCase{"LF only line ends", "C:\\BBS\nC:\\BBS\\NODE1\nF\n", true},
        ConfigCase{"LF only with an empty third line", "C:\\BBS\nC:\\BBS\\NODE1\n\n", true},
        ConfigCase{"last line without line end", "C:\\BBS\r\nC:\\BBS\\NODE1\r\nF", true},
        ConfigCase{"empty third line", "C:\\BBS\r\nC:\\BBS\\NODE1\r\n\r\n", true},
        ConfigCase{"end mark after three lines", "C:\\BBS\r\nC:\\BBS\\NODE1\r\nF\r\n\x1ajunk",
                   true},
        ConfigCase{"further lines ignored", crlf({"C:\\BBS", "C:\\BBS\\NODE1", "F", "A", "X"}),
                   true},
        ConfigCase{"selector line of megabytes",
                   "C:\\BBS\r\nC:\\BBS\\NODE1\r\n" + std::string(3 << 20, 'A') + "\r\n", true},
        ConfigCase{"host line of megabytes",
                   "C:\\" + std::string(3 << 20, 'H') + "\r\nC:\\BBS\\NODE1\r\nF\r\n", false, ""},
        ConfigCase{"host without DISPLAY", crlf({"C:\\BBS\\NODE1", "C:\\BBS\\NODE1", "F"}), false,
                   "C:\\BBS\\NODE1"}),
    NAMED_BY_WHAT);

} // namespace
