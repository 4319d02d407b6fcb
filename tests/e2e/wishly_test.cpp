// End-to-end tests of wishly: each runs the program of this build tree in a
// host tree of its own (drive C: mapped onto a temporary directory, the host
// in C:\BBS, the sysop's working directory C:\WORK), and looks at what the
// operator sees on an 80x25 terminal and at the bytes of the birthday cards
// in C:\BBS\DISPLAY.

#include "programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace
{

// ---------------------------------------------------------------------------
// What a card is made of.

const std::string kCreditLine = credit_line("Wishly");
const std::string kFooter = kCreditLine + "\r\n" + kPauseLine + "\r\n";

// The built-in birthday screen, line by line, written out from the screen's
// drawing: colour codes, the CP437 frame and half-block glyphs.
std::vector<std::string> builtin_lines(bool alias)
{
    const std::string X05 = "@X05", X09 = "@X09", X0B = "@X0B", X0D = "@X0D", X0F = "@X0F",
                      X3B = "@X3B";
    const std::string RT = "\x10", LT = "\x11", UP = "\x1e", DN = "\x1f", VB = "\xba", HB = "\xcd",
                      LO = "\xdc", LH = "\xdd", RH = "\xde", UH = "\xdf";
    const std::string hollow = X0F + spaces(2) + X3B + RH + X0F + spaces(2) + X3B + LH;

    std::vector<std::string> l;
    l.push_back(alias ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,");
    l.push_back(X0D + " " + LT + X05 + times(HB, 61) + X0D + RT);
    l.push_back(X0D + UP + " " + X3B + RH + X0F + spaces(2) + X3B + LH + X0F + spaces(27) + X3B +
                RH + X0B + UH + UH + X3B + LH + X0F + spaces(8) + X3B + RH + X0B + UH + UH + LO +
                spaces(15) + X0D + UP);
    l.push_back(X05 + VB + " " + X3B + RH + X0F + spaces(2) + X3B + LH + X0F + spaces(2) + X3B +
                RH + X0B + UH + UH + X3B + LH + X0F + spaces(2) + X3B + RH + X0B + UH + LH + X3B +
                LH + X0F + spaces(2) + X3B + RH + X0B + UH + LH + X3B + LH + X0F + spaces(2) + X3B +
                RH + X0F + spaces(2) + X3B + LH + X0F + spaces(3) + X3B + RH + X0B + LO + LO + UH +
                spaces(8) + X3B + RH + X0F + spaces(2) + X3B + LH + X0F + spaces(2) + X3B + RH +
                X0B + UH + UH + X3B + LH + X0F + spaces(2) + X3B + RH + X0F + spaces(2) + X3B + LH +
                X09 + spaces(3) + X05 + VB);
    l.push_back(X05 + VB + " " + X3B + RH + X0B + UH + UH + X3B + LH + times(hollow, 4) + X0F +
                spaces(3) + X3B + RH + X0F + spaces(2) + X3B + LH + X0F + spaces(2) + X0B +
                times(UH, 4) + spaces(2) + X3B + RH + X0F + spaces(2) + X3B + LH +
                times(hollow, 2) + X09 + spaces(3) + X05 + VB);
    l.push_back(X05 + VB + " " + X3B + RH + X0F + spaces(2) + X3B + LH + X0F + spaces(2) + X3B +
                RH + X0B + LO + LH + X3B + LH +
                times(X0F + spaces(2) + X3B + RH + X0B + LO + LO + X3B + LH, 3) + X0F + spaces(3) +
                X3B + RH + X0B + LO + LO + X3B + LH + X0F + spaces(8) + X3B + RH + X0B + LO + LO +
                UH + spaces(2) + X3B + RH + X0B + LO + LH + X3B + LH + X0F + spaces(2) + X3B + RH +
                X0B + LO + LO + X3B + LH + X09 + spaces(3) + X05 + VB);
    l.push_back(X0D + DN + spaces(13) + X3B + RH + X0F + spaces(5) + X3B + RH + X0F + spaces(5) +
                X0B + times(LO, 3) + X3B + LH + X0F + spaces(27) + X0B + times(LO, 3) + X3B + LH +
                X09 + spaces(3) + X0D + DN);
    l.push_back(X0D + " " + LT + X05 + times(HB, 34) + " " + X0D + "\x0f" + X0B +
                "Many Happy Returns" + " " + X05 + times(HB, 6) + X0D + RT);
    l.push_back("@X0D  @X0B@BOARDNAME@@X09's Records show that @X0B@BIRTHDATE@ @X09is your");
    l.push_back("@X09  Birthday. We here at @X0B@BOARDNAME@ @X09wish to extend to you");
    l.push_back("@X09  a Happy Birthday wish, and thank you for calling.");
    return l;
}

std::string builtin_screen(bool alias)
{
    return crlf(builtin_lines(alias));
}

// What one card adds to a screen file.
std::string internal_card(bool alias = false)
{
    return builtin_screen(alias) + "\r\n" + kFooter;
}

std::string template_card(const std::string &templ)
{
    return templ.substr(0, templ.find('\x1a')) + "\r\n" + kFooter;
}

// ---------------------------------------------------------------------------
// The host tree and the run.

// The banner's title as it shows: initials bright white, the rest light
// grey, the versions light cyan with their points light blue.
const ExpectedRow kTitleRow = {"Wishly (Festoria) 10.00b For Kestro/Pro 10.00",
                               "F77777FFF7777777FFBB9BBBFF777F77777FF777BB9BB"};

const std::vector<std::string> kBanner = banner_rows(kTitleRow.text);

// A host tree in C:\<bbs_name> whose WISHLY.CFG names the host and has the
// cards greet by first name.
HostTree wishly_tree(const std::string &bbs_name = "BBS")
{
    HostTree h("wishly", bbs_name);
    write_work_file(h, "WISHLY.CFG", crlf({h.host_dir, "F"}));
    return h;
}

// The rows of a run that ends normally: banner, then `middle`, then the
// scan's end and the exit.
std::vector<std::string> normal_rows(const std::vector<std::string> &middle,
                                     const std::string &last_progress)
{
    return concat({kBanner, middle, {last_progress + " - DONE", ""}, kExitRows});
}

std::vector<std::string> card_rows(const std::string &name, bool internal)
{
    return {"Creating Birthday Card For " + name,
            internal ? "Using Internal Screen For Happy Birthday Screen"
                     : "Using WISHLY.BBS For Happy Birthday Screen",
            ""};
}

// Raw output with its colour sequences taken out.
std::string without_colour_sequences(const std::string &raw)
{
    return std::regex_replace(raw, std::regex("\x1b\\[0;(1;)?3[0-7]m|\x1b\\[0m"), "");
}

// The run ended through the exit sequence, with exit status 0 after a run
// that did its job and 1 after an error message.
void expect_ran_to_the_end(const TermResult &r, int status = 0)
{
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, status);
    std::vector<std::string> rows = used_rows(r);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Exiting...");
}

// ===========================================================================
// The cards in the screen files.

TEST(wishly_card, builtin_screen_is_written_to_all_three_flavours_byte_for_byte)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", not_today()}, {"BOB SMITH", today()}});
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);

    EXPECT_EQ(display_names(h), (std::set<std::string>{"2.ANS", "2.BBS", "2.RIP"}));
    for (const std::string &name : flavours("2")) {
        SCOPED_TRACE(name);
        std::string file = read_screen(h, name);
        EXPECT_EQ(file, internal_card());

        // The screen's shape, as the host will show it.
        std::vector<std::string> lines = split_lines(file);
        ASSERT_EQ(lines.size(), 14u);
        const size_t bytes[] = {21, 76, 113, 209, 221, 209, 113, 88, 73, 68, 55};
        const size_t widths[] = {64, 65, 65, 65, 65, 65, 64};
        for (size_t i = 0; i < 11; i++)
            EXPECT_EQ(lines[i].size(), bytes[i]) << "line " << i + 1;
        for (size_t i = 0; i < 7; i++)
            EXPECT_EQ(without_colour_codes(lines[i + 1]).size(), widths[i]) << "line " << i + 2;
        EXPECT_EQ(lines[11], "");
        EXPECT_EQ(lines[12], kCreditLine);
        EXPECT_EQ(lines[13], kPauseLine);
    }
}

