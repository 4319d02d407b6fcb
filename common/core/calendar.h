#pragma once

// The Gregorian calendar: days as numbers, their dates as the DOS and the
// records write them, and the leap years.

#include <string>

// A day of the Gregorian calendar as a number: 0 is 1 January 1970.
using DayNumber = long long;

// The number of a day given by its year, month (1 to 12) and day of the
// month.
DayNumber day_number(int year, int month, int day);
// "MM/DD/YY", as the user file writes a birth date and the console a day.
std::string dos_date(DayNumber day);
// The month and the day of the month.
void month_and_day(DayNumber day, int &month, int &day_of_month);
// Whether the day's year has a 29 February.
bool in_leap_year(DayNumber day);
// "YYYY-MM-DD", as the records of runs write a day, and that text read back: a
// real day from the year 1 to 9999, or false.
std::string record_date(DayNumber day);
bool read_record_date(const std::string &text, DayNumber &day);
