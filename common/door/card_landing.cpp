// Telling whether a card landed: the texts a card may be, and a screen's
// end compared with them.

#include "card_landing.h"

#include "dry_run.h"
#include "end_writes.h"
#include "flushes.h"
#include "host_files.h"
#include "screen_end.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

// One text of a flavour, its length and hash.
static std::vector<std::string> card_texts(CardCache &cache, const CardDescription &card,
                                           const std::string &greeting_selector,
                                           std::vector<CardTextSum> *sums);

std::vector<CardTextSum> card_text_sums(CardCache &cache, const CardDescription &card,
                                        const std::string &greeting_selector)
{
    std::vector<CardTextSum> sums;
    card_texts(cache, card, greeting_selector, &sums);
    return sums;
}

std::vector<std::string> card_texts(CardCache &cache, const CardDescription &card,
                                    const std::string &greeting_selector)
{
    return card_texts(cache, card, greeting_selector, nullptr);
}

// In each flavour: its own template and the card's, where they read, and
// the built-in screen; with the length and hash of each where asked.
static std::vector<std::string> card_texts(CardCache &cache, const CardDescription &card,
                                           const std::string &greeting_selector,
                                           std::vector<CardTextSum> *sums)
{
    std::vector<std::string> texts;
    auto add = [&](const ScreenFlavour &flavour, const std::string &text) {
        if (sums != nullptr)
            sums->push_back({flavour_bit(flavour), (long long)text.size(),
                             fnv1a(FNV_START, text.data(), text.size())});
        texts.push_back(text);
    };
    std::string shared = card.template_name;
    std::string stem = shared.substr(0, shared.find('.'));
    for (const ScreenFlavour &flavour : screen_flavours) {
        std::vector<std::string> names = {stem + flavour.extension};
        if (names[0] != shared)
            names.push_back(shared);
        for (const std::string &name : names) {
            std::string text;
            if (read_template_text(name, text).ok())
                add(flavour, text + template_footer(card));
        }
        add(flavour, builtin_card_text(cache, card, flavour, greeting_selector));
    }
    return texts;
}

// "TEXT <flavour> <length> <hash>".
std::string text_sum_line(const CardTextSum &sum)
{
    char hex[20];
    snprintf(hex, sizeof hex, "%016llX", (unsigned long long)sum.sum);
    return "TEXT " + flavours_text(sum.flavour) + " " + std::to_string(sum.length) + " " + hex;
}

// Four words, one flavour, a length, sixteen hexadecimal capitals.
bool read_text_sum_line(const std::string &line, CardTextSum &sum)
{
    std::vector<std::string> words;
    for (size_t at = 0, space; at <= line.size(); at = space + 1) {
        space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
    }
    long long length = 0;
    if (words.size() != 4 || words[0] != "TEXT" || !read_flavours_text(words[1], sum.flavour) ||
        __builtin_popcount(sum.flavour) != 1 || !whole_decimal(words[2], LLONG_MAX, length) ||
        words[3].size() != 16 ||
        words[3].find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    sum.length = length;
    sum.sum = std::stoull(words[3], nullptr, 16);
    return true;
}

// One screen for each flavour set: "-" for a missing one, else its size,
// and what its write replaces where it replaces anything.
std::string sizes_text(unsigned flavours, const PlannedScreen *screens)
{
    std::string text;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        if ((flavours & (1u << i)) == 0)
            continue;
        const PlannedScreen &screen = screens[i];
        text += text.empty() ? "" : ",";
        if (screen.size < 0) {
            text += "-";
            continue;
        }
        text += std::to_string(screen.size);
        if (screen.replaced > 0) {
            char hex[20];
            snprintf(hex, sizeof hex, "%016llX", (unsigned long long)screen.replaced_sum);
            text += "/" + std::to_string(screen.replaced) + "/" + hex;
        }
    }
    return text;
}

static bool read_planned_screen(const std::string &text, PlannedScreen &screen);

// Exactly one screen's text for each flavour set.
bool read_sizes_text(const std::string &text, unsigned flavours, PlannedScreen *screens)
{
    size_t at = 0;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        if ((flavours & (1u << i)) == 0)
            continue;
        if (at > text.size())
            return false; // fewer screens than flavours
        size_t comma = std::min(text.find(',', at), text.size());
        if (!read_planned_screen(text.substr(at, comma - at), screens[i]))
            return false;
        at = comma + 1;
    }
    return at == text.size() + 1;
}