TEST(wishly_card, greeting_selector_a_greets_by_alias_and_anything_else_by_first_name)
{
    const struct {
        std::string line2;
        bool alias;
    } cases[] = {
        {"A", true},  {"a", true}, {" A ", true},  {"   a", true}, {"AB", false},
        {"B", false}, {"", false}, {"A\t", false}, {"\tA", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("line 2 = \"" + c.line2 + "\"");
        HostTree h = wishly_tree();
        write_work_file(h, "WISHLY.CFG", crlf({"C:\\BBS", c.line2}));
        write_user_file(h, {{"ALICE", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r);
        std::string card = read_screen(h, "1.BBS");
        EXPECT_EQ(split_lines(card).at(0),
                  c.alias ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,");
        EXPECT_EQ(card, internal_card(c.alias));
    }
}

TEST(wishly_card, template_is_joined_to_each_flavour_then_line_end_and_footer)
{
    const struct {
        const char *what;
        std::string templ, card;
    } cases[] = {
        {"lines with line ends", "@CLS@HAPPY BIRTHDAY @FIRST@!\r\nFROM ALL OF US\r\n",
         "@CLS@HAPPY BIRTHDAY @FIRST@!\r\nFROM ALL OF US\r\n\r\n" + kFooter},
        {"no line end after the last line", "LINE ONE\r\nLINE TWO",
         "LINE ONE\r\nLINE TWO\r\n" + kFooter},
        {"empty template", "", "\r\n" + kFooter},
        {"ends with an end-of-file mark", "CARD\r\n\x1a", "CARD\r\n\r\n" + kFooter},
        {"end-of-file mark inside", "SHOWN\x1aNEVER SHOWN\r\n", "SHOWN\r\n" + kFooter},
        {"CP437 art and NUL bytes", std::string("\xc9\xcd\xbb\x00\xba\r\n", 7),
         std::string("\xc9\xcd\xbb\x00\xba\r\n\r\n", 9) + kFooter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        write_work_file(h, "WISHLY.BBS", c.templ);
        write_user_file(h, {{"ALICE", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r);
        EXPECT_EQ(display_names(h), (std::set<std::string>{"1.ANS", "1.BBS", "1.RIP"}));
        for (const std::string &name : flavours("1")) {
            std::string file = read_screen(h, name);
            EXPECT_EQ(file, c.card) << name;
            EXPECT_EQ(file.find('\x1a'), std::string::npos) << name;
        }
    }
}

// A template of a flavour's own (WISHLY.ANS, WISHLY.RIP) goes into that
// flavour; the others take WISHLY.BBS, or the built-in screen. Where a
// flavour has its own, the card has one row per flavour, in the flavours'
// order, naming what each got; else the one row of old.
TEST(wishly_card, a_flavour_takes_its_own_template_and_its_row_names_it)
{
    const std::string bbs = "@X0FHappy birthday, @FIRST@!\r\n", ans = "\x1b[1;33mHappy!\r\n",
                      rip = "!|c0E|@0000 Happy|#\r\n";
    const std::string internal = "Using Internal Screen For Happy Birthday Screen",
                      shared = "Using WISHLY.BBS For Happy Birthday Screen",
                      own_ans = "Using WISHLY.ANS For Happy Birthday Screen",
                      own_rip = "Using WISHLY.RIP For Happy Birthday Screen";
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> templates; // name, text
        std::vector<std::string> using_rows;
        std::string cards[3]; // in 1.BBS, 1.ANS, 1.RIP
    } cases[] = {
        {"none", {}, {internal}, {internal_card(), internal_card(), internal_card()}},
        {"the shared one alone",
         {{"WISHLY.BBS", bbs}},
         {shared},
         {template_card(bbs), template_card(bbs), template_card(bbs)}},
        {"ansi beside the built-in screen",
         {{"WISHLY.ANS", ans}},
         {internal, own_ans, internal},
         {internal_card(), template_card(ans), internal_card()}},
        {"rip beside the shared one",
         {{"WISHLY.BBS", bbs}, {"wishly.rip", rip}},
         {shared, shared, own_rip},
         {template_card(bbs), template_card(bbs), template_card(rip)}},
        {"one each",
         {{"WISHLY.BBS", bbs}, {"WISHLY.ANS", ans}, {"WISHLY.RIP", rip}},
         {shared, own_ans, own_rip},
         {template_card(bbs), template_card(ans), template_card(rip)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        for (const auto &[name, text] : c.templates)
            write_work_file(h, name, text);
        write_user_file(h, {{"ALICE", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r);
        EXPECT_EQ(used_rows(r),
                  normal_rows(concat({{wishly_progress(1, "1"), "Creating Birthday Card For ALICE"},
                                      c.using_rows,
                                      {""}}),
                              ""));
        std::vector<std::string> names = flavours("1");
        for (size_t i = 0; i < 3; i++)
            EXPECT_EQ(read_screen(h, names[i]), c.cards[i]) << names[i];
    }
}

TEST(wishly_card, one_users_failed_screen_leaves_the_next_users_templates_as_they_are)
{
    // ALICE's 1.BBS is read-only, so its card is not written; BOB's card
    // takes WISHLY.BBS where no flavour has its own, and WISHLY.ANS.
    HostTree h = wishly_tree();
    const std::string bbs = "SHARED TEMPLATE\r\n", ans = "ANSI TEMPLATE\r\n";
    write_work_file(h, "WISHLY.BBS", bbs);
    write_work_file(h, "WISHLY.ANS", ans);
    write_screen(h, "1.BBS", "WAITING\r\n");
    chmod(screen_path(h, "1.BBS").c_str(), 0444);
    write_user_file(h, {{"ALICE", today()}, {"BOB", today()}});
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r, 1);
    int bob = find_row(r, "Creating Birthday Card For BOB");
    ASSERT_NE(bob, -1) << dump_rows(r);
    EXPECT_EQ(std::vector<std::string>({r.row(bob + 1), r.row(bob + 2), r.row(bob + 3)}),
              (std::vector<std::string>{"Using WISHLY.BBS For Happy Birthday Screen",
                                        "Using WISHLY.ANS For Happy Birthday Screen",
                                        "Using WISHLY.BBS For Happy Birthday Screen"}));
    EXPECT_EQ(read_screen(h, "1.BBS"), "WAITING\r\n");
    EXPECT_EQ(read_screen(h, "1.ANS"), template_card(ans));
    EXPECT_EQ(read_screen(h, "2.BBS"), template_card(bbs));
    EXPECT_EQ(read_screen(h, "2.ANS"), template_card(ans));
    EXPECT_EQ(read_screen(h, "2.RIP"), template_card(bbs));
}

TEST(wishly_card, a_waiting_screen_keeps_its_content_and_the_card_follows_it)
{
    const std::string templ = "TEMPLATE LINE\r\n";
    const struct {
        const char *what;
        bool with_template;
        std::string before, after;
    } cases[] = {
        {"template after a waiting welcome", true, "WELCOME\r\n",
         "WELCOME\r\n" + template_card(templ)},
        {"template after a screen ending in an end-of-file mark", true, "WELCOME\r\n\x1a",
         "WELCOME\r\n" + template_card(templ)},
        {"built-in screen after a waiting welcome", false, "WELCOME\r\n",
         "WELCOME\r\n" + internal_card()},
        {"built-in screen over an end-of-file mark", false, "WELCOME\r\n\x1a",
         "WELCOME\r\n" + internal_card()},
        {"screen without a last line end", true, "WELCOME", "WELCOME" + template_card(templ)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        if (c.with_template)
            write_work_file(h, "WISHLY.BBS", templ);
        for (const std::string &name : flavours("1"))
            write_screen(h, name, c.before);
        write_user_file(h, {{"ALICE", today()}});
        expect_ran_to_the_end(run_in_tree(h, kWishly));
        for (const std::string &name : flavours("1"))
            EXPECT_EQ(read_screen(h, name), c.after) << name;
    }
}

TEST(wishly_card, running_twice_on_the_same_day_leaves_two_cards)
{
    for (bool with_template : {false, true}) {
        SCOPED_TRACE(with_template ? "template" : "built-in screen");
        HostTree h = wishly_tree();
        const std::string templ = "ONE CARD\r\n";
        if (with_template)
            write_work_file(h, "WISHLY.BBS", templ);
        write_user_file(h, {{"ALICE", today()}});
        expect_ran_to_the_end(run_in_tree(h, kWishly));
        expect_ran_to_the_end(run_in_tree(h, kWishly));
        std::string card = with_template ? template_card(templ) : internal_card();
        for (const std::string &name : flavours("1"))
            EXPECT_EQ(read_screen(h, name), card + card) << name;
    }
}

TEST(wishly_card, template_is_joined_whatever_the_length_of_the_host_path)
{
    // The DOS interpreter took 124 characters; the join line is 51 + 2h + 2d
    // characters (h: the host directory, d: the record number's digits). A
    // native host path of 40 or 100 characters still gets the whole card.
    for (size_t length : {40u, 100u}) {
        SCOPED_TRACE(length);
        HostTree h = wishly_tree(std::string(length - 3, 'H'));
        ASSERT_EQ(h.host_dir.size(), length);
        const std::string templ = "TEMPLATE\r\n";
        write_work_file(h, "WISHLY.BBS", templ);
        std::vector<FixtureUser> users;
        for (int i = 1; i <= 11; i++)
            users.push_back(
                {"USER " + std::to_string(i), (i == 1 || i == 11) ? today() : not_today()});
        write_user_file(h, users);

        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r);
        EXPECT_EQ(used_rows(r), normal_rows(concat({{wishly_progress(1, "11")},
                                                    card_rows("USER 1", false),
                                                    {wishly_progress(11, "11")},
                                                    card_rows("USER 11", false)}),
                                            ""));
        for (const char *number : {"1", "11"})
            for (const std::string &name : flavours(number))
                EXPECT_EQ(read_screen(h, name), template_card(templ)) << name;
    }
}

TEST(wishly_card, host_directory_is_found_however_it_is_written)
{
    // WISHLY.CFG's first line is turned to capitals; the directories are
    // still found, whatever their spelling on disk.
    const struct {
        const char *what;
        std::string line1; // "@" stands for the temporary root
        bool map_c;
        std::string bbs; // the host directory on disk
    } cases[] = {
        {"drive letter", "C:\\BBS", true, "BBS"},
        {"lower case and slashes", "c:/bbs", true, "BBS"},
        {"root of the current drive", "\\BBS", true, "BBS"},
        {"host path", "@/BBS", false, "BBS"},
        {"host tree in lower case", "@/host", false, "host"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        std::string line1 = c.line1;
        if (line1[0] == '@')
            line1 = h.root + line1.substr(1);
        write_work_file(h, "WISHLY.CFG", crlf({line1, "F"}));
        std::string display = h.display;
        if (c.bbs == "BBS") {
            write_user_file(h, {{"ALICE", today()}});
        } else {
            fs::remove_all(h.bbs);
            display = h.root + "/" + c.bbs + "/display";
            fs::create_directories(display);
            write_file(h.root + "/" + c.bbs + "/mwork/users.dat", user_file({{"ALICE", today()}}));
        }
        TermOptions o = tree_options(h);
        if (!c.map_c)
            o.env.clear();
        TermResult r = run_in_terminal(kWishly, o);
        expect_ran_to_the_end(r);
        EXPECT_NE(find_row(r, "Creating Birthday Card For ALICE"), -1);
        for (const std::string &name : flavours("1"))
            EXPECT_EQ(read_file(display + "/" + name), internal_card()) << name;
    }
}

// ===========================================================================
// The scan of the user file.

TEST(wishly_scan, every_full_record_is_examined_and_a_partial_last_record_never_is)
{
    // The partial record belongs to a user born today; from 364 bytes on it
    // even holds the whole birth date.
    const struct {
        size_t tail;
        std::string total;
    } cases[] = {
        {0, "3"},
        {100, "3.09765625"},
        {512, "3.5"},
        {1023, "3.9990234375"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("partial record of " + std::to_string(c.tail) + " bytes");
        HostTree h = wishly_tree();
        write_user_file(h, {{"ALICE", not_today()}, {"BOB", not_today()}, {"CAROL", today()}},
                        c.tail);
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r);
        EXPECT_EQ(
            used_rows(r),
            normal_rows(concat({{wishly_progress(3, c.total)}, card_rows("CAROL", true)}), ""));
        EXPECT_EQ(display_names(h), (std::set<std::string>{"3.ANS", "3.BBS", "3.RIP"}));
    }
}

TEST(wishly_scan, empty_user_file_is_done_at_once)
{
    HostTree h = wishly_tree();
    write_user_file(h, "");
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);
    EXPECT_EQ(used_rows(r), concat({kBanner, {" - DONE", ""}, kExitRows}));
    EXPECT_TRUE(display_names(h).empty());
}

TEST(wishly_scan, only_the_first_five_bytes_of_the_birth_date_take_part)
{
    const std::string t = today();
    const std::string mm = t.substr(0, 2), dd = t.substr(3, 2), yy = t.substr(6, 2);
    auto unpadded = [](const std::string &two) { return two[0] == '0' ? two.substr(1) : two; };
    const struct {
        std::string birth_date;
        bool match;
    } cases[] = {
        {t, true},
        {mm + "/" + dd + "/" + (yy == "70" ? "71" : "70"), true}, // any year
        {mm + "/" + dd, true},                                    // NUL after MM/DD
        {mm + "/" + dd + "XXXX", true},
        {unpadded(mm) + "/" + unpadded(dd) + "/" + yy,
         unpadded(mm) + "/" + unpadded(dd) == mm + "/" + dd}, // no leading zeros
        {" " + t, false},
        {mm + "-" + dd + "-" + yy, false},
        {dd + "/" + mm + "/" + yy, dd == mm},
        {not_today(), false},
        {t.substr(0, 4) + (t[4] == '9' ? "8" : "9") + t.substr(5), false}, // day's last digit
        {(t[0] == '0' ? "1" : "0") + t.substr(1), false},                  // month's first digit
        {"", false},
    };
    std::vector<FixtureUser> users;
    std::set<std::string> expected;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        users.push_back({"USER " + std::to_string(i + 1), cases[i].birth_date});
        if (cases[i].match)
            for (const char *ext : {".ANS", ".BBS", ".RIP"})
                expected.insert(std::to_string(i + 1) + ext);
    }
    HostTree h = wishly_tree();
    write_user_file(h, users);
    expect_ran_to_the_end(run_in_tree(h, kWishly));
    EXPECT_EQ(display_names(h), expected);
}

TEST(wishly_scan, two_birthdays_get_their_cards_in_record_order)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", not_today()},
                        {"BOB", today()},
                        {"CAROL", not_today()},
                        {"DAVE", today()},
                        {"EVE", not_today()}});
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);
    EXPECT_EQ(used_rows(r), normal_rows(concat({{wishly_progress(2, "5")},
                                                card_rows("BOB", true),
                                                {wishly_progress(4, "5")},
                                                card_rows("DAVE", true)}),
                                        wishly_progress(5, "5")));
    EXPECT_EQ(display_names(h),
              (std::set<std::string>{"2.ANS", "2.BBS", "2.RIP", "4.ANS", "4.BBS", "4.RIP"}));
}

TEST(wishly_scan, record_numbers_count_on_past_32767)
{
    std::string users = user_file(generated_users(40000, 0));
    const long long matches[] = {32767, 32768, 40000};
    const std::string t = today();
    for (long long k : matches)
        users.replace((size_t)(k - 1) * kUserRecordSize + kUserBirthDateOffset, t.size(), t);
    HostTree h = wishly_tree();
    write_user_file(h, users);
    PlainResult r = run_plain_in_tree(h, kWishly);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(display_names(h), (std::set<std::string>{"32767.ANS", "32767.BBS", "32767.RIP",
                                                       "32768.ANS", "32768.BBS", "32768.RIP",
                                                       "40000.ANS", "40000.BBS", "40000.RIP"}));
    for (const char *name : {"32768.BBS", "40000.RIP"})
        EXPECT_EQ(read_screen(h, name), internal_card()) << name;
    for (const char *text : {"Examining User Record Number 32768 of 40000 Total User Records\n"
                             "Creating Birthday Card For USER 032768\n",
                             "Examining User Record Number 40000 of 40000 Total User Records\n"
                             "Creating Birthday Card For USER 040000\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    EXPECT_EQ(r.out.find("-32768"), std::string::npos);
}

// ===========================================================================
// What the operator sees.

TEST(wishly_console, banner_scan_card_and_exit_in_their_colours)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", today()}, {"BOB", not_today()}});
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);
    ASSERT_EQ(used_rows(r),
              normal_rows(concat({{wishly_progress(1, "2")}, card_rows("ALICE", true)}),
                          wishly_progress(2, "2")));

    expect_row(r, 1, kTitleRow);
    expect_row(r, 2, kTeamRow);

    // Progress, card and the scan's end in bright white, the exit in light blue.
    for (int line = 4; line <= 8; line++) {
        if (r.row(line).empty())
            continue;
        std::vector<int> white(r.row(line).size(), 15);
        EXPECT_EQ(cell_colours(r, line, 0, (int)white.size()), white) << r.row(line);
    }
    int exit_row = find_row(r, "Exiting...");
    EXPECT_EQ(cell_colours(r, exit_row, 0, 10), std::vector<int>(10, 9));
}

TEST(wishly_console, progress_line_is_rewritten_in_place)
{
    HostTree h = wishly_tree();
    write_user_file(h, generated_users(300, 0));
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);
    EXPECT_EQ(used_rows(r), normal_rows({}, wishly_progress(300, "300")));
    EXPECT_TRUE(display_names(h).empty());
}

TEST(wishly_console, a_shorter_progress_line_leaves_the_tail_of_the_longer_one)
{
    // The total follows the live length of the user file. The run is held
    // before it reads the fifth block of records (its first read is of
    // WISHLY.CFG), and the host changes the file meanwhile: it cuts off the
    // last, partial byte, so " 9000.0009765625" becomes " 9000" and the
    // shorter lines that follow overwrite the longer ones only as far as
    // they reach; or it appends two records, born today, which are examined
    // too.
    const std::string full = user_file(generated_users(9000, 0));
    const struct {
        const char *what;
        std::string before, host_change, last_rows_start;
        bool tail_left, card;
    } cases[] = {
        {"host cuts the partial record", full + "X",
         "truncate -s " + std::to_string(full.size()) + " ../BBS/MWORK/USERS.DAT",
         wishly_progress(9000, "9000") + " - DONE", true, false},
        {"host appends two records", full, "cat ../EXTRA.DAT >> ../BBS/MWORK/USERS.DAT", "", false,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        write_user_file(h, c.before);
        write_file(h.root + "/EXTRA.DAT",
                   user_record({"LATE ONE", not_today()}) + user_record({"LATE TWO", today()}));
        TermOptions o = tree_options(h, {{"DOOR_STOP_AT", "pread64:6"}});
        o.args = {"--action", c.host_change, "--", kWishly};
        TermResult r = run_in_terminal(HELD_RUN_BIN, o);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.exit_code, 0);
        std::vector<std::string> rows = used_rows(r);
        ASSERT_GE(rows.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4), kBanner);
        EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
                  (std::vector<std::string>{"", "", "Exiting..."}));
        if (c.tail_left) {
            ASSERT_EQ(rows.size(), 8u);
            const std::string &last = rows[4];
            ASSERT_EQ(last.compare(0, c.last_rows_start.size(), c.last_rows_start), 0) << last;
            std::string tail = last.substr(c.last_rows_start.size());
            const std::string old_end = " Total User Records";
            EXPECT_FALSE(tail.empty()) << last;
            EXPECT_TRUE(tail.size() <= old_end.size() &&
                        old_end.compare(old_end.size() - tail.size(), tail.size(), tail) == 0)
                << last;
        }
        if (c.card) {
            EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.end()),
                      concat({{wishly_progress(9002, "9002")},
                              card_rows("LATE TWO", true),
                              {" - DONE", ""},
                              kExitRows}));
            EXPECT_EQ(display_names(h),
                      (std::set<std::string>{"9002.ANS", "9002.BBS", "9002.RIP"}));
        }
    }
}

