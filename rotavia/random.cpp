// rotavia's random numbers: a generator seeded from the platform's
// entropy, with the time of day mixed in before each draw.

#include "random.h"

#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

static uint64_t generator_state[4];
static bool generator_seeded = false;
static bool clock_stopped = false; // a test's seed: every pick follows from it

// The generator: xoshiro256**, whose four words of state a clock reading
// can be mixed into cheaply.
static uint64_t rotate_left(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// The next word of the state's sequence.
static uint64_t next_word()
{
    uint64_t *s = generator_state;
    uint64_t result = rotate_left(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotate_left(s[3], 45);
    return result;
}

// splitmix64: spreads one word over the state.
static uint64_t spread(uint64_t &x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Seeds the generator once per run from the platform's entropy (later
// calls find it seeded). For the
// tests alone, DOOR_TEST_PICK_SEED (a whole number; a setting no sysop
// makes) seeds it instead and stands the clock still, so that every pick
// of a run follows from the seed.
void start_generator()
{
    if (generator_seeded)
        return;
    std::string seed;
    if (plat_getenv("DOOR_TEST_PICK_SEED", seed) && !seed.empty()) {
        seed_pick_generator(strtoull(seed.c_str(), nullptr, 10));
        clock_stopped = true;
        return;
    }
    plat_entropy(generator_state, sizeof generator_state);
    if ((generator_state[0] | generator_state[1] | generator_state[2] | generator_state[3]) == 0)
        generator_state[0] = 1;
    generator_seeded = true;
}

// The time of day to mix in before a draw: the clock's, or 0 when a
// test's seed stood it still.
void mix_time_of_day()
{
    mix_clock_into_generator(clock_stopped ? 0 : plat_seconds_since_midnight());
}

// A fixed start for the generator, so that a sequence of picks repeats.
void seed_pick_generator(uint64_t seed)
{
    for (uint64_t &word : generator_state)
        word = spread(seed);
    generator_seeded = true;
}

// Mixes the clock's bits into every word of the state, so that the state
// it had is carried on and two attempts at one clock reading still differ.
void mix_clock_into_generator(double seconds)
{
    uint64_t clock_bits;
    memcpy(&clock_bits, &seconds, sizeof clock_bits);
    for (uint64_t &word : generator_state)
        word ^= spread(clock_bits);
    if ((generator_state[0] | generator_state[1] | generator_state[2] | generator_state[3]) == 0)
        generator_state[0] = 1;
    next_word();
}

// 53 random bits as a real in [0, 1).
double draw_real()
{
    return (double)(next_word() >> 11) * 0x1.0p-53;
}
