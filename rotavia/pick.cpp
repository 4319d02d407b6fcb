// Source screen selection: the random pick over a destination's numbered
// source screens, with its probes and re-draws.

#include "pick.h"

#include "files.h"
#include "platform.h"
#include "program.h"
#include "screens.h"
#include "text.h"

#include <cmath>
#include <cstring>

static uint64_t generator_state[4];
static bool generator_seeded = false;

static void seed_from_entropy();

// Draws until the pick's .BBS file exists; before every draw the first
// source screen must exist, or the pick gives up.
PickOutcome pick_source_screen(const std::string &source_dir, const std::string &count_text,
                               SourceScreen &picked)
{
    if (!generator_seeded)
        seed_from_entropy();
    for (;;) {
        if (stop_requested())
            return PICK_STOPPED;
        mix_clock_into_generator(plat_seconds_since_midnight());
        double count = source_count(count_text);
        std::string pick_text = pick_number_text(draw_real(), count);

        Status first = probe_file(source_dir + "\\1.BBS", MODE_READ);
        if (first.error == ERR_DRIVE_NOT_MAPPED)
            return PICK_DRIVE_NOT_MAPPED;
        if (first.failed())
            return PICK_FIRST_MISSING;
        std::string base = source_dir + "\\" + pick_text;
        if (probe_file(base + screen_flavours[0].extension, MODE_READ).failed())
            continue;
        picked.pick_text = pick_text;
        for (int i = 0; i < SCREEN_FLAVOURS; i++)
            picked.names[i] = base + screen_flavours[i].extension;
        return PICK_FOUND;
    }
}

// The generator: xoshiro256**, whose four words of state a clock reading
// can be mixed into cheaply.
static uint64_t rotate_left(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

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

// Seeds the generator once per run from the platform's entropy.
static void seed_from_entropy()
{
    plat_entropy(generator_state, sizeof generator_state);
    if ((generator_state[0] | generator_state[1] | generator_state[2] | generator_state[3]) == 0)
        generator_state[0] = 1;
    generator_seeded = true;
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

// The count to draw over; a count below 1 would never name a screen.
double source_count(const std::string &count_text)
{
    double count = number_value(count_text);
    if (!(count >= 1) || std::isinf(count))
        return 1;
    return count;
}

// The picked number as the base name of a source screen. floor(r * count)
// + 1 is the same number as floor(r * count + 1), but the sum could round
// up to count + 1 for r just below 1.
std::string pick_number_text(double r, double count)
{
    return trim_spaces(real_text(std::floor(r * count) + 1));
}