TEST(wishly_console, configuration_errors_end_the_run_with_their_message)
{
    const struct {
        const char *what;
        bool config;
        std::string config_bytes;
        bool users;
        std::vector<std::string> message;
    } cases[] = {
        {"no WISHLY.CFG",
         false,
         "",
         true,
         {"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is",
          "       in your current directory when Wishly loads."}},
        {"WISHLY.CFG of one line",
         true,
         crlf({"C:\\BBS"}),
         true,
         {"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make",
          "       sure this file is set up correctly."}},
        {"no user file",
         true,
         crlf({"C:\\BBS", "A"}),
         false,
         {"ERROR: C:\\BBS\\MWORK\\USERS.DAT was not found. Check line 1 in your",
          "       WISHLY.CFG file.", "       The file looked for is <root>/BBS/MWORK/USERS.DAT."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        if (c.config)
            write_work_file(h, "WISHLY.CFG", c.config_bytes);
        else
            fs::remove(work_file(h, "WISHLY.CFG"));
        if (c.users)
            write_user_file(h, {{"ALICE", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r, 1);
        std::vector<std::string> message = c.message;
        for (std::string &line : message)
            if (line.find("<root>") != std::string::npos)
                line.replace(line.find("<root>"), 6, h.root);
        EXPECT_EQ(used_rows(r), concat({kBanner, message, kExitRows}));
        for (int line = 4; line <= 5; line++) {
            std::vector<int> red(r.row(line).size(), 12);
            EXPECT_EQ(cell_colours(r, line, 0, (int)red.size()), red) << r.row(line);
        }
        EXPECT_TRUE(display_names(h).empty());
    }
}

TEST(wishly_console, missing_user_file_names_the_normalised_host_directory)
{
    // The message is three items on one row; an item that no longer fits
    // starts on the next row, and one longer than 80 runs on over rows.
    const std::string tail = "\\MWORK\\USERS.DAT was not found. Check line 1 in your";
    const std::string cont = "       WISHLY.CFG file.";
    const std::string d20 = "C:\\" + std::string(17, 'X');
    const std::string d21 = "C:\\" + std::string(18, 'X');
    const std::string d22 = "C:\\" + std::string(19, 'X');
    const std::string d74 = "C:\\" + std::string(71, 'X');
    const std::string d100 = "C:\\" + std::string(97, 'X');
    const struct {
        const char *what;
        std::string line1;
        bool map_c;
        std::vector<std::string> message;
    } cases[] = {
        {"lower case with spaces", "  c:\\bbs  ", true, {"ERROR: C:\\BBS" + tail, cont}},
        {"unmapped drive",
         "C:\\BBS",
         false,
         {"ERROR: Drive C: is not mapped. Set DOS_DRIVE_C to the directory of drive C:,",
          "       or check line 1 in your WISHLY.CFG file."}},
        // A trailing backslash gives names with one backslash.
        {"trailing backslash dropped", "C:\\NOWHERE\\", true, {"ERROR: C:\\NOWHERE" + tail, cont}},
        {"fills 79 columns", d20, true, {"ERROR: " + d20 + tail, cont}},
        // A full row already moved the cursor on; the line end adds a row.
        {"fills the row", d21, true, {"ERROR: " + d21 + tail, "", cont}},
        {"rest of the line on the next row", d22, true, {"ERROR: " + d22, tail, cont}},
        {"host directory on a row of its own", d74, true, {"ERROR:", d74, tail, cont}},
        {"host directory over two rows",
         d100,
         true,
         {"ERROR:", d100.substr(0, 80), d100.substr(80) + tail, cont}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        write_work_file(h, "WISHLY.CFG", crlf({c.line1, "F"}));
        TermOptions o = tree_options(h);
        if (!c.map_c)
            o.env.clear();
        TermResult r = run_in_terminal(kWishly, o);
        expect_ran_to_the_end(r, 1);
        // Where the file was looked for: the host directory below drive C:.
        std::vector<std::string> message = c.message;
        if (c.map_c) {
            std::string dir = c.line1.substr(c.line1.find(':') + 2);
            dir = dir.substr(0, dir.find(' '));
            if (dir.back() == '\\')
                dir.pop_back();
            std::transform(dir.begin(), dir.end(), dir.begin(), ::toupper);
            message = concat({message, looked_for_rows(h.root + "/" + dir + "/MWORK/USERS.DAT")});
        }
        EXPECT_EQ(used_rows(r), concat({kBanner, message, kExitRows}));
        EXPECT_EQ(r.colour(4, 0), 12);
        EXPECT_EQ(r.colour(3 + (int)message.size(), 7), 12);
    }
}

TEST(wishly_console, colour_only_on_a_terminal_that_has_it_or_when_forced)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", today()}});
    const struct {
        const char *what;
        bool terminal;
        std::vector<std::pair<std::string, std::string>> env;
        bool colour;
    } cases[] = {
        {"terminal", true, {}, true},
        {"terminal, NO_COLOR", true, {{"NO_COLOR", "1"}}, false},
        {"terminal, empty NO_COLOR", true, {{"NO_COLOR", ""}}, true},
        {"pipe", false, {}, false},
        {"pipe, CLICOLOR_FORCE", false, {{"CLICOLOR_FORCE", "1"}}, true},
        {"pipe, CLICOLOR_FORCE=0", false, {{"CLICOLOR_FORCE", "0"}}, false},
        {"pipe, CLICOLOR_FORCE and NO_COLOR",
         false,
         {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}},
         false},
        // A terminal that has no colour says so.
        {"terminal, TERM=dumb", true, {{"TERM", "dumb"}}, false},
        {"terminal, CLICOLOR=0", true, {{"CLICOLOR", "0"}}, false},
        {"terminal, CLICOLOR=1", true, {{"CLICOLOR", "1"}}, true},
        {"terminal, TERM=dumb and CLICOLOR_FORCE",
         true,
         {{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}},
         true},
        {"pipe, CLICOLOR=0 and CLICOLOR_FORCE",
         false,
         {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        if (c.terminal) {
            TermResult r = run_in_tree(h, kWishly, c.env);
            expect_ran_to_the_end(r);
            out = r.output;
            int exit_row = find_row(r, "Exiting...");
            EXPECT_EQ(r.colour(exit_row, 0), c.colour ? 9 : -1);
        } else {
            PlainResult r = run_plain_in_tree(h, kWishly, c.env);
            EXPECT_EQ(r.exit_code, 0);
            out = r.out;
            EXPECT_NE(out.find("Exiting...\n"), std::string::npos);
        }
        EXPECT_EQ(out.find('\x1b') != std::string::npos, c.colour);
        EXPECT_EQ(without_colour_sequences(out).find('\x1b'), std::string::npos);
    }
}

// ===========================================================================
// Bad input: never a crash, a hang or a lost screen.

TEST(wishly_bad_input, user_names_show_as_their_glyphs)
{
    const std::string name61 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    ASSERT_EQ(name61.size(), 61u);
    const struct {
        std::string name;
        std::vector<std::string> rows; // the card's first rows
    } cases[] = {
        {"A\x1b[2JB", {"Creating Birthday Card For A\u2190[2JB"}},
        {"\x01\x02\x7f\x10\x1b", {"Creating Birthday Card For \u263a\u263b\u2302\u25ba\u2190"}},
        {"\xb0\xb1\xb2\xdb\x80\x9b\xe1",
         {"Creating Birthday Card For \u2591\u2592\u2593\u2588\u00c7\u00a2\u00df"}},
        // Bytes from the user file are shown, never acted on.
        {"JOHNX\bDOE", {"Creating Birthday Card For JOHNX\u25d8DOE"}},
        {"A\tB", {"Creating Birthday Card For A\u25cbB"}},
        {"AB\aC", {"Creating Birthday Card For AB\u2022C"}},
        {"JOHN\rDOE", {"Creating Birthday Card For JOHN\u266aDOE"}},
        {"JOHN\nDOE", {"Creating Birthday Card For JOHN\u25d9DOE"}},
        {"A\x0b"
         "B\x0c"
         "C",
         {"Creating Birthday Card For A\u2642B\u2640C"}},
        {"UP\x1e"
         "DOWN\x1f"
         "LEFT\x1d"
         "RIGHT\x1c",
         {"Creating Birthday Card For UP\u25b2DOWN\u25bcLEFT\u2194RIGHT\u221f"}},
        {"A\x9b"
         "2J",
         {"Creating Birthday Card For A\u00a22J"}},
        {name61, {"Creating Birthday Card For", name61}},
        // 80 columns: the full row moves the cursor on, the line end adds a row.
        {"A\t" + name61.substr(0, 51),
         {"Creating Birthday Card For A\u25cb" + name61.substr(0, 51), ""}},
    };
    std::vector<FixtureUser> users;
    std::vector<std::string> middle;
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; i++) {
        users.push_back({cases[i].name, today()});
        middle.push_back(wishly_progress((long long)(i + 1), std::to_string(n)));
        std::vector<std::string> rows = cases[i].rows;
        middle.insert(middle.end(), rows.begin(), rows.end());
        middle.push_back("Using Internal Screen For Happy Birthday Screen");
        middle.push_back("");
    }
    HostTree h = wishly_tree();
    write_user_file(h, users);
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r);
    EXPECT_EQ(used_rows(r), normal_rows(middle, ""));
    EXPECT_EQ(without_colour_sequences(r.output).find('\x1b'), std::string::npos);
    EXPECT_EQ(read_screen(h, std::to_string(n) + ".BBS"), internal_card());
}

TEST(wishly_bad_input, escape_in_a_name_is_not_sent_raw_in_a_plain_locale)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"A\x1b[2JB\x1b]0;X\x07", today()}});
    TermResult r = run_in_tree(h, kWishly, {{"LANG", "C"}});
    expect_ran_to_the_end(r);
    EXPECT_NE(find_row(r, "Creating Birthday Card For A?[2JB?]0;X?"), -1);
    EXPECT_EQ(without_colour_sequences(r.output).find('\x1b'), std::string::npos);
}

