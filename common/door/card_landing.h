#pragma once

// Telling whether a card landed. A run that is about to write cards records
// first, once, what each card may be: for each flavour the texts the card
// writer may write into it (its length and a checksum of its bytes), and
// the size of each screen it is about to write as it was then (or that
// it was missing), and where the card's write is to begin before the
// screen's end (over an end-of-file mark, NUL padding, a SAUCE block), a
// checksum of the bytes it replaces there. After a run that was killed or
// lost its power, the next run tells by a screen's own bytes whether the
// card reached it: the card is there when the screen's size is no longer
// the one recorded and its content, before its end, ends with one of its
// flavour's texts; it is not begun when the size is the one recorded and
// the bytes the write was to replace are as they were. A screen's size is
// the one thing of it that a file system puts on the disk only with the
// bytes it covers, but only the bytes past the old size: those a write
// replaces in place may reach the disk without the new size, which is why
// they are checked too. Its time stamps are no guide.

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
// A planned card's screen as the plan found it: its size (-1: missing or
// not to be looked at) and, where the card's write is to begin before the
// screen's end, the count of the bytes from there to the end, which the
// write replaces (0: none, or none recorded), and their 64-bit FNV-1a hash.
struct PlannedScreen {
    long long size = -1;
    long long replaced = 0;
    uint64_t replaced_sum = 0;
};

// The planned screens of a card, one for each of its flavours in their
// order, joined by commas: the size, with "/", the count and "/", the hash
// in 16 hexadecimal digits in capitals after it where bytes are replaced,
// "-" for a screen that was missing ("2137/168/1A2B3C4D5E6F7081,-,-";
// screens are by flavour index); and that text read back, a size alone
// (as the version before wrote all of them) replacing nothing.
std::string sizes_text(unsigned flavours, const PlannedScreen *screens);
bool read_sizes_text(const std::string &text, unsigned flavours, PlannedScreen *screens);

// A card's screens of a screen number as they are now, in the flavours
// asked for (by flavour index), found as the card writer finds them, with
// what the card's write would replace in each by the card writer's own
// plan (appended, or joined to a template). A screen whose end cannot be
// read is recorded by its size alone.
void plan_screens(CardCache &cache, const CardDescription &card, const std::string &host_dir,
                  const std::string &screen_number, unsigned flavours, PlannedScreen *screens);

enum CardLanded {
    CARD_LANDED,    // the screen's size moved, and it ends with the card
    CARD_NOT_BEGUN, // the screen is as recorded: as large (or still missing), the
                    // bytes its write was to replace as they were
    CARD_UNTOLD,    // its size moved, and it does not end with the card; or it did not,
                    // and the bytes its write was to replace changed
};

// Whether a card of the screen number reached the flavour's screen, which
// was `before` when planned, by the rule above. A landed screen is noted
// as written, so that the next flush puts it on the disk before a record
// says so.
CardLanded card_landed(const std::string &host_dir, const std::string &screen_number,
                       unsigned flavour, const std::vector<CardTextSum> &sums,
                       const PlannedScreen &before, CardPlace *place = nullptr);
