// Source screen selection: the random pick over a destination's numbered
// source screens, counted with its probes and re-draws, or over a listed
// set with the screen in place left out.

#include "pick.h"

#include "files.h"
#include "host_files.h"
#include "program.h"
#include "random.h"
#include "replacement.h"
#include "screen_listing.h"
#include "screens.h"
#include "text.h"

#include <algorithm>
#include <cmath>

static Status probe_held(CopySource &held, FoundDirectory &dir, const std::string &name,
                         const std::string &dos_name);

// Draws until the pick's .BBS file exists; before every draw the first
// source screen must exist, or the pick gives up. The pick's .BBS stays
// open for its copy.
PickOutcome pick_source_screen(PickState &picks, const std::string &source_dir,
                               const std::string &count_text, SourceScreen &picked)
{
    start_generator(picks.generator);
    const std::string first_name = std::string("1") + screen_flavours[0].extension;
    for (;;) {
        if (stop_requested())
            return PICK_STOPPED;
        mix_time_of_day(picks.generator);
        double count = source_count(count_text);
        std::string pick_text = pick_number_text(draw_real(picks.generator), count);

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
    start_generator(picks.generator);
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
    mix_time_of_day(picks.generator);
    size_t k = (size_t)std::floor(draw_real(picks.generator) * (double)remaining.size());
    const ListedScreen &pick = *remaining[std::min(k, remaining.size() - 1)];
    picked.pick_text = pick.number;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        picked.names[i] = source_dir + "\\" + pick.number + screen_flavours[i].extension;
        bool found = (pick.flavours & flavour_bit(screen_flavours[i])) != 0;
        picked.kinds[i] = found ? SOURCE_REQUIRED : SOURCE_ABSENT;
    }
    return PICK_FOUND;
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
