#pragma once

// Choosing the source screen of one destination: a uniform random number
// from 1 to the source count, drawn again until its .BBS file exists, with
// the first screen of the source directory required.

#include <cstdint>
#include <string>

// The picked screen: its number as text and its three file names.
struct SourceScreen {
    std::string pick_text; // "7"
    std::string names[3];  // source dir + "\7.BBS", ".ANS", ".RIP"
};

enum PickOutcome { PICK_FOUND, PICK_FIRST_MISSING, PICK_DRIVE_NOT_MAPPED, PICK_STOPPED };

// Picks the source screen for one destination; prints nothing. Returns
// PICK_FIRST_MISSING when <source_dir>\1.BBS cannot be opened,
// PICK_DRIVE_NOT_MAPPED when that is because its drive has no mapping, and
// PICK_STOPPED when a signal asked the run to stop while it drew.
PickOutcome pick_source_screen(const std::string &source_dir, const std::string &count_text,
                               SourceScreen &picked);

// The steps of one attempt, for the pick's own tests.

// Starts the generator from a fixed seed instead of from entropy.
void seed_pick_generator(uint64_t seed);

// Mixes a clock reading (seconds since midnight) into the generator's state.
void mix_clock_into_generator(double seconds);

// The next real r of the generator, 0 <= r < 1.
double draw_real();

// The count a source count text stands for: its number value, with a count
// below 1 or one that is not finite taken as 1.
double source_count(const std::string &count_text);

// floor(r * count + 1) in decimal without a leading space.
std::string pick_number_text(double r, double count);
