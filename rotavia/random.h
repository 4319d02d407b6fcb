#pragma once

// rotavia's random numbers: xoshiro256**, seeded once a run from the
// platform's entropy, with the time of day mixed into its state before
// each draw.

#include <cstdint>

// The generator's state, kept by the run and handed to each step.
struct PickGenerator {
    uint64_t state[4] = {};
    bool seeded = false;
    bool clock_stopped = false; // a test's seed: every pick follows from it
};

// Seeds the generator, once a run: from the platform's entropy, or, for
// the tests alone, from DOOR_TEST_PICK_SEED with the clock stood still.
void start_generator(PickGenerator &generator);

// Mixes the time of day (seconds since midnight; 0 under a test's seed)
// into the generator's state.
void mix_time_of_day(PickGenerator &generator);

// Starts the generator from a fixed seed instead of from entropy.
void seed_pick_generator(PickGenerator &generator, uint64_t seed);

// Mixes a clock reading (seconds since midnight) into the generator's state.
void mix_clock_into_generator(PickGenerator &generator, double seconds);

// The next real r of the generator, 0 <= r < 1.
double draw_real(PickGenerator &generator);
