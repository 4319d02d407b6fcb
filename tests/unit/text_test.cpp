// The decimal whole numbers that options, drop files, run records, user
// records and temporary names are read by: signs, leading zeros, the
// bounds, and strings of digits long enough to overflow.

#include "door_layer.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace
{

struct NumberCase {
    const char *what;
    std::string text;
    long long least, most;
    bool plus; // a plus sign is taken
    bool ok;
    long long value; // where ok
};

class whole_numbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(whole_numbers, read_the_whole_text_within_the_bounds)
{
    const NumberCase &c = GetParam();
    long long value = -1;
    EXPECT_EQ(whole_number(c.text, c.least, c.most, value, c.plus), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    forms, whole_numbers,
    ::testing::Values(NumberCase{"digits", "17", -32768, 32767, false, true, 17},
                      NumberCase{"leading zeros", "007", -32768, 32767, false, true, 7},
                      NumberCase{"the lowest", "-32768", -32768, 32767, false, true, -32768},
                      NumberCase{"the highest", "32767", -32768, 32767, false, true, 32767},
                      NumberCase{"one past the highest", "32768", -32768, 32767, false, false, 0},
                      NumberCase{"one below the lowest", "-32769", -32768, 32767, false, false, 0},
                      NumberCase{"a plus sign where taken", "+5", -32768, 32767, true, true, 5},
                      NumberCase{"a plus sign where not", "+5", -32768, 32767, false, false, 0},
                      NumberCase{"a sign alone", "-", -32768, 32767, true, false, 0},
                      NumberCase{"empty", "", -32768, 32767, false, false, 0},
                      NumberCase{"a space after", "5 ", -32768, 32767, false, false, 0},
                      NumberCase{"a fraction", "17.6", -32768, 32767, false, false, 0},
                      NumberCase{"digits past any long long", "99999999999999999999999", -1,
                                 LLONG_MAX, false, false, 0},
                      NumberCase{"the highest long long", "9223372036854775807", -1, LLONG_MAX,
                                 false, true, LLONG_MAX}),
    NAMED_BY_WHAT);

TEST(parse_decimal, reads_the_digits_that_stand_there_and_stops_on_the_one_too_many)
{
    size_t at = 2;
    long long value = -1;
    EXPECT_TRUE(parse_decimal("ab123cd", at, 1000, value));
    EXPECT_EQ(value, 123);
    EXPECT_EQ(at, 5u);
    at = 0;
    EXPECT_TRUE(parse_decimal("x", at, 1000, value)) << "no digit reads as 0";
    EXPECT_EQ(value, 0);
    EXPECT_EQ(at, 0u);
    at = 0;
    EXPECT_FALSE(parse_decimal("32769 ", at, 32768, value));
    EXPECT_EQ(at, 4u) << "stopped on the digit that passed the bound";
}

} // namespace
