#pragma once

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

#include "card_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// One text a card may put into a flavour.
struct CardTextSum {
    unsigned flavour = 0; // its flavour's bit
    long long length = 0;
    uint64_t sum = 0; // the 64-bit FNV-1a hash of its bytes
};

// The texts the card writer may write for this card, into each flavour:
// its own template and the card's (where they can be read now), and the
// built-in screen, each with the footer it takes there.
std::vector<CardTextSum> card_text_sums(CardCache &cache, const CardDescription &card,
                                        const std::string &greeting_selector);
// The same texts themselves, in the same order.
std::vector<std::string> card_texts(CardCache &cache, const CardDescription &card,
                                    const std::string &greeting_selector);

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
// before a record says so.
CardLanded card_landed(const std::string &host_dir, const std::string &screen_number,
                       unsigned flavour, const std::vector<CardTextSum> &sums,
                       long long size_before, CardPlace *place = nullptr);