TEST(wishly_bad_input, odd_configuration_files)
{
    const std::vector<std::string> short_config = {
        "ERROR: WISHLY.CFG does not have enough lines. Check your setup and make",
        "       sure this file is set up correctly."};
    const struct {
        const char *what;
        std::string bytes;
        bool runs;
        bool alias;
    } cases[] = {
        {"empty", "", false, false},
        {"one line", "C:\\BBS\r\n", false, false},
        {"one line without line end", "C:\\BBS", false, false},
        {"empty second line", "C:\\BBS\r\n\r\n", true, false},
        {"second line without line end", "C:\\BBS\r\nA", true, true},
        {"LF-only line ends", "C:\\BBS\nA\n", true, true},
        {"LF-only, one line", "C:\\BBS\n", false, false},
        {"LF then CR LF", "C:\\BBS\n\r\n", true, false},
        {"CR-only line ends", "C:\\BBS\rA\r", true, true},
        {"NUL bytes", std::string("C:\\B\0BS\r\n\0A\0\r\n", 14), true, true},
        {"end-of-file mark after line 1",
         "C:\\BBS\r\n\x1a"
         "A\r\n",
         false, false},
        {"end-of-file mark in line 2", "C:\\BBS\r\nA\x1aJUNK\r\n", true, true},
        {"further lines ignored", "C:\\BBS\r\nA\r\nMORE\r\nAND MORE\r\n", true, true},
        {"several MB second line", "C:\\BBS\r\n" + std::string(4 << 20, 'A') + "\r\n", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree h = wishly_tree();
        write_work_file(h, "WISHLY.CFG", c.bytes);
        write_user_file(h, {{"ALICE", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r, c.runs ? 0 : 1);
        if (c.runs) {
            EXPECT_EQ(
                used_rows(r),
                normal_rows(concat({{wishly_progress(1, "1")}, card_rows("ALICE", true)}), ""));
            EXPECT_EQ(read_screen(h, "1.BBS"), internal_card(c.alias));
        } else {
            EXPECT_EQ(used_rows(r), concat({kBanner, short_config, kExitRows}));
            EXPECT_TRUE(display_names(h).empty());
        }
    }
}

TEST(wishly_bad_input, several_megabyte_host_directory_is_a_missing_user_file)
{
    HostTree h = wishly_tree();
    write_work_file(h, "WISHLY.CFG", crlf({"C:\\" + std::string(3 << 20, 'X'), "A"}));
    PlainResult r = run_plain_in_tree(h, kWishly);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.compare(0, 4, "\nWis"), 0);
    // The native path runs on over rows of its own.
    size_t at = r.out.find("\\MWORK\\USERS.DAT was not found. Check line 1 in your\n"
                           "       WISHLY.CFG file.\n       The file looked for is \n" +
                           h.root + "/XXX");
    ASSERT_NE(at, std::string::npos);
    std::string rest = r.out.substr(at);
    rest.erase(std::remove(rest.begin(), rest.end(), '\n'), rest.end());
    const std::string end = "XXX/MWORK/USERS.DAT.Exiting...";
    ASSERT_GE(rest.size(), end.size());
    EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
}

// The rows of a card whose three screens could not be written.
std::vector<std::string> unwritten_card_rows(const std::string &name, bool internal,
                                             const std::string &number, const std::string &reason)
{
    std::vector<std::string> rows = card_rows(name, internal);
    rows.pop_back();
    for (const std::string &screen : flavours(number))
        rows.push_back("Could Not Write C:\\BBS\\DISPLAY\\" + screen + ": " + reason);
    rows.push_back("");
    return rows;
}

TEST(wishly_bad_input, no_display_directory_writes_nothing_and_the_run_goes_on)
{
    // Each card takes the template, the second as the first: what the
    // first card failed at does not choose the next one's screen; each
    // screen is named.
    HostTree h = wishly_tree();
    fs::remove_all(h.display);
    write_work_file(h, "WISHLY.BBS", "TEMPLATE\r\n");
    write_user_file(h, {{"ALICE", today()}, {"BOB", today()}});
    TermResult r = run_in_tree(h, kWishly);
    expect_ran_to_the_end(r, 1);
    const std::string missing = "The Directory Does Not Exist";
    EXPECT_EQ(used_rows(r), normal_rows(concat({{wishly_progress(1, "2")},
                                                unwritten_card_rows("ALICE", false, "1", missing),
                                                {wishly_progress(2, "2")},
                                                unwritten_card_rows("BOB", false, "2", missing)}),
                                        ""));
    std::vector<std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(h.bbs))
        entries.push_back(fs::relative(e.path(), h.bbs).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"MWORK", "MWORK/USERS.DAT"}));
}

