// The source pick of rotavia: the count rule, the pick formula, the probes
// with their re-draws against real source directories, and the listed sets
// with the screen in place left out (the generator's own tests are in
// rotavia_random_test.cpp).

#include "files.h"
#include "fixture.h"
#include "pick.h"
#include "random.h"
#include "text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

// A source directory of its own for each test, holding the screens asked for.
class rotavia_pick : public ::testing::Test
{
protected:
    std::string dir;
    PickState picks; // the run's generator and listings

    void SetUp() override
    {
        dir = make_temp_dir("rotavia_pick");
        seed_pick_generator(picks.generator, 20240611);
    }

    void TearDown() override
    {
        close_all_files();
        remove_tree(dir);
    }

    void add_screens(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            std::ofstream(dir + "/" + std::to_string(n) + ".BBS") << "screen " << n;
    }

    // How often each pick text came up in `draws` picks.
    std::map<std::string, int> tally(const std::string &count_text, int draws)
    {
        std::map<std::string, int> seen;
        for (int i = 0; i < draws; i++) {
            SourceScreen s;
            EXPECT_EQ(pick_source_screen(picks, dir, count_text, s), PICK_FOUND);
            seen[s.pick_text]++;
        }
        return seen;
    }
};

TEST(rotavia_pick_count, count_text_rules)
{
    struct Case {
        const char *text;
        double count;
    } cases[] = {
        {"5", 5}, {"2.5", 2.5}, {" 12 ", 12}, {"3e1", 30}, {"7 screens", 7}, {"0", 1},
        {"", 1},  {"abc", 1},   {"-3", 1},    {"0.5", 1},  {"1e999", 1},     {"-1e999", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(source_count(c.text), c.count) << "count text \"" << c.text << "\"";
}

TEST(rotavia_pick_count, pick_formula_and_text)
{
    const double below_one = std::nextafter(1.0, 0.0);
    struct Case {
        double r, count;
        const char *text;
    } cases[] = {
        {0.0, 5, "1"},       {0.2, 5, "2"},        {below_one, 5, "5"},       {below_one, 10, "10"},
        {below_one, 7, "7"}, {0.79, 2.5, "2"},     {0.8, 2.5, "3"},           {0.0, 1, "1"},
        {below_one, 1, "1"}, {0.5, 1e6, "500001"}, {below_one, 4096, "4096"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pick_number_text(c.r, c.count), c.text) << "r " << c.r << ", count " << c.count;
}

TEST_F(rotavia_pick, names_the_three_flavours_of_the_pick)
{
    add_screens({1});
    SourceScreen s;
    ASSERT_EQ(pick_source_screen(picks, dir, "1", s), PICK_FOUND);
    EXPECT_EQ(s.pick_text, "1");
    EXPECT_EQ(s.names[0], dir + "\\1.BBS");
    EXPECT_EQ(s.names[1], dir + "\\1.ANS");
    EXPECT_EQ(s.names[2], dir + "\\1.RIP");
}

TEST_F(rotavia_pick, every_screen_of_a_full_directory_comes_up)
{
    add_screens({1, 2, 3, 4, 5});
    std::map<std::string, int> seen = tally("5", 2000);
    EXPECT_EQ(seen.size(), 5u);
    for (const auto &[text, n] : seen) {
        EXPECT_TRUE(text >= "1" && text <= "5" && text.size() == 1) << text;
        EXPECT_GT(n, 250) << "screen " << text; // expected 400
    }
}

TEST_F(rotavia_pick, picks_of_missing_screens_are_drawn_again)
{
    add_screens({1, 4, 9});
    std::map<std::string, int> seen = tally("10", 3000);
    std::set<std::string> picked;
    for (const auto &entry : seen)
        picked.insert(entry.first);
    EXPECT_EQ(picked, (std::set<std::string>{"1", "4", "9"}));
    for (const char *text : {"1", "4", "9"})
        EXPECT_GT(seen[text], 600) << "screen " << text; // expected 1000
}

TEST_F(rotavia_pick, fractional_count_gives_the_last_screen_its_share)
{
    add_screens({1, 2, 3, 4});
    std::map<std::string, int> seen = tally("2.5", 5000);
    EXPECT_EQ(seen.count("4"), 0u);
    // 3 with a fifth of the chances: expected 1000.
    EXPECT_GT(seen["3"], 700);
    EXPECT_LT(seen["3"], 1300);
    EXPECT_GT(seen["1"], 1600); // expected 2000
    EXPECT_GT(seen["2"], 1600);
}

TEST_F(rotavia_pick, counts_that_name_no_screen_pick_the_first)
{
    add_screens({1, 2, 3});
    for (const char *text : {"0", "", "none", "-4", "0.5", "1e999"}) {
        std::map<std::string, int> seen = tally(text, 50);
        EXPECT_EQ(seen, (std::map<std::string, int>{{"1", 50}})) << "count \"" << text << "\"";
    }
}

TEST_F(rotavia_pick, first_screen_missing_is_reported_whatever_else_exists)
{
    add_screens({2, 3});
    SourceScreen s;
    s.pick_text = "untouched";
    EXPECT_EQ(pick_source_screen(picks, dir, "3", s), PICK_FIRST_MISSING);
    EXPECT_EQ(s.pick_text, "untouched");
    EXPECT_EQ(pick_source_screen(picks, dir + "/nowhere", "3", s), PICK_FIRST_MISSING);
}

TEST_F(rotavia_pick, no_file_stays_open)
{
    add_screens({1, 5});
    for (int i = 0; i < 20; i++) {
        SourceScreen s;
        pick_source_screen(picks, dir, "5", s);
    }
    EXPECT_EQ(free_file_number(), 1);
}

// ---------------------------------------------------------------------------
// Listed sets: the numbered screens a listing finds, the screens in place
// at a destination, and the one draw over what remains.

class rotavia_listed : public ::testing::Test
{
protected:
    std::string dir, display;
    PickState picks; // the run's generator and listings
    std::string destination[3];

    void SetUp() override
    {
        dir = make_temp_dir("rotavia_listed");
        display = make_temp_dir("rotavia_listed_display");
        for (int i = 0; i < 3; i++)
            destination[i] = display + "/LOGON" + std::string(kExtensions[i]);
        seed_pick_generator(picks.generator, 20240611);
    }

    void TearDown() override
    {
        close_all_files();
        remove_tree(dir);
        remove_tree(display);
    }

    static constexpr const char *kExtensions[3] = {".BBS", ".ANS", ".RIP"};

    // Screen n in the flavours of `extensions` (".BBS.ANS"), each holding
    // its name.
    void add_screen(int n, const std::string &extensions)
    {
        for (const char *ext : kExtensions)
            if (extensions.find(ext) != std::string::npos)
                write_file(dir + "/" + std::to_string(n) + ext, std::to_string(n) + ext);
    }

    // The destination holds what screen n holds, in the same flavours.
    void put_in_place(int n)
    {
        for (int i = 0; i < 3; i++) {
            std::string from = dir + "/" + std::to_string(n) + kExtensions[i];
            std::remove(destination[i].c_str());
            if (file_exists(from))
                write_file(destination[i], read_file(from));
        }
    }

    // How often each screen came up in `draws` picks.
    std::map<std::string, int> tally(bool no_repeat, int draws)
    {
        std::map<std::string, int> seen;
        for (int i = 0; i < draws; i++) {
            SourceScreen s;
            Status listed;
            EXPECT_EQ(pick_listed_screen(picks, dir, destination, no_repeat, s, listed),
                      PICK_FOUND);
            seen[s.pick_text]++;
        }
        return seen;
    }
};

TEST_F(rotavia_listed, numbered_names_are_found_in_any_case_in_the_order_of_their_numbers)
{
    for (const char *name : {"1.BBS", "4.ans", "9.Rip", "10.BBS", "10.RIP", "2.bbs", "2.BBS"})
        write_file(dir + "/" + name, name);
    // Not numbered screens: a leading zero, zero, a sign, another
    // extension, a name after the point, no number, no extension.
    for (const char *name : {"01.BBS", "0.ANS", "-3.BBS", "+3.BBS", "3.TXT", "3.BBS.BAK", "A.BBS",
                             "3", ".BBS", "3 .BBS", "3..BBS"})
        write_file(dir + "/" + name, name);
    std::filesystem::create_directory(dir + "/5.RIP");
    Status listed;
    std::vector<ListedScreen> screens = listed_screens(picks.listed, dir, listed);
    ASSERT_TRUE(listed.ok());
    std::vector<std::pair<std::string, unsigned>> got;
    for (const ListedScreen &s : screens)
        got.push_back({s.number, s.flavours});
    const unsigned BBS = 1, ANS = 2, RIP = 4;
    // A directory named like a screen is listed too: its copy fails.
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, unsigned>>{
                  {"1", BBS}, {"2", BBS}, {"4", ANS}, {"5", RIP}, {"9", RIP}, {"10", BBS | RIP}}));
}

TEST_F(rotavia_listed, a_directory_is_listed_once_a_run_however_it_is_spelt)
{
    add_screen(1, ".BBS");
    Status listed;
    ASSERT_EQ(listed_screens(picks.listed, dir, listed).size(), 1u);
    add_screen(2, ".BBS");
    std::string other_spelling =
        dir.substr(0, dir.rfind('/') + 1) + ascii_capitals(dir.substr(dir.rfind('/') + 1));
    ASSERT_NE(other_spelling, dir);
    EXPECT_EQ(listed_screens(picks.listed, other_spelling, listed).size(), 1u);
    EXPECT_TRUE(listed.ok());
    EXPECT_EQ(listed_screens(picks.listed, dir, listed).size(), 1u);
}

TEST_F(rotavia_listed, sets_without_screens_and_directories_that_cannot_be_listed)
{
    write_file(dir + "/README.TXT", "no screens here");
    SourceScreen s;
    Status listed;
    EXPECT_EQ(pick_listed_screen(picks, dir, destination, true, s, listed), PICK_EMPTY_SET);
    EXPECT_EQ(pick_listed_screen(picks, dir + "/nowhere", destination, true, s, listed),
              PICK_UNLISTED);
    EXPECT_EQ(listed.error, ERR_PATH_NOT_FOUND);
    EXPECT_EQ(pick_listed_screen(picks, "Q:\\SCREENS", destination, true, s, listed),
              PICK_DRIVE_NOT_MAPPED);
}

TEST_F(rotavia_listed, a_pick_takes_the_flavours_the_listing_found_and_lacks_the_others)
{
    add_screen(7, ".ANS.RIP");
    SourceScreen s;
    Status listed;
    ASSERT_EQ(pick_listed_screen(picks, dir, destination, false, s, listed), PICK_FOUND);
    EXPECT_EQ(s.pick_text, "7");
    EXPECT_EQ(s.names[0], dir + "\\7.BBS");
    EXPECT_EQ(s.names[1], dir + "\\7.ANS");
    EXPECT_EQ(s.names[2], dir + "\\7.RIP");
    EXPECT_EQ(s.kinds[0], SOURCE_ABSENT);
    EXPECT_EQ(s.kinds[1], SOURCE_REQUIRED);
    EXPECT_EQ(s.kinds[2], SOURCE_REQUIRED);
}

TEST_F(rotavia_listed, the_screen_in_place_has_every_flavour_and_byte_of_the_destination)
{
    add_screen(1, ".BBS.ANS");
    add_screen(2, ".BBS");
    add_screen(3, ".BBS.ANS");
    write_file(dir + "/3.ANS", "1.ANS"); // the same .ANS as screen 1, another .BBS
    write_file(dir + "/4.BBS", "1.BBZ"); // as long as 1.BBS, one byte apart
    write_file(dir + "/4.ANS", "1.ANS");
    Status listed;
    std::vector<ListedScreen> screens = listed_screens(picks.listed, dir, listed);
    auto in_place = [&] {
        std::vector<bool> flags = screens_in_place(dir, screens, destination);
        std::string numbers;
        for (size_t k = 0; k < screens.size(); k++)
            if (flags[k])
                numbers += screens[k].number;
        return numbers;
    };
    EXPECT_EQ(in_place(), "") << "no destination at all";
    put_in_place(1);
    EXPECT_EQ(in_place(), "1");
    put_in_place(2);
    EXPECT_EQ(in_place(), "2");
    // A destination flavour the screen lacks, or one missing that it has.
    write_file(destination[2], "2.RIP");
    EXPECT_EQ(in_place(), "");
    put_in_place(1);
    std::remove(destination[1].c_str());
    EXPECT_EQ(in_place(), "");
    // The sysop's own change to a flavour.
    put_in_place(1);
    write_file(destination[0], "1.BBS, mended");
    EXPECT_EQ(in_place(), "");
    // A flavour that cannot be read tells nothing.
    put_in_place(1);
    std::remove(destination[2].c_str());
    ASSERT_EQ(mkfifo(destination[2].c_str(), 0644), 0);
    EXPECT_EQ(in_place(), "");
}

TEST_F(rotavia_listed, no_repeat_draws_uniformly_over_the_screens_not_in_place)
{
    for (int n : {1, 2, 3, 5, 8, 13})
        add_screen(n, n % 2 ? ".BBS.ANS" : ".ANS");
    put_in_place(5);
    const int draws = 20000;
    std::map<std::string, int> seen = tally(true, draws);
    EXPECT_EQ(seen.count("5"), 0u);
    ASSERT_EQ(seen.size(), 5u);
    double expected = draws / 5.0, chi_square = 0;
    for (const auto &[text, n] : seen)
        chi_square += (n - expected) * (n - expected) / expected;
    // 4 degrees of freedom: 30 is far out in the tail (p < 1e-5).
    EXPECT_LT(chi_square, 30.0);

    // Without NOREPEAT the screen in place is drawn like any other.
    seen = tally(false, draws);
    ASSERT_EQ(seen.size(), 6u);
    expected = draws / 6.0, chi_square = 0;
    for (const auto &[text, n] : seen)
        chi_square += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chi_square, 30.0); // 5 degrees of freedom
}

TEST_F(rotavia_listed, no_repeat_takes_the_screen_in_place_only_when_no_other_is_there)
{
    add_screen(4, ".BBS");
    put_in_place(4);
    EXPECT_EQ(tally(true, 20), (std::map<std::string, int>{{"4", 20}}));
}

TEST_F(rotavia_listed, no_repeat_over_two_screens_takes_the_other_each_time)
{
    add_screen(4, ".BBS");
    add_screen(9, ".RIP");
    for (int i = 0; i < 20; i++) {
        SourceScreen s;
        Status listed;
        ASSERT_EQ(pick_listed_screen(picks, dir, destination, true, s, listed), PICK_FOUND);
        if (i > 0) {
            EXPECT_EQ(s.pick_text, i % 2 == 0 ? "4" : "9") << "pick " << i;
        }
        put_in_place(i % 2 == 0 ? 4 : 9);
    }
}
