// wishly's record of the days it carded.

#include "days.h"

#include "card_landing.h"
#include "screens.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

const char *const DAYS_FILE = "WISHLY.DAY";

// The first line of WISHLY.DAY: the format and its version.
static const char *const DAYS_FORMAT = "WISHLY.DAY 2";
// The format before plans, still read.
static const char *const OLD_DAYS_FORMAT = "WISHLY.DAY 1";

// ---------------------------------------------------------------------------
// The record's lines.

static bool read_card_line(const std::string &line, size_t from, long long &record,
                           CardedUser &user);
static std::string card_line(long long record, const CardedUser &user);
static std::string escaped_name(const std::string &name);
static bool unescaped_name(const std::string &text, std::string &name);

// What the lines read so far have set up: the part of the record a line
// may be in, and the last day and record, which rise.
struct DaysReading {
    CardedDays *days;
    const LandedFlavours *landed;
    bool completed = false, planned = false;
    CardedRecords *cards = nullptr;
    DayNumber last_day = 0;
    CardPlan plan;

    bool take(const std::string &line);
    bool take_plan_line(const std::string &line);
};

RecordOutcome read_carded_days(CardedDays &days, const LandedFlavours &landed, bool &had_plan,
                               Status &status, int &damaged_line)
{
    days = CardedDays();
    DaysReading reading;
    reading.days = &days;
    reading.landed = &landed;
    size_t format = 0;
    RecordOutcome outcome = read_run_record(
        DAYS_FILE, {DAYS_FORMAT, OLD_DAYS_FORMAT}, format,
        [&](const std::string &line) { return reading.take(line); }, status, damaged_line);
    had_plan = reading.planned;
    if (outcome == RECORD_READ && !reading.completed) {
        damaged_line = 2;
        return RECORD_DAMAGED;
    }
    if (outcome == RECORD_READ && format == 1 && reading.planned) {
        damaged_line = 2; // a record of the first version has no plan
        return RECORD_DAMAGED;
    }
    return outcome;
}

bool DaysReading::take(const std::string &line)
{
    DayNumber day;
    long long record;
    CardedUser user;
    if (!completed) {
        completed = line.compare(0, 10, "COMPLETED ") == 0 &&
                    read_record_date(line.substr(10), days->completed);
        last_day = days->completed;
        return completed;
    }
    if (planned || line == "PLAN")
        return take_plan_line(line);
    KeptCard kept;
    DroppedCard drop;
    if (line.compare(0, 5, "KEEP ") == 0 && days->drops.empty())
        return read_keep_line(line, kept) && (days->kept.push_back(kept), true);
    if (line.compare(0, 5, "DROP ") == 0)
        return read_drop_line(line, drop) && (days->drops.push_back(drop), true);
    if (!days->kept.empty() || !days->drops.empty())
        return false; // the days and their cards come first
    if (line.compare(0, 4, "DAY ") == 0) {
        if (!read_record_date(line.substr(4), day) || day <= last_day)
            return false;
        cards = &days->partly[day];
        last_day = day;
        return true;
    }
    if (cards == nullptr || line.compare(0, 5, "CARD ") != 0 ||
        !read_card_line(line, 5, record, user) ||
        (!cards->empty() && record <= cards->rbegin()->first))
        return false;
    (*cards)[record] = user;
    return true;
}

static bool read_whole(const std::string &text, long long &value);

// The plan's lines: PLAN, its TEXT lines, its WRITE lines. The flavours of
// each planned card that landed join that day's cards.
bool DaysReading::take_plan_line(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = 0;
    for (size_t space; at <= line.size() && words.size() < 5; at = space + 1) {
        space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
    }
    if (!planned) {
        planned = true;
        return line == "PLAN";
    }
    CardTextSum sum;
    if (words[0] == "TEXT")
        return read_text_sum_line(line, sum) && (plan.texts.push_back(sum), true);
    PlannedCard card;
    if (words.size() != 5 || words[0] != "WRITE" || at > line.size() ||
        !read_record_date(words[1], card.day) || card.day <= days->completed ||
        !read_whole(words[2], card.record) || card.record == 0 ||
        !read_flavours_text(words[3], card.flavours) || card.flavours == 0 ||
        !read_sizes_text(words[4], card.flavours, card.screens) ||
        !unescaped_name(line.substr(at), card.name))
        return false;
    unsigned landed_flavours = (*landed)(card, plan) & card.flavours;
    if (landed_flavours != 0) {
        CardedUser &known = days->partly[card.day][card.record];
        if (known.name != card.name)
            known = CardedUser{card.name, 0};
        known.flavours |= landed_flavours;
    }
    return true;
}

// A whole number from 0 up that a long long holds, without a leading
// zero.
static bool read_whole(const std::string &text, long long &value)
{
    return !text.empty() && (text[0] != '0' || text.size() == 1) &&
           whole_decimal(text, LLONG_MAX, value);
}

// The record's days and cards, then what follows them.
static void write_days(RecordWriter &record, const CardedDays &days)
{
    record.line("COMPLETED " + record_date(days.completed));
    for (const auto &day : days.partly) {
        record.line("DAY " + record_date(day.first));
        for (const auto &card : day.second)
            record.line(card_line(card.first, card.second));
    }
    for (const KeptCard &card : days.kept)
        record.line(keep_line(card));
    for (const DroppedCard &drop : days.drops)
        record.line(drop_line(drop));
}

Status write_carded_days(const CardedDays &days)
{
    RecordWriter record;
    Status s = record.begin(DAYS_FILE, DAYS_FORMAT);
    if (s.failed())
        return s;
    write_days(record, days);
    return record.finish();
}

Status write_planned_days(const CardedDays &days, const std::vector<CardTextSum> &texts,
                          const std::function<bool(PlannedCard &card)> &next_card)
{
    RecordWriter record;
    Status s = record.begin(DAYS_FILE, DAYS_FORMAT);
    if (s.failed())
        return s;
    write_days(record, days);
    record.line("PLAN");
    for (const CardTextSum &sum : texts)
        record.line(text_sum_line(sum));
    for (PlannedCard card; next_card(card);)
        record.line("WRITE " + record_date(card.day) + " " + std::to_string(card.record) + " " +
                    flavours_text(card.flavours) + " " + sizes_text(card.flavours, card.screens) +
                    " " + escaped_name(card.name));
    return record.finish();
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

// The record number, the flavours and the name, from `from` on.
static bool read_card_line(const std::string &line, size_t from, long long &record,
                           CardedUser &user)
{
    size_t number_end = line.find(' ', from), flavours_end = std::string::npos;
    if (line.size() <= from || number_end == std::string::npos)
        return false;
    flavours_end = line.find(' ', number_end + 1);
    std::string number = line.substr(from, number_end - from);
    if (number.empty() || number[0] == '0' || !whole_decimal(number, MOST_RECORD, record))
        return false;
    return flavours_end != std::string::npos &&
           read_flavours_text(line.substr(number_end + 1, flavours_end - number_end - 1),
                              user.flavours) &&
           user.flavours != 0 && unescaped_name(line.substr(flavours_end + 1), user.name);
}
