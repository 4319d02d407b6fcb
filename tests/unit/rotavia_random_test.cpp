// The random numbers of rotavia's picks: the clock mixed into the
// generator's state, and draws uniform over a source count.

#include "pick.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(rotavia_random, clock_is_mixed_into_the_state_not_in_place_of_it)
{
    auto draw_after = [](uint64_t seed, std::initializer_list<double> clocks) {
        PickGenerator generator;
        seed_pick_generator(generator, seed);
        double r = 0;
        for (double c : clocks) {
            mix_clock_into_generator(generator, c);
            r = draw_real(generator);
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

TEST(rotavia_random, draws_are_uniform_over_the_count)
{
    const int bins = 10, draws = 100000;
    int seen[bins] = {};
    PickGenerator generator;
    seed_pick_generator(generator, 99);
    for (int i = 0; i < draws; i++) {
        mix_clock_into_generator(generator, 1234.5); // a clock that never moves
        double r = draw_real(generator);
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
