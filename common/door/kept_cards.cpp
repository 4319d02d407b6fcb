// Cards that leave again: the records' lines of kept cards, and the
// removal of those due.

#include "kept_cards.h"

#include "directory_lock.h"
#include "host_files.h"
#include "program.h"
#include "replacement.h"
#include "text.h"
#include "today.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>

// ---------------------------------------------------------------------------
// The lines.

// The words of a line, split at single spaces.
static std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> words;
    for (size_t at = 0, space; at <= line.size(); at = space + 1) {
        space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
    }
    return words;
}

// A whole number from 0 up without a leading zero; with `sign`, a minus
// sign may stand before it.
static bool read_number(const std::string &text, long long &value, bool sign = false)
{
    bool negative = sign && !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1) || (negative && digits == "0") ||
        !whole_decimal(digits, LLONG_MAX, value))
        return false;
    value = negative ? -value : value;
    return true;
}

// One flavour's extension without its point ("BBS"), read back as its bit.
static bool read_one_flavour(const std::string &text, unsigned &flavour)
{
    return read_flavours_text(text, flavour) && __builtin_popcount(flavour) == 1;
}

static std::string hash_text(uint64_t sum)
{
    char hex[20];
    snprintf(hex, sizeof hex, "%016llX", (unsigned long long)sum);
    return hex;
}

static bool read_hash_text(const std::string &text, uint64_t &sum)
{
    if (text.size() != 16 || text.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    sum = std::stoull(text, nullptr, 16);
    return true;
}

std::string keep_line(const KeptCard &card)
{
    return "KEEP " + record_date(card.day) + " " + std::to_string(card.number) + " " +
           flavours_text(card.flavour) + " " + std::to_string(card.offset) + " " +
           std::to_string(card.length) + " " + hash_text(card.sum);
}

bool read_keep_line(const std::string &line, KeptCard &card)
{
    std::vector<std::string> words = words_of(line);
    return words.size() == 7 && words[0] == "KEEP" && read_record_date(words[1], card.day) &&
           read_number(words[2], card.number, true) && read_one_flavour(words[3], card.flavour) &&
           read_number(words[4], card.offset) && read_number(words[5], card.length) &&
           card.length > 0 && read_hash_text(words[6], card.sum);
}

std::string drop_line(const DroppedCard &card)
{
    return "DROP " + std::to_string(card.number) + " " + flavours_text(card.flavour) + " " +
           std::to_string(card.offset) + " " + identity_text(card.screen) + " " +
           identity_text(card.copy);
}

bool read_drop_line(const std::string &line, DroppedCard &card)
{
    std::vector<std::string> words = words_of(line);
    return words.size() == 6 && words[0] == "DROP" && read_number(words[1], card.number, true) &&
           read_one_flavour(words[2], card.flavour) && read_number(words[3], card.offset) &&
           read_identity_text(words[4], card.screen) && read_identity_text(words[5], card.copy);
}

// ---------------------------------------------------------------------------
// Screens and what the console says of their cards.

// "Card Of 12/28/26": the card and the day it was written.
static std::string card_label(const CardKeeping &keeping, const KeptCard &card)
{
    return std::string(keeping.what) + " Of " + dos_date(card.day);
}

// The screen of a number and a flavour's bit (a DOS name).
static std::string kept_screen(const CardKeeping &keeping, long long number, unsigned flavour)
{
    for (const ScreenFlavour &each : screen_flavours)
        if (flavour_bit(each) == flavour)
            return screen_path(keeping.host_dir, trim_spaces(number_text(number)), each.extension);
    return "";
}

static bool in_screen(const KeptCard &card, long long number, unsigned flavour)
{
    return card.number == number && card.flavour == flavour;
}

// "Took Card Of 12/28/26 Out Of C:\BBS\DISPLAY\3.BBS", in the listing.
static void say_removed(const CardKeeping &keeping, const KeptCard &card)
{
    print_message({"Took " + card_label(keeping, card) + " Out Of ",
                   from_file(kept_screen(keeping, card.number, card.flavour))});
}

// "Left Card Of 12/28/26 In C:\BBS\DISPLAY\3.BBS: It Changed Since", and
// the like, shown by a quiet run too.
static void say_left(const CardKeeping &keeping, const KeptCard &card, const char *verb,
                     const char *why)
{
    report_notice({std::string(verb) + " " + card_label(keeping, card) + " In ",
                   from_file(kept_screen(keeping, card.number, card.flavour)), why});
}

// ---------------------------------------------------------------------------
// Drops left by a run that did not end.

// A screen's cards after a copy without the cards at `cuts` (places in
// the screen before) took its place: those are gone, those after them
// move back.
static void forget_cut_cards(std::vector<KeptCard> &kept, long long number, unsigned flavour,
                             const std::vector<long long> &cuts)
{
    std::vector<std::pair<long long, long long>> lengths; // place and length of each cut
    for (const KeptCard &card : kept)
        if (in_screen(card, number, flavour) &&
            std::find(cuts.begin(), cuts.end(), card.offset) != cuts.end())
            lengths.push_back({card.offset, card.length});
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const KeptCard &card) {
                                  return in_screen(card, number, flavour) &&
                                         std::find(cuts.begin(), cuts.end(), card.offset) !=
                                             cuts.end();
                              }),
               kept.end());
    for (KeptCard &card : kept)
        if (in_screen(card, number, flavour))
            for (const auto &[offset, length] : lengths)
                if (offset < card.offset)
                    card.offset -= length;
}

