#pragma once

// Choosing the source screen of one destination: a uniform random number
// from 1 to the source count, drawn again until its .BBS file exists, with
// the first screen of the source directory required; or, for a listed set
// (SET LIST), one draw among the numbered screens that a listing of the
// source directory finds, those in place at the destination left out
// where it asks so (NOREPEAT).

#include "errors.h"
#include "random.h"
#include "replacement.h"
#include "screen_listing.h"

#include <cstddef>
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

// What the picks of one run share, kept by the run and handed to each
// pick: the generator, seeded at the first pick, and the listings of the
// source directories, each made once.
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

// The count a source count text stands for: its number value, with a count
// below 1 or one that is not finite taken as 1.
double source_count(const std::string &count_text);

// floor(r * count + 1) in decimal without a leading space.
std::string pick_number_text(double r, double count);
