// wishly's record of the days it carded, and the calendar it counts by.

#include "days.h"

#include "screens.h"
#include "text.h"

#include <cstdio>
#include <vector>

const char *const DAYS_FILE = "WISHLY.DAY";

// The first line of WISHLY.DAY: the format and its version.
static const char *const DAYS_FORMAT = "WISHLY.DAY 1";

// ---------------------------------------------------------------------------
// The calendar: days counted in eras of 400 years (146097 days), each
// year begun on 1 March so that a leap day is a year's last.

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

std::string dos_date(DayNumber number)
{
    int year, month, day;
    calendar_date(number, year, month, day);
    char text[16];
    snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year % 100);
    return text;
}

void month_and_day(DayNumber number, int &month, int &day_of_month)
{
    int year;
    calendar_date(number, year, month, day_of_month);
}

std::string record_date(DayNumber number)
{
    int year, month, day;
    calendar_date(number, year, month, day);
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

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

// ---------------------------------------------------------------------------
// The record's lines.

static bool read_days_lines(const std::vector<std::string> &lines, CardedDays &days, size_t &bad);
static std::string card_line(long long record, const CardedUser &user);

RecordOutcome read_carded_days(CardedDays &days, Status &status, int &damaged_line)
{
    std::vector<std::string> lines;
    RecordOutcome outcome = read_run_record(DAYS_FILE, DAYS_FORMAT, lines, status, damaged_line);
    size_t bad = 0;
    if (outcome == RECORD_READ && !read_days_lines(lines, days, bad)) {
        damaged_line = (int)bad + 2; // the format line is line 1
        return RECORD_DAMAGED;
    }
    return outcome;
}

Status write_carded_days(const CardedDays &days)
{
    std::vector<std::string> lines = {"COMPLETED " + record_date(days.completed)};
    for (const auto &day : days.partly) {
        lines.push_back("DAY " + record_date(day.first));
        for (const auto &card : day.second)
            lines.push_back(card_line(card.first, card.second));
    }
    return write_run_record(DAYS_FILE, DAYS_FORMAT, lines);
}

static bool read_card_line(const std::string &line, long long &record, CardedUser &user);

// The lines between the format line and END; bad is the index of the
// first that is not as it must be.
static bool read_days_lines(const std::vector<std::string> &lines, CardedDays &days, size_t &bad)
{
    days = CardedDays();
    CardedRecords *cards = nullptr;
    DayNumber last_day = 0;
    for (bad = 0; bad < lines.size(); bad++) {
        const std::string &line = lines[bad];
        DayNumber day;
        long long record;
        CardedUser user;
        if (bad == 0) {
            if (line.compare(0, 10, "COMPLETED ") != 0 ||
                !read_record_date(line.substr(10), days.completed))
                return false;
            last_day = days.completed;
        } else if (line.compare(0, 4, "DAY ") == 0) {
            if (!read_record_date(line.substr(4), day) || day <= last_day)
                return false;
            cards = &days.partly[day];
            last_day = day;
        } else if (cards == nullptr || !read_card_line(line, record, user) ||
                   (!cards->empty() && record <= cards->rbegin()->first)) {
            return false;
        } else {
            (*cards)[record] = user;
        }
    }
    return !lines.empty();
}

// A name's bytes as the record writes them: every control byte, byte 127
// and "%" as "%" and two hexadecimal digits, so that a name is one line.
static std::string escaped_name(const std::string &name)
{
    std::string text;
    for (unsigned char c : name) {
        if (c < 32 || c == 127 || c == '%') {
            char code[4];
            snprintf(code, sizeof code, "%%%02X", c);
            text += code;
        } else {
            text += (char)c;
        }
    }
    return text;
}

// The name of an escaped text; false when a "%" has no two hexadecimal
// digits after it.
static bool unescaped_name(const std::string &text, std::string &name)
{
    name.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        int value = 0;
        for (size_t k = i + 1; k <= i + 2; k++) {
            char c = k < text.size() ? text[k] : 0;
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        name += (char)value;
        i += 2;
    }
    return true;
}

// "CARD 2 BBS,ANS ALICE SMITH".
static std::string card_line(long long record, const CardedUser &user)
{
    return "CARD " + std::to_string(record) + " " + flavours_text(user.flavours) + " " +
           escaped_name(user.name);
}

// The highest record number a card line names: 18 digits.
static const long long MOST_RECORD = 999999999999999999LL;

static bool read_card_line(const std::string &line, long long &record, CardedUser &user)
{
    size_t number_end = line.find(' ', 5), flavours_end = std::string::npos;
    if (line.compare(0, 5, "CARD ") != 0 || number_end == std::string::npos)
        return false;
    flavours_end = line.find(' ', number_end + 1);
    std::string number = line.substr(5, number_end - 5);
    if (number.empty() || number[0] == '0' || !whole_decimal(number, MOST_RECORD, record))
        return false;
    return flavours_end != std::string::npos &&
           read_flavours_text(line.substr(number_end + 1, flavours_end - number_end - 1),
                              user.flavours) &&
           user.flavours != 0 && unescaped_name(line.substr(flavours_end + 1), user.name);
}
