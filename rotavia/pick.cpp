// Source screen selection: the random pick over a destination's numbered
// source screens, counted with its probes and re-draws, or listed with
// the screen in place left out.

#include "pick.h"

#include "files.h"
#include "host_files.h"
#include "platform.h"
#include "program.h"
#include "replacement.h"
#include "screens.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

static void start_generator(PickGenerator &generator);
static double clock_reading(const PickGenerator &generator);

static Status probe_held(CopySource &held, FoundDirectory &dir, const std::string &name,
                         const std::string &dos_name);

// Draws until the pick's .BBS file exists; before every draw the first
// source screen must exist, or the pick gives up. The pick's .BBS stays
// open for its copy.
PickOutcome pick_source_screen(PickState &picks, const std::string &source_dir,
                               const std::string &count_text, SourceScreen &picked)
{
    PickGenerator &generator = picks.generator;
    if (!generator.seeded)
        start_generator(generator);
    const std::string first_name = std::string("1") + screen_flavours[0].extension;
    for (;;) {
        if (stop_requested())
            return PICK_STOPPED;
        mix_clock_into_generator(generator, clock_reading(generator));
        double count = source_count(count_text);
        std::string pick_text = pick_number_text(draw_real(generator), count);

        FoundDirectory dir;
        const std::string first_dos = source_dir + "\\" + first_name;
        find_file_directory(first_dos, dir);
        Status first = probe_held(picked.first, dir, first_name, first_dos);
        if (first.error == ERR_DRIVE_NOT_MAPPED)
            return PICK_DRIVE_NOT_MAPPED;
        if (first.failed())
            return PICK_FIRST_MISSING;
        // A probe by name may have found the directories changed and
        // looked for them anew.
        if (!picked.first.is_open())
            find_file_directory(first_dos, dir);
        std::string base = source_dir + "\\" + pick_text;
        std::string name = pick_text + screen_flavours[0].extension;
        if (name != first_name &&
            probe_held(picked.first, dir, name, base + screen_flavours[0].extension).failed())
            continue;
        picked.pick_text = pick_text;
        for (int i = 0; i < SCREEN_FLAVOURS; i++)
            picked.names[i] = base + screen_flavours[i].extension;
        picked.dir_found = picked.first.is_open();
        if (picked.dir_found)
            picked.dir = std::move(dir);
        return PICK_FOUND;
    }
}

// Whether a source screen can be opened to read: opened and held, or,
// where it cannot be held (a device's name), as any probe finds it.
static Status probe_held(CopySource &held, FoundDirectory &dir, const std::string &name,
                         const std::string &dos_name)
{
    Status s = held.open(dir, name, dos_name);
    return s.ok() ? s : probe_file(dos_name, MODE_READ);
}

// One draw over the screens that remain: all of them, or with no_repeat
// those not in place, unless every one is.
PickOutcome pick_listed_screen(PickState &picks, const std::string &source_dir,
                               const std::string (&destination)[3], bool no_repeat,
                               SourceScreen &picked, Status &listed)
{
    PickGenerator &generator = picks.generator;
    if (!generator.seeded)
        start_generator(generator);
    std::vector<ListedScreen> screens = listed_screens(picks.listed, source_dir, listed);
    if (listed.error == ERR_DRIVE_NOT_MAPPED)
        return PICK_DRIVE_NOT_MAPPED;
    if (listed.failed())
        return PICK_UNLISTED;
    if (screens.empty())
        return PICK_EMPTY_SET;
    std::vector<bool> in_place(screens.size(), false);
    if (no_repeat)
        in_place = screens_in_place(source_dir, screens, destination);
    std::vector<const ListedScreen *> remaining;
    for (size_t k = 0; k < screens.size(); k++)
        if (!in_place[k])
            remaining.push_back(&screens[k]);
    if (remaining.empty())
        for (const ListedScreen &screen : screens)
            remaining.push_back(&screen);
    if (stop_requested())
        return PICK_STOPPED;
    mix_clock_into_generator(generator, clock_reading(generator));
    size_t k = (size_t)std::floor(draw_real(generator) * (double)remaining.size());
    const ListedScreen &pick = *remaining[std::min(k, remaining.size() - 1)];
    picked.pick_text = pick.number;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        picked.names[i] = source_dir + "\\" + pick.number + screen_flavours[i].extension;
        bool found = (pick.flavours & flavour_bit(screen_flavours[i])) != 0;
        picked.kinds[i] = found ? SOURCE_REQUIRED : SOURCE_ABSENT;
    }
    return PICK_FOUND;
}