TEST(wishly_bad_input, a_full_disk_on_one_users_screens_leaves_the_next_user_the_template)
{
    // The disk is full for ALICE's three screens (their writes fail with
    // ENOSPC) and has room again for BOB's: BOB's card is chosen by its
    // own probe of WISHLY.BBS, as if ALICE's had been written.
    HostTree h = wishly_tree();
    const std::string templ = "TEMPLATE\r\n";
    write_work_file(h, "WISHLY.BBS", templ);
    write_user_file(h, {{"ALICE", today()}, {"BOB", today()}});
    TermOptions o = tree_options(h, {{"DOOR_FAIL_AT", "write:1:3:ENOSPC"}});
    o.args = {"--", kWishly};
    TermResult r = run_in_terminal(HELD_RUN_BIN, o);
    expect_ran_to_the_end(r, 1);
    EXPECT_EQ(used_rows(r),
              normal_rows(concat({{wishly_progress(1, "2")},
                                  unwritten_card_rows("ALICE", false, "1", "Disk Full"),
                                  {wishly_progress(2, "2")},
                                  card_rows("BOB", false)}),
                          ""))
        << dump_rows(r);
    EXPECT_EQ(display_names(h), (std::set<std::string>{"2.ANS", "2.BBS", "2.RIP"}));
    for (const std::string &screen : flavours("2"))
        EXPECT_EQ(read_screen(h, screen), template_card(templ)) << screen;
}