// The cards of a record's DROP lines judged by their screens' identities.
static void settle_dropped_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                                 const std::vector<DroppedCard> &drops)
{
    std::map<std::pair<long long, unsigned>, std::vector<const DroppedCard *>> screens;
    for (const DroppedCard &drop : drops)
        screens[{drop.number, drop.flavour}].push_back(&drop);
    for (const auto &[key, cards] : screens) {
        std::vector<long long> cuts;
        for (const DroppedCard *drop : cards)
            cuts.push_back(drop->offset);
        FileIdentity now;
        Status s = screen_identity(kept_screen(keeping, key.first, key.second), now);
        if (s.ok() && now == cards[0]->screen)
            continue; // the copy never took its place: the cards are due again
        if (s.failed() || !(now == cards[0]->copy)) {
            for (const KeptCard &card : kept)
                if (in_screen(card, key.first, key.second) &&
                    std::find(cuts.begin(), cuts.end(), card.offset) != cuts.end())
                    report_notice(
                        {"Could Not Tell Whether ",
                         from_file(kept_screen(keeping, key.first, key.second)),
                         " Lost Its " + card_label(keeping, card) + ": It Changed Since"});
        }
        forget_cut_cards(kept, key.first, key.second, cuts);
    }
}

// ---------------------------------------------------------------------------
// Removals.

// How many screens' copies are made ready before the record names them
// and they take their places: each holds two files open meanwhile.
static const size_t SCREENS_AT_ONCE = 8;

// A screen whose copy without its due cards is ready.
struct ReadyScreen {
    long long number;
    unsigned flavour;
    std::unique_ptr<CardRemoval> removal;
    std::vector<long long> cuts; // the places of the cards it cuts, in the screen now
};

static void find_screen_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                              long long number, unsigned flavour,
                              const std::vector<std::string> &texts,
                              const std::vector<uint64_t> &text_sums,
                              const std::function<bool(const KeptCard &card)> &due,
                              std::vector<ReadyScreen> &ready);
static void put_ready_screens(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                              std::vector<ReadyScreen> &ready);

// Each kept card that `due` says is due taken out of its screen, a few
// screens at a time.
static void remove_due_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                             const std::vector<std::string> &texts,
                             const std::function<bool(const KeptCard &card)> &due)
{
    std::vector<std::pair<long long, unsigned>> screens;
    for (const KeptCard &card : kept)
        if (due(card))
            screens.push_back({card.number, card.flavour});
    std::sort(screens.begin(), screens.end());
    screens.erase(std::unique(screens.begin(), screens.end()), screens.end());
    if (screens.empty())
        return;
    DirectoryLock lock;
    std::string first = kept_screen(keeping, screens[0].first, screens[0].second);
    Status locked = lock.take(first);
    if (lock_keeps_screens(locked)) {
        report_failure(locked, {"Could Not Take Cards Out Of ", from_file(first), ": ",
                                failure_reason(locked, first)});
        return;
    }
    sweep_stale_temporaries(keeping.host_dir + "\\DISPLAY");
    // Each text's hash once, for every kept card it is matched against.
    std::vector<uint64_t> text_sums;
    for (const std::string &text : texts)
        text_sums.push_back(fnv1a(FNV_START, text.data(), text.size()));
    std::vector<ReadyScreen> ready;
    for (size_t i = 0; i < screens.size() && !stop_requested(); i++) {
        find_screen_cards(keeping, kept, screens[i].first, screens[i].second, texts, text_sums, due,
                          ready);
        if (ready.size() == SCREENS_AT_ONCE || i + 1 == screens.size())
            put_ready_screens(keeping, kept, ready);
    }
    ready.clear(); // a stop signal: the copies not put in place are removed
    print_line("");
}

