#pragma once

// wishly's record of the days it carded, WISHLY.DAY, counted by the
// calendar's day numbers (calendar.h).

#include "calendar.h"
#include "card_landing.h"
#include "errors.h"
#include "kept_cards.h"
#include "run_record.h"
#include "screens.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A user whose card a run wrote, into some of the flavours or all.
struct CardedUser {
    std::string name; // the user's name as the record held it then
    unsigned flavours = 0;
};
// The cards of one day, by record number.
using CardedRecords = std::map<long long, CardedUser>;

// What WISHLY.DAY holds: the last day whose cards were all written, and
// for each later day that has some, the cards written; the cards kept to
// leave again (--keep), and those a run was about to take out.
struct CardedDays {
    DayNumber completed = 0;
    std::map<DayNumber, CardedRecords> partly;
    std::vector<KeptCard> kept;
    std::vector<DroppedCard> drops;
};

// A card a run set out to write, as the plan in WISHLY.DAY names it.
struct PlannedCard {
    DayNumber day = 0;
    long long record = 0;
    unsigned flavours = 0;
    std::string name;
    PlannedScreen screens[SCREEN_FLAVOURS]; // each flavour's screen then
};

// What a run records before its first card: the texts its cards may be
// (card_landing.h).
struct CardPlan {
    std::vector<CardTextSum> texts;
};

// The flavours of a planned card that landed, asked of each planned card
// of an interrupted run as the record is read.
using LandedFlavours = std::function<unsigned(const PlannedCard &card, const CardPlan &plan)>;

// The record's name, beside WISHLY.CFG.
extern const char *const DAYS_FILE;

// Reads WISHLY.DAY as read_run_record does, and its lines: "COMPLETED
// <day>", then for each later day "DAY <day>" and a line "CARD <record>
// <flavours> <name>" for each card written, days and records in rising
// order; then a line "KEEP <day> <record> <flavour> <offset> <length>
// <checksum>" for each card kept to leave again (the day it was written),
// and, left by a run that did not end while it took cards out, a line
// "DROP <record> <flavour> <offset> <identity> <identity>" for each
// (kept_cards.h); then, left by a run that did not end, its plan: "PLAN", a line
// "TEXT <flavour> <length> <checksum>" for each text, and a line "WRITE
// <day> <record> <flavours> <sizes> <name>" for each card it set out to
// write, the sizes those of its flavours' screens then, each with what
// its write replaces where it replaces anything ("-" for one missing),
// joined by commas (sizes_text). The flavours of each planned card that `landed` tells of join
// the cards written (had_plan says whether there was a plan). A line that
// is none of these makes the record damaged. WISHLY.DAY 1, without plans,
// reads alike.
RecordOutcome read_carded_days(CardedDays &days, const LandedFlavours &landed, bool &had_plan,
                               Status &status, int &damaged_line);
// Replaces WISHLY.DAY in one step.
Status write_carded_days(const CardedDays &days);
// The same with the plan of the cards about to be written, which
// next_card gives one by one (false after the last), so that the plan is
// never held whole.
Status write_planned_days(const CardedDays &days, const std::vector<CardTextSum> &texts,
                          const std::function<bool(PlannedCard &card)> &next_card);
