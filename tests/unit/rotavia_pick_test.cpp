// The source pick of rotavia: the count rule, the pick formula, the
// generator's clock mixing and uniformity, and the probes with their
// re-draws against real source directories.

#include "files.h"
#include "fixture.h"
#include "pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

// A source directory of its own for each test, holding the screens asked for.
class rotavia_pick : public ::testing::Test
{
protected:
    std::string dir;

    void SetUp() override
    {
        dir = make_temp_dir("rotavia_pick");
        seed_pick_generator(20240611);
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
            EXPECT_EQ(pick_source_screen(dir, count_text, s), PICK_FOUND);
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

TEST(rotavia_pick_count, clock_is_mixed_into_the_state_not_in_place_of_it)
{
    auto draw_after = [](uint64_t seed, std::initializer_list<double> clocks) {
        seed_pick_generator(seed);
        double r = 0;
        for (double c : clocks) {
            mix_clock_into_generator(c);
            r = draw_real();
        }
        return r;
    };
    // One clock reading twice in a row still gives a new number.
    EXPECT_NE(draw_after(1, {3600.25}), draw_after(1, {3600.25, 3600.25}));
    // The same clock reading from different states gives different numbers.
    EXPECT_NE(draw_after(1, {3600.25}), draw_after(2, {3600.25}));
    // The clock reading counts, even to a microsecond.
    EXPECT_NE(draw_after(1, {3600.25}), draw_after(1, {3600.250001}));
    // And the mix is repeatable.
    EXPECT_EQ(draw_after(7, {10.5, 11.5}), draw_after(7, {10.5, 11.5}));
}

TEST(rotavia_pick_count, draws_are_uniform_over_the_count)
{
    const int bins = 10, draws = 100000;
    int seen[bins] = {};
    seed_pick_generator(99);
    for (int i = 0; i < draws; i++) {
        mix_clock_into_generator(1234.5); // a clock that never moves
        double r = draw_real();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        int pick = std::atoi(pick_number_text(r, bins).c_str());
        ASSERT_GE(pick, 1);
        ASSERT_LE(pick, bins);
        seen[pick - 1]++;
    }
    double expected = (double)draws / bins, chi_square = 0;
    for (int n : seen)
        chi_square += (n - expected) * (n - expected) / expected;
    // 9 degrees of freedom: 40 is far out in the tail (p < 1e-5).
    EXPECT_LT(chi_square, 40.0);
}

TEST_F(rotavia_pick, names_the_three_flavours_of_the_pick)
{
    add_screens({1});
    SourceScreen s;
    ASSERT_EQ(pick_source_screen(dir, "1", s), PICK_FOUND);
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
    EXPECT_EQ(pick_source_screen(dir, "3", s), PICK_FIRST_MISSING);
    EXPECT_EQ(s.pick_text, "untouched");
    EXPECT_EQ(pick_source_screen(dir + "/nowhere", "3", s), PICK_FIRST_MISSING);
}

TEST_F(rotavia_pick, no_file_stays_open)
{
    add_screens({1, 5});
    for (int i = 0; i < 20; i++) {
        SourceScreen s;
        pick_source_screen(dir, "5", s);
    }
    EXPECT_EQ(free_file_number(), 1);
}
