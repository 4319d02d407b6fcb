#pragma once

// Display screens: where a screen's files live, its three flavours, the
// built-in screens' notation, and the card writer that wishly and halloma
// share.

#include "errors.h"

#include <string>
#include <vector>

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

// A row of a built-in screen written with stand-ins for its glyphs, so
// that it reads as it looks: [ the right half block (a letter's left
// stroke), ] the left half block, ^ the upper half, _ the lower half,
// | the frame's double bar, = the double line, < and > the triangles
// pointing left and right, { and } those pointing up and down, * the sun.
// (TEXT*N) stands for N copies of TEXT.
std::string screen_row(const std::string &pattern);

// Lines, each followed by CR LF.
std::string screen_text(const std::vector<std::string> &lines);

// What a program's card is made of and what the console says of it.
struct CardDescription {
    // "WISHLY.BBS", in the current directory. A flavour may have a template
    // of its own, the same name with the flavour's extension ("WISHLY.ANS").
    const char *template_name;
    // "Happy Birthday Screen": a template's row reads "Using WISHLY.BBS For
    // Happy Birthday Screen".
    const char *template_for;
    const char *builtin_notice;   // "Using Internal Screen For Happy Birthday Screen"
    bool notice_per_join = false; // the template's row before each join, not once
    std::string (*builtin_screen)(const std::string &greeting_selector);
    const char *credit_line;
    bool credit_after_template = false;   // an empty line and the credit line follow the template
    bool credit_in_every_flavour = false; // else only in the flavour that carries credit
};

// A screen file that did not get its card in whole, and why (the lock, or
// the failure of its one write).
struct UnwrittenScreen {
    std::string name; // the DOS name as built
    Status status;
    unsigned flavour; // its flavour's bit
};

// Flavours as bits: bit k stands for screen_flavours[k].
const unsigned ALL_FLAVOURS = (1u << SCREEN_FLAVOURS) - 1;
unsigned flavour_bit(const ScreenFlavour &flavour);
// Flavours as a run's record writes them: their extensions without the
// point, in the table's order, joined by commas ("BBS,RIP"); none is "-".
std::string flavours_text(unsigned flavours);
// The flavours of such a text; false for any other text.
bool read_flavours_text(const std::string &text, unsigned &flavours);

// Writes one card into the screen files of a screen number, those of the
// flavours asked for, in one write each: into each flavour its own
// template when it can be opened, else the template joined when it can
// be opened, else the built-in screen, then the footer lines; a screen
// that cannot get the whole card stays as it was. Which template a card
// takes is its own probes' choice alone: what an earlier card, or an
// earlier step of the run, failed at has no part in it. The console's rows
// name what each
// flavour got: one row per flavour where any has its own template, else
// the card's rows of old. Returns the screen files that did not get the
// card in whole, those a stop signal kept from it too (ERR_STOPPED).
std::vector<UnwrittenScreen> write_card(const CardDescription &card, const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector,
                                        unsigned flavours = ALL_FLAVOURS);
// The flavours of the screens that write_card names as not written.
unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten);