TEST(wishly_bad_input, read_only_screen_file_keeps_its_content)
{
    for (bool with_template : {true, false}) {
        SCOPED_TRACE(with_template ? "template" : "built-in screen");
        HostTree h = wishly_tree();
        const std::string templ = "TEMPLATE\r\n";
        if (with_template)
            write_work_file(h, "WISHLY.BBS", templ);
        write_screen(h, "1.BBS", "WAITING WELCOME\r\n");
        chmod(screen_path(h, "1.BBS").c_str(), 0444);
        write_user_file(h, {{"ALICE", today()}, {"BOB", today()}});
        TermResult r = run_in_tree(h, kWishly);
        expect_ran_to_the_end(r, 1);
        int alice = find_row(r, "Creating Birthday Card For ALICE");
        ASSERT_NE(alice, -1) << dump_rows(r);
        EXPECT_EQ(r.row(alice + 2), "Could Not Write C:\\BBS\\DISPLAY\\1.BBS: Read-Only");
        EXPECT_EQ(r.row(alice + 3), "");
        EXPECT_EQ(read_screen(h, "1.BBS"), "WAITING WELCOME\r\n");
        std::string card = with_template ? template_card(templ) : internal_card();
        EXPECT_EQ(read_screen(h, "1.ANS"), card);
        EXPECT_EQ(read_screen(h, "1.RIP"), card);
        // BOB's card is chosen by its own probe, as if ALICE's were whole.
        int bob = find_row(r, "Creating Birthday Card For BOB");
        ASSERT_NE(bob, -1) << dump_rows(r);
        EXPECT_EQ(r.row(bob + 1), with_template
                                      ? "Using WISHLY.BBS For Happy Birthday Screen"
                                      : "Using Internal Screen For Happy Birthday Screen");
        EXPECT_EQ(read_screen(h, "2.BBS"), card);
    }
}

