// The Gregorian calendar, by day numbers: days counted in eras of 400
// years (146097 days), each year begun on 1 March so that a leap day is a
// year's last.

#include "calendar.h"

#include "text.h"

#include <cstdio>
#include <string_view>

// The era, the year of the era and the day of that year, counted from 1
// March.
DayNumber day_number(int year, int month, int day)
{
    long long y = year - (month <= 2 ? 1 : 0);
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long year_of_era = y - era * 400;
    long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The year, month and day of a day's number.
static void calendar_date(DayNumber number, int &year, int &month, int &day)
{
    long long z = number + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long day_of_era = z - era * 146097;
    long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long shifted_month = (5 * day_of_year + 2) / 153;
    day = (int)(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = (int)(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = (int)(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

// The date as MM/DD/YY.
std::string dos_date(DayNumber number)
{
    int year, month, day;
    calendar_date(number, year, month, day);
    char text[16];
    snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year % 100);
    return text;
}

// The date without its year.
void month_and_day(DayNumber number, int &month, int &day_of_month)
{
    int year;
    calendar_date(number, year, month, day_of_month);
}

// Every fourth year, but not a century's unless it is a fourth one.
bool in_leap_year(DayNumber number)
{
    int year, month, day;
    calendar_date(number, year, month, day);
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The date as YYYY-MM-DD.
std::string record_date(DayNumber number)
{
    int year, month, day;
    calendar_date(number, year, month, day);
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Ten characters of a real date, written as record_date writes it.
bool read_record_date(const std::string &text, DayNumber &number)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    long long parts[3] = {0, 0, 0};
    const size_t from[3] = {0, 5, 8}, width[3] = {4, 2, 2};
    for (int k = 0; k < 3; k++)
        if (!whole_decimal(std::string_view(text).substr(from[k], width[k]), 9999, parts[k]))
            return false;
    if (parts[0] < 1 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1)
        return false;
    number = day_number((int)parts[0], (int)parts[1], (int)parts[2]);
    return record_date(number) == text; // no 31 April, no 29 February of 2100
}
