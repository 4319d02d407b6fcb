#pragma once

// Cards that leave again (wishly --keep, halloma --keep): a run's record
// keeps, for each card it wrote, the screen, the place and the bytes of
// the card (KEEP lines), and a later run takes a card out of its screen
// once it is due, where the screen still holds the card's bytes
// (host/card_removal.h); a card that changed, or whose screen is gone,
// is left, named and forgotten. Before a screen's copy without its cards
// takes its place, the record says which copy is about to (DROP lines:
// the screen's file identity and the copy's), so that the run after one
// that was killed or lost its power tells by the screen's identity
// whether the card left: the screen is the copy (it left), still the
// screen (it did not: it is due again), or neither (it cannot be told:
// named and forgotten). What belongs here: the records' lines of kept
// cards and the removal of those due; when a card is due, and the rest of
// each record, are the programs'.

#include "calendar.h"
#include "card_removal.h"
#include "card_writer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The most days a card is kept (--keep=DAYS), so that a record holds the
// cards of one year at most.
const long MAX_KEEP_DAYS = 366;

// A card that a run keeps in a screen until it is due to leave.
struct KeptCard {
    DayNumber day = 0;    // the day it was written
    long long number = 0; // the screen's number (a user's record, a caller's number)
    unsigned flavour = 0; // its flavour's bit
    long long offset = 0; // where its text begins in the screen
    long long length = 0;
    uint64_t sum = 0; // the FNV-1a hash of its text
};

// A card whose screen's copy without it was about to take the screen's
// place: the screen, the card's place, the two identities.
struct DroppedCard {
    long long number = 0;
    unsigned flavour = 0;
    long long offset = 0;
    FileIdentity screen, copy;
};

// "KEEP <day> <number> <flavour> <offset> <length> <hash>" (the day as
// YYYY-MM-DD, the hash in 16 hexadecimal digits in capitals), and that
// line read back; false for any other line.
std::string keep_line(const KeptCard &card);
bool read_keep_line(const std::string &line, KeptCard &card);
// "DROP <number> <flavour> <offset> <screen's file> <copy's file>" (their
// identities, identity_text), and that line read back; false for any
// other line.
std::string drop_line(const DroppedCard &card);
bool read_drop_line(const std::string &line, DroppedCard &card);

// What the removals of one run need of its program.
struct CardKeeping {
    std::string host_dir;
    const char *what; // "Card", "Welcome": the console names one "Card Of 12/28/26"
    // Writes the record with the cards kept as they are now and the
    // drops about to be made; ends the run where it cannot.
    std::function<void(const std::vector<DroppedCard> &drops)> save_record;
};

// The run's own step: the drops of its record settled, then, where
// keep_days is given (0 or more; -1 without --keep), each kept card
// written more than keep_days days before today taken out. A drop is
// judged by its screen's identity: a card that left is forgotten (and the
// cards after it in its screen move back by its length), one that did not
// stays, one that cannot be told (the screen is neither, or is gone) is
// named and forgotten. The cards due are taken out under the lock of the
// screens' directory, a few screens at a time: the record says which
// copies are about to take their screens' places (save_record), then they
// do, one rename each. A card removed leaves `kept`, the places of the
// cards after it in its screen move back; a card the screen no longer
// holds is named and forgotten; one whose removal failed stays, due
// again. texts are the texts the card writer may write now, by which a
// card that moved back is found. A stop signal ends the removals between
// two screens. Whether the kept cards changed, so that the record is to
// be written again.
bool settle_and_remove_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                             std::vector<DroppedCard> &drops, long keep_days,
                             const std::vector<std::string> &texts);

// The cards that a card writer's places tell of, kept from `day` on: one
// for each flavour whose place is known; a flavour written whose place
// cannot be told is named.
void keep_written_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept, DayNumber day,
                        long long number, const CardPlace *places, unsigned written);