// Runs wishly for ALICE, born today, whose 1.BBS holds `waiting`, under
// "ulimit -f 2" of /bin/sh: no file may grow past 1024 bytes, and a write
// beyond fails (SIGXFSZ is ignored by wishly).
TermResult run_on_a_small_disk(const HostTree &h, const std::string &waiting)
{
    write_screen(h, "1.BBS", waiting);
    write_user_file(h, {{"ALICE", today()}});
    TermOptions o = tree_options(h);
    o.args = {"-c", "ulimit -f 2 && exec \"$0\"", kWishly};
    return run_in_terminal("/bin/sh", o);
}

TEST(wishly_bad_input, full_disk_never_cuts_a_waiting_screen)
{
    // Under "ulimit -f 2" of /bin/sh no file may grow past 1024 bytes; a
    // write beyond fails (SIGXFSZ is ignored by wishly). The join of the
    // template cannot be done without cutting into the waiting screen, so it
    // is not done; a card goes into a screen whole or not at all.
    const std::string waiting = crlf({std::string(898, 'W')});
    ASSERT_EQ(waiting.size(), 900u);
    const std::string templ = crlf({std::string(498, 'T')});
    for (bool with_template : {true, false}) {
        SCOPED_TRACE(with_template ? "template" : "built-in screen");
        HostTree h = wishly_tree();
        if (with_template)
            write_work_file(h, "WISHLY.BBS", templ);
        TermResult r = run_on_a_small_disk(h, waiting);
        expect_ran_to_the_end(r, 1);
        // The template's join into 1.BBS fails; of the built-in card, every
        // append.
        std::vector<std::string> rows = card_rows("ALICE", !with_template);
        rows.pop_back();
        for (const std::string &screen :
             with_template ? std::vector<std::string>{"1.BBS"} : flavours("1"))
            rows.push_back("Could Not Write C:\\BBS\\DISPLAY\\" + screen + ": Disk Full");
        rows.push_back("");
        EXPECT_EQ(used_rows(r), normal_rows(concat({{wishly_progress(1, "1")}, rows}), ""));
        EXPECT_EQ(read_screen(h, "1.BBS"), waiting);
        // A fresh screen file: the template's card fits, the built-in one not.
        EXPECT_EQ(read_screen(h, "1.ANS"), with_template ? template_card(templ) : "");
    }
}