// The cards of one screen found in it, their places in the kept cards
// set to where they are now, and the copy without those due made ready.
// A due card the screen no longer holds is named and forgotten; a screen
// that is gone takes its cards with it.
static void find_screen_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                              long long number, unsigned flavour,
                              const std::vector<std::string> &texts,
                              const std::vector<uint64_t> &text_sums,
                              const std::function<bool(const KeptCard &card)> &due,
                              std::vector<ReadyScreen> &ready)
{
    std::vector<size_t> at; // the kept cards of the screen, by index
    std::vector<CardInScreen> cards;
    for (size_t i = 0; i < kept.size(); i++) {
        if (!in_screen(kept[i], number, flavour))
            continue;
        CardInScreen card;
        card.offset = kept[i].offset;
        card.length = kept[i].length;
        card.sum = kept[i].sum;
        card.cut = due(kept[i]);
        for (size_t t = 0; t < texts.size(); t++)
            if ((long long)texts[t].size() == card.length && text_sums[t] == card.sum)
                card.text = &texts[t];
        at.push_back(i);
        cards.push_back(card);
    }
    std::string screen = kept_screen(keeping, number, flavour);
    auto removal = std::make_unique<CardRemoval>();
    Status s = removal->prepare(screen, cards);
    std::vector<bool> forget(kept.size(), false);
    for (size_t k = 0; k < cards.size(); k++) {
        KeptCard &card = kept[at[k]];
        if (is_missing(s)) {
            say_left(keeping, card, "Forgot", ": The Screen Is Gone");
            forget[at[k]] = true;
        } else if ((s.error == ERR_NOT_REGULAR || s.error == ERR_READ_ONLY) && cards[k].cut) {
            // Not this run's to write: a link, or a screen made read-only.
            std::string why = ": " + failure_reason(s, screen);
            say_left(keeping, card, "Left", why.c_str());
            forget[at[k]] = true;
        } else if (s.failed() && cards[k].cut) {
            report_failure(s, {"Could Not Take " + card_label(keeping, card) + " Out Of ",
                               from_file(screen), ": ", failure_reason(s, screen)});
        } else if (s.ok() && cards[k].found >= 0) {
            card.offset = cards[k].found;
        } else if (s.ok() && cards[k].cut) {
            say_left(keeping, card, "Left", ": It Changed Since");
            forget[at[k]] = true;
        }
    }
    std::vector<long long> cuts;
    for (const CardInScreen &card : cards)
        if (s.ok() && card.cut && card.found >= 0)
            cuts.push_back(card.found);
    size_t kept_at = 0;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const KeptCard &) { return forget[kept_at++]; }),
               kept.end());
    if (s.ok() && removal->ready())
        ready.push_back({number, flavour, std::move(removal), cuts});
}

// The record names the ready copies, then each takes its screen's place;
// the cards of each that did leave the kept cards.
static void put_ready_screens(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                              std::vector<ReadyScreen> &ready)
{
    if (ready.empty())
        return;
    std::vector<DroppedCard> drops;
    for (const ReadyScreen &screen : ready)
        for (long long offset : screen.cuts)
            drops.push_back({screen.number, screen.flavour, offset, screen.removal->screen(),
                             screen.removal->copy()});
    keeping.save_record(drops);
    for (ReadyScreen &screen : ready) {
        Status s = screen.removal->put_in_place();
        std::string name = kept_screen(keeping, screen.number, screen.flavour);
        for (const KeptCard &card : kept)
            if (in_screen(card, screen.number, screen.flavour) &&
                std::find(screen.cuts.begin(), screen.cuts.end(), card.offset) !=
                    screen.cuts.end()) {
                if (s.ok())
                    say_removed(keeping, card);
                else if (s.error != ERR_CHANGED)
                    report_failure(s, {"Could Not Take " + card_label(keeping, card) + " Out Of ",
                                       from_file(name), ": ", failure_reason(s, name)});
            }
        if (s.ok())
            forget_cut_cards(kept, screen.number, screen.flavour, screen.cuts);
    }
    ready.clear();
}

bool settle_and_remove_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept,
                             std::vector<DroppedCard> &drops, long keep_days,
                             const std::vector<std::string> &texts)
{
    bool changed = !drops.empty();
    settle_dropped_cards(keeping, kept, drops);
    drops.clear();
    if (keep_days < 0)
        return changed;
    size_t before = kept.size();
    DayNumber today = today_number();
    remove_due_cards(keeping, kept, texts,
                     [&](const KeptCard &card) { return today - card.day > keep_days; });
    return changed || kept.size() != before;
}

void keep_written_cards(const CardKeeping &keeping, std::vector<KeptCard> &kept, DayNumber day,
                        long long number, const CardPlace *places, unsigned written)
{
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        unsigned bit = 1u << i;
        if ((written & bit) == 0)
            continue;
        KeptCard card{day, number, bit, places[i].offset, places[i].length, places[i].sum};
        if (places[i].offset >= 0)
            kept.push_back(card);
        else
            say_left(keeping, card, "Left", ": Its Place Cannot Be Told");
    }
}
