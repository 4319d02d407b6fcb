#pragma once

// wishly's record of the days it carded, WISHLY.DAY, and the calendar it
// counts the days by.

#include "config.h"
#include "errors.h"

#include <map>
#include <string>

// A day of the Gregorian calendar as a number: 0 is 1 January 1970.
using DayNumber = long long;

DayNumber day_number(int year, int month, int day);
// "MM/DD/YY", as the user file writes a birth date and the console a day.
std::string dos_date(DayNumber day);
// The month and the day of the month.
void month_and_day(DayNumber day, int &month, int &day_of_month);
// Whether the day's year has a 29 February.
bool in_leap_year(DayNumber day);
// "YYYY-MM-DD", as WISHLY.DAY writes a day, and that text read back: a
// real day from the year 1 to 9999, or false.
std::string record_date(DayNumber day);
bool read_record_date(const std::string &text, DayNumber &day);

// A user whose card a run wrote, into some of the flavours or all.
struct CardedUser {
    std::string name; // the user's name as the record held it then
    unsigned flavours = 0;
};
// The cards of one day, by record number.
using CardedRecords = std::map<long long, CardedUser>;

// What WISHLY.DAY holds: the last day whose cards were all written, and
// for each later day that has some, the cards written.
struct CardedDays {
    DayNumber completed = 0;
    std::map<DayNumber, CardedRecords> partly;
};

// The record's name, beside WISHLY.CFG.
extern const char *const DAYS_FILE;

// Reads WISHLY.DAY as read_run_record does, and its lines: "COMPLETED
// <day>", then for each later day "DAY <day>" and a line "CARD <record>
// <flavours> <name>" for each card written, days and records in rising
// order. A line that is none of these makes the record damaged.
RecordOutcome read_carded_days(CardedDays &days, Status &status, int &damaged_line);
// Replaces WISHLY.DAY in one step.
Status write_carded_days(const CardedDays &days);
