#pragma once

// Display screens: where a screen's files live, its three flavours, the
// built-in screens' notation, and the card writer that wishly and halloma
// share.

#include "errors.h"

#include <cstdint>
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

// One text a card may put into a flavour.
struct CardTextSum {
    unsigned flavour = 0; // its flavour's bit
    long long length = 0;
    uint64_t sum = 0; // the 64-bit FNV-1a hash of its bytes
};

// Where a card landed in a flavour's screen: the place its text begins
// (-1 where it was not written, or its place cannot be told), and the
// text.
struct CardPlace {
    long long offset = -1;
    CardTextSum text;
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
// places, where given (one for each flavour, by index), takes where each
// flavour's card landed.
std::vector<UnwrittenScreen> write_card(const CardDescription &card, const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector,
                                        unsigned flavours = ALL_FLAVOURS,
                                        CardPlace *places = nullptr);
// The flavours of the screens that write_card names as not written.
unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten);

// ---------------------------------------------------------------------------
// Telling whether a card landed. A run that is about to write cards records
// first, once, what each card may be: for each flavour the texts the card
// writer may write into it (its length and a checksum of its bytes), and
// the size of each screen it is about to write as it was then (or that
// it was missing). After a run that was killed or lost its power, the next
// run tells by a screen's own bytes whether the card reached it: the card
// is there when the screen's size is no longer the one recorded and its
// content, before its end (an end-of-file mark, NUL padding, a SAUCE
// block), ends with one of its flavour's texts. A screen's size is the
// one thing of it that a file system puts on the disk only with the bytes
// it covers; its time stamps are not.

// The texts the card writer may write for this card, into each flavour:
// its own template and the card's (where they can be read now), and the
// built-in screen, each with the footer it takes there.
std::vector<CardTextSum> card_text_sums(const CardDescription &card,
                                        const std::string &greeting_selector);
// The same texts themselves, in the same order.
std::vector<std::string> card_texts(const CardDescription &card,
                                    const std::string &greeting_selector);
// The sum of a flavour's text.
CardTextSum text_sum(unsigned flavour, const std::string &text);

// How a plan writes a text: "TEXT BBS 1421 47A284B7EFA1D021" (one flavour,
// the length, the hash in 16 hexadecimal digits in capitals), and that
// line read back; false for any other line.
std::string text_sum_line(const CardTextSum &sum);
bool read_text_sum_line(const std::string &line, CardTextSum &sum);
// The sizes of a planned card's screens, one for each of its flavours in
// their order, joined by commas, "-" for a screen that was missing
// ("2137,-,-"; sizes are by flavour index, -1 for missing), and that text
// read back.
std::string sizes_text(unsigned flavours, const long long *sizes);
bool read_sizes_text(const std::string &text, unsigned flavours, long long *sizes);

// The size of a screen number's screen of a flavour (found as the card
// writer finds it), -1 when it is missing or cannot be looked at.
long long screen_size(const std::string &host_dir, const std::string &screen_number,
                      unsigned flavour);

enum CardLanded {
    CARD_LANDED,    // the screen's size moved, and it ends with the card
    CARD_NOT_BEGUN, // the screen is as large as recorded (or still missing)
    CARD_UNTOLD,    // its size moved, and it does not end with the card
};

// Whether a card of the screen number reached the flavour's screen, whose
// size before was `size_before` (-1: missing), by the rule above. A landed
// screen is noted as written, so that the next flush puts it on the disk
// before a record says so; place, where given, takes where its text
// begins.
CardLanded card_landed(const std::string &host_dir, const std::string &screen_number,
                       unsigned flavour, const std::vector<CardTextSum> &sums,
                       long long size_before, CardPlace *place = nullptr);
