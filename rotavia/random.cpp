// rotavia's random numbers: a generator seeded from the platform's
// entropy, with the time of day mixed in before each draw.

#include "random.h"

#include "platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

// The generator: xoshiro256**, whose four words of state a clock reading
// can be mixed into cheaply.
static uint64_t rotate_left(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// The next word of the state's sequence.
static uint64_t next_word(PickGenerator &generator)
{
    uint64_t *s = generator.state;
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
void start_generator(PickGenerator &generator)
{
    if (generator.seeded)
        return;
    std::string seed;
    if (plat_getenv("DOOR_TEST_PICK_SEED", seed) && !seed.empty()) {
        seed_pick_generator(generator, strtoull(seed.c_str(), nullptr, 10));
        generator.clock_stopped = true;
        return;
    }
    uint64_t *s = generator.state;
    plat_entropy(s, sizeof generator.state);
    if ((s[0] | s[1] | s[2] | s[3]) == 0)
        s[0] = 1;
    generator.seeded = true;
}

// The time of day to mix in before a draw: the clock's, or 0 when a
// test's seed stood it still.
void mix_time_of_day(PickGenerator &generator)
{
    mix_clock_into_generator(generator,
                             generator.clock_stopped ? 0 : plat_seconds_since_midnight());
}

// A fixed start for the generator, so that a sequence of picks repeats.
void seed_pick_generator(PickGenerator &generator, uint64_t seed)
{
    for (uint64_t &word : generator.state)
        word = spread(seed);
    generator.seeded = true;
}

// Mixes the clock's bits into every word of the state, so that the state
// it had is carried on and two attempts at one clock reading still differ.
void mix_clock_into_generator(PickGenerator &generator, double seconds)
{
    uint64_t clock_bits;
    memcpy(&clock_bits, &seconds, sizeof clock_bits);
    uint64_t *s = generator.state;
    for (int i = 0; i < 4; i++)
        s[i] ^= spread(clock_bits);
    if ((s[0] | s[1] | s[2] | s[3]) == 0)
        s[0] = 1;
    next_word(generator);
}

// 53 random bits as a real in [0, 1).
double draw_real(PickGenerator &generator)
{
    return (double)(next_word(generator) >> 11) * 0x1.0p-53;
}