TEST(wishly_bad_input, card_that_does_not_fit_leaves_the_screen_as_it_was_and_is_named)
{
    // Under "ulimit -f 2" (1024 bytes) the template does not fit after the
    // waiting screen, although the footer alone would: a card is one write,
    // so the screen stays as it was, and is named as not written.
    const std::string waiting = crlf({std::string(798, 'W')});
    const std::string templ = crlf({std::string(298, 'T')});
    HostTree h = wishly_tree();
    write_work_file(h, "WISHLY.BBS", templ);
    TermResult r = run_on_a_small_disk(h, waiting);
    expect_ran_to_the_end(r, 1);
    std::vector<std::string> rows = card_rows("ALICE", false);
    rows.insert(rows.end() - 1, "Could Not Write C:\\BBS\\DISPLAY\\1.BBS: Disk Full");
    EXPECT_EQ(used_rows(r), normal_rows(concat({{wishly_progress(1, "1")}, rows}), ""));
    EXPECT_EQ(read_screen(h, "1.BBS"), waiting);
    EXPECT_EQ(read_screen(h, "1.ANS"), template_card(templ));
}

// ===========================================================================
// Arguments.

TEST(wishly_arguments, help_and_version_answer_and_exit_zero)
{
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", today()}});
    const struct {
        const char *arg;
        const char *shows;
    } cases[] = {{"--help", "--version"}, {"--version", "10.00b"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        TermOptions o = tree_options(h);
        o.args = {c.arg};
        PlainResult r = run_plain(kWishly, o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("wishly"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Exiting"), std::string::npos) << r.out;
        EXPECT_TRUE(display_names(h).empty());
    }
}

TEST(wishly_arguments, arguments_without_a_dash_are_ignored)
{
    // A batch file may pass a node number or anything else.
    HostTree h = wishly_tree();
    write_user_file(h, {{"ALICE", today()}});
    TermOptions o = tree_options(h);
    o.args = {"1", "C:\\ELSEWHERE", "help"};
    TermResult r = run_in_terminal(kWishly, o);
    expect_ran_to_the_end(r);
    EXPECT_EQ(used_rows(r),
              normal_rows(concat({{wishly_progress(1, "1")}, card_rows("ALICE", true)}), ""));
    EXPECT_EQ(read_screen(h, "1.BBS"), internal_card());
}

} // namespace