// "-", a size alone, or a size, the count it replaces (from 1 up to the
// size) and sixteen hexadecimal capitals, joined by "/".
static bool read_planned_screen(const std::string &text, PlannedScreen &screen)
{
    screen = PlannedScreen();
    if (text == "-")
        return true;
    size_t first = std::min(text.find('/'), text.size());
    if (!whole_decimal(text.substr(0, first), LLONG_MAX, screen.size))
        return false;
    if (first == text.size())
        return true;
    size_t second = text.find('/', first + 1);
    if (second == std::string::npos)
        return false;
    std::string count = text.substr(first + 1, second - first - 1), hex = text.substr(second + 1);
    if (!whole_decimal(count, LLONG_MAX, screen.replaced) || screen.replaced == 0 ||
        screen.replaced > screen.size || hex.size() != 16 ||
        hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    screen.replaced_sum = std::stoull(hex, nullptr, 16);
    return true;
}

static bool ends_with_text(PlatHandle h, long long end, const CardTextSum &sum);

// The screen's DOS name of a flavour's bit, "" for no flavour.
static std::string flavour_screen(const std::string &host_dir, const std::string &screen_number,
                                  unsigned flavour)
{
    for (const ScreenFlavour &each : screen_flavours)
        if (flavour_bit(each) == flavour)
            return screen_path(host_dir, screen_number, each.extension);
    return "";
}

// Each screen found on the disk as the card writer finds it, and its end
// read by the plan of the write its flavour gets.
void plan_screens(CardCache &cache, const CardDescription &card, const std::string &host_dir,
                  const std::string &screen_number, unsigned flavours, PlannedScreen *screens)
{
    unsigned joined = joined_flavours(cache, card, flavours);
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        unsigned bit = 1u << i;
        if ((flavours & bit) == 0)
            continue;
        PlannedScreen &screen = screens[i];
        screen = PlannedScreen();
        HostFile file;
        PlatStat st;
        std::string name = flavour_screen(host_dir, screen_number, bit);
        if (name.empty() || disk_file(name, file, st).failed() || !st.exists)
            continue;
        screen.size = st.size;
        // Nothing there for a write to replace, or a file it never writes
        // (a link, no regular file): its size alone.
        if (st.size == 0 || st.is_link || !st.is_regular)
            continue;
        long long size = 0, replaced = 0;
        unsigned long long sum = 0;
        if (replaced_end(file, (joined & bit) != 0 ? END_CARD_JOIN : END_APPEND, size, replaced,
                         sum)
                .ok())
            screen = PlannedScreen{size, replaced, sum};
    }
}

static bool end_as_planned(const HostFile &file, const PlannedScreen &before);

// The size first, then a torn end taken back, then the end's bytes.
CardLanded card_landed(const std::string &host_dir, const std::string &screen_number,
                       unsigned flavour, const std::vector<CardTextSum> &sums,
                       const PlannedScreen &before, CardPlace *place)
{
    HostFile file;
    PlatStat st;
    PlatHandle h = NO_HANDLE;
    std::string name = flavour_screen(host_dir, screen_number, flavour);
    if (name.empty() || disk_file(name, file, st).failed() || !st.exists)
        return before.size < 0 ? CARD_NOT_BEGUN : CARD_UNTOLD;
    // As large as planned: not begun, unless the bytes the write was to
    // replace changed (a write a power cut tore in place, its new size
    // lost).
    if (st.size == before.size)
        return end_as_planned(file, before) ? CARD_NOT_BEGUN : CARD_UNTOLD;
    // A power cut during the write: nothing of it but NUL bytes past the
    // old end (a new screen: nothing but NUL bytes), taken back; the bytes
    // before the old end told as above.
    if (st.size > before.size && !dry_run().active() &&
        cut_torn_end(file, std::max(before.size, 0LL)).ok())
        return end_as_planned(file, before) ? CARD_NOT_BEGUN : CARD_UNTOLD;
    if (plat_open_read_at(file.dir, file.name, h, st).failed())
        return CARD_UNTOLD;
    CardLanded landed = CARD_UNTOLD;
    long long window = std::min(st.size, SCREEN_END_WINDOW);
    std::string tail((size_t)window, '\0');
    size_t got = 0;
    if (plat_read_at(h, st.size - window, &tail[0], tail.size(), got).ok() &&
        (long long)got == window) {
        long long end = content_end(st.size, tail);
        for (const CardTextSum &sum : sums)
            if (landed != CARD_LANDED && sum.flavour == flavour && ends_with_text(h, end, sum)) {
                landed = CARD_LANDED;
                if (place != nullptr)
                    *place = CardPlace{end - sum.length, sum.length, sum.sum};
            }
    }
    plat_close(h);
    if (landed == CARD_LANDED)
        note_written(file);
    return landed;
}

// Whether the bytes of an open screen just before `end` are the text.
static bool ends_with_text(PlatHandle h, long long end, const CardTextSum &sum)
{
    unsigned long long hash = 0;
    return sum.length <= end && hash_range(h, end - sum.length, end, hash).ok() && hash == sum.sum;
}

// Whether a screen of the planned size still holds, at its end, the bytes
// its write was to replace (true where none were recorded); one that
// cannot be read is not.
static bool end_as_planned(const HostFile &file, const PlannedScreen &before)
{
    if (before.replaced == 0)
        return true;
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    if (plat_open_read_at(file.dir, file.name, h, st).failed())
        return false;
    bool same =
        st.size == before.size &&
        ends_with_text(h, before.size, CardTextSum{0, before.replaced, before.replaced_sum});
    plat_close(h);
    return same;
}
