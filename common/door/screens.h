#pragma once

// Display screens: where a screen's files live, and its three flavours.

#include <string>

// One flavour of a screen set.
struct ScreenFlavour {
    const char *extension;       // ".BBS"
    bool required = false;       // every screen set has it
    bool carries_credit = false; // gets the credit line where only one flavour does
};

const int SCREEN_FLAVOURS = 3;
extern const ScreenFlavour screen_flavours[SCREEN_FLAVOURS]; // .BBS, .ANS, .RIP

// host_dir + "\DISPLAY\" + base + extension.
std::string screen_path(const std::string &host_dir, const std::string &base,
                        const std::string &extension);

// Flavours as bits: bit k stands for screen_flavours[k].
const unsigned ALL_FLAVOURS = (1u << SCREEN_FLAVOURS) - 1;
unsigned flavour_bit(const ScreenFlavour &flavour);
// Flavours as a run's record writes them: their extensions without the
// point, in the table's order, joined by commas ("BBS,RIP"); none is "-".
std::string flavours_text(unsigned flavours);
// The flavours of such a text; false for any other text.
bool read_flavours_text(const std::string &text, unsigned &flavours);