static bool numbered_screen_name(const std::string &name, std::string &number, unsigned &flavour);
static bool number_before(const std::string &a, const std::string &b);

// Lists the directory at its first use in the run, by its host path, and
// keeps the listing in `by_directory`.
std::vector<ListedScreen> listed_screens(ListedDirectories &by_directory,
                                         const std::string &source_dir, Status &listed)
{
    std::string host_dir;
    PlatDir dir;
    listed = find_dos_directory(source_dir, host_dir, dir);
    if (listed.failed())
        return {};
    auto known = by_directory.find(host_dir);
    if (known != by_directory.end())
        return known->second;
    std::vector<std::string> names;
    listed = list_directory(dir, names);
    if (listed.failed())
        return {};
    std::map<std::string, unsigned, bool (*)(const std::string &, const std::string &)> found(
        number_before);
    for (const std::string &name : names) {
        std::string number;
        unsigned flavour;
        if (numbered_screen_name(name, number, flavour))
            found[number] |= flavour;
    }
    std::vector<ListedScreen> &screens = by_directory[host_dir];
    for (const auto &[number, flavours] : found)
        screens.push_back({number, flavours});
    return screens;
}

// "<n>.<extension>" in any case, n digits without a leading zero, the
// extension one of a flavour's.
static bool numbered_screen_name(const std::string &name, std::string &number, unsigned &flavour)
{
    size_t point = name.find('.');
    if (point == 0 || point == std::string::npos || name[0] == '0')
        return false;
    for (size_t i = 0; i < point; i++)
        if (name[i] < '0' || name[i] > '9')
            return false;
    std::string extension = ascii_capitals(name.substr(point));
    for (const ScreenFlavour &f : screen_flavours)
        if (extension == f.extension) {
            number = name.substr(0, point);
            flavour = flavour_bit(f);
            return true;
        }
    return false;
}

// Numbers in their order as numbers: the shorter is the smaller.
static bool number_before(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The destination's flavours are held open while each listed screen with
// the same flavours is compared with them, by size first and then byte by
// byte.
std::vector<bool> screens_in_place(const std::string &source_dir,
                                   const std::vector<ListedScreen> &screens,
                                   const std::string (&destination)[3])
{
    std::vector<bool> in_place(screens.size(), false);
    CopySource now[SCREEN_FLAVOURS];
    unsigned there = 0;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        Status opened = now[i].open(destination[i]);
        if (opened.ok())
            there |= flavour_bit(screen_flavours[i]);
        else if (!is_missing(opened))
            return in_place;
    }
    for (size_t k = 0; k < screens.size() && there != 0; k++) {
        if (screens[k].flavours != there)
            continue;
        bool same = true;
        for (int i = 0; i < SCREEN_FLAVOURS && same; i++) {
            if ((there & flavour_bit(screen_flavours[i])) == 0)
                continue;
            CopySource candidate;
            same =
                candidate.open(source_dir + "\\" + screens[k].number + screen_flavours[i].extension)
                    .ok() &&
                candidate.same_bytes_as(now[i]);
        }
        in_place[k] = same;
    }
    return in_place;
}

// The generator: xoshiro256**, whose four words of state a clock reading
// can be mixed into cheaply.
static uint64_t rotate_left(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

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

// Seeds the generator once per run from the platform's entropy. For the
// tests alone, DOOR_TEST_PICK_SEED (a whole number; a setting no sysop
// makes) seeds it instead and stands the clock still, so that every pick
// of a run follows from the seed.
static void start_generator(PickGenerator &generator)
{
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
static double clock_reading(const PickGenerator &generator)
{
    return generator.clock_stopped ? 0 : plat_seconds_since_midnight();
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
