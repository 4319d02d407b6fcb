// Source screen selection: the random pick over a destination's numbered
// source screens, with its probes and re-draws.

#include "pick.h"

#include "config.h"
#include "console.h"
#include "files.h"
#include "platform.h"
#include "screens.h"

#include <cmath>
#include <cstring>
#include <random>

static std::mt19937_64 generator;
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
        if (plat_stop_signal() != 0)
            return PICK_STOPPED;
        mix_clock_into_generator(plat_seconds_since_midnight());
        double count = source_count(count_text);
        std::string pick_text = pick_number_text(draw_real(), count);

        if (probe_file(source_dir + "\\1.BBS", MODE_READ).failed())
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

// Seeds the generator once per run from the platform's entropy.
static void seed_from_entropy()
{
    uint32_t words[8];
    plat_entropy(words, sizeof words);
    std::seed_seq seq(words, words + 8);
    generator.seed(seq);
    generator_seeded = true;
}

// A fixed start for the generator, so that a sequence of picks repeats.
void seed_pick_generator(uint64_t seed)
{
    generator.seed(seed);
    generator_seeded = true;
}

// Reseeds from words drawn from the generator itself together with the
// clock's bits, so that the state it had is carried on and two attempts
// at one clock reading still differ.
void mix_clock_into_generator(double seconds)
{
    uint64_t clock_bits;
    memcpy(&clock_bits, &seconds, sizeof clock_bits);
    uint64_t a = generator(), b = generator(), c = generator(), d = generator();
    uint32_t words[10] = {
        (uint32_t)a,          (uint32_t)(a >> 32),          (uint32_t)b, (uint32_t)(b >> 32),
        (uint32_t)c,          (uint32_t)(c >> 32),          (uint32_t)d, (uint32_t)(d >> 32),
        (uint32_t)clock_bits, (uint32_t)(clock_bits >> 32),
    };
    std::seed_seq seq(words, words + 10);
    generator.seed(seq);
}

// 53 random bits as a real in [0, 1).
double draw_real()
{
    return (double)(generator() >> 11) * 0x1.0p-53;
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
