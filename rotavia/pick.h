#pragma once

// Choosing the source screen of one destination: a uniform random number
// from 1 to the source count, drawn again until its .BBS file exists, with
// the first screen of the source directory required; or, for a listed set
// (SET LIST), one draw among the numbered screens that a listing of the
// source directory finds, those in place at the destination left out
// where it asks so (NOREPEAT).

#include "errors.h"
#include "replacement.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How one flavour of a picked screen is taken from its source.
enum SourceKind {
    SOURCE_REQUIRED, // copied; a source that cannot be opened fails the copy
    SOURCE_IF_THERE, // copied where it is there, else removed from the destination
    SOURCE_ABSENT,   // the pick lacks it: removed from the destination
};

// The picked screen: its number as text and its three file names, with
// how each flavour is taken.
struct SourceScreen {
    std::string pick_text; // "7"
    std::string names[3];  // source dir + "\7.BBS", ".ANS", ".RIP"
    SourceKind kinds[3] = {SOURCE_REQUIRED, SOURCE_IF_THERE, SOURCE_IF_THERE};
    CopySource first;   // the .BBS, held open where the pick's probe opened it
    FoundDirectory dir; // the directory of the names, where the pick found it
    bool dir_found = false;
};

// One numbered screen of a listed source directory.
struct ListedScreen {
    std::string number; // "4": digits, no sign, no leading zero
    unsigned flavours;  // the flavours found, as flavour_bit gives them
};

// The random generator of the picks: xoshiro256**, seeded at the first
// pick of a run.
struct PickGenerator {
    uint64_t state[4] = {};
    bool seeded = false;
    bool clock_stopped = false; // a test's seed: every pick follows from it
};

// The listings of the source directories, by host path: each listed once
// in a run.
using ListedDirectories = std::map<std::string, std::vector<ListedScreen>>;

// What the picks of one run share, kept by the run and handed to each pick.
struct PickState {
    PickGenerator generator;
    ListedDirectories listed;
};

enum PickOutcome {
    PICK_FOUND,
    PICK_FIRST_MISSING,
    PICK_DRIVE_NOT_MAPPED,
    PICK_STOPPED,
    PICK_EMPTY_SET, // a listed set without a numbered screen
    PICK_UNLISTED,  // a listed set whose directory could not be listed
};

// Picks the source screen for one destination; prints nothing. Returns
// PICK_FIRST_MISSING when <source_dir>\1.BBS cannot be opened,
// PICK_DRIVE_NOT_MAPPED when that is because its drive has no mapping, and
// PICK_STOPPED when a signal asked the run to stop while it drew.
PickOutcome pick_source_screen(PickState &picks, const std::string &source_dir,
                               const std::string &count_text, SourceScreen &picked);

// The numbered screens of a source directory, in the order of their
// numbers: every name <n>.BBS, <n>.ANS or <n>.RIP, found regardless of
// case, n from 1 up. The directory is listed once in a run; later calls
// for it, however it is spelt, give the first listing. `listed` says why
// a directory could not be listed.
std::vector<ListedScreen> listed_screens(ListedDirectories &listings, const std::string &source_dir,
                                         Status &listed);

// Picks among the listed screens of a source directory in one draw. With
// no_repeat, the screens that hold what the destination's flavours hold
// now (destination: its .BBS, .ANS and .RIP) are left out, unless no
// other is left. Each flavour the listing found is SOURCE_REQUIRED, the
// others SOURCE_ABSENT. PICK_EMPTY_SET for a directory without numbered
// screens, PICK_UNLISTED (with `listed`) or PICK_DRIVE_NOT_MAPPED for one
// that could not be listed.
PickOutcome pick_listed_screen(PickState &picks, const std::string &source_dir,
                               const std::string (&destination)[3], bool no_repeat,
                               SourceScreen &picked, Status &listed);

// The listed screens that hold, flavour for flavour, what the destination
// holds now: the same flavours there, each with the same bytes. None when
// the destination has no flavour, or one that cannot be read.
std::vector<bool> screens_in_place(const std::string &source_dir,
                                   const std::vector<ListedScreen> &screens,
                                   const std::string (&destination)[3]);

// The steps of one attempt, for the pick's own tests.

// Starts the generator from a fixed seed instead of from entropy.
void seed_pick_generator(PickGenerator &generator, uint64_t seed);

// Mixes a clock reading (seconds since midnight) into the generator's state.
void mix_clock_into_generator(PickGenerator &generator, double seconds);

// The next real r of the generator, 0 <= r < 1.
double draw_real(PickGenerator &generator);

// The count a source count text stands for: its number value, with a count
// below 1 or one that is not finite taken as 1.
double source_count(const std::string &count_text);

// floor(r * count + 1) in decimal without a leading space.
std::string pick_number_text(double r, double count);
