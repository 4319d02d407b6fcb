// Display screens: paths, flavours, built-in screens, and the card writer
// of wishly and halloma.

#include "screens.h"

#include "console.h"
#include "directory_lock.h"
#include "dry_run.h"
#include "end_writes.h"
#include "files.h"
#include "flushes.h"
#include "host_files.h"
#include "screen_end.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>

const ScreenFlavour screen_flavours[SCREEN_FLAVOURS] = {
    {.extension = ".BBS", .required = true, .carries_credit = true},
    {.extension = ".ANS"},
    {.extension = ".RIP"},
};

static const char *const PAUSE_LINE = "@X0F@PAUSE@@X07";

unsigned flavour_bit(const ScreenFlavour &flavour)
{
    return 1u << (&flavour - screen_flavours);
}

std::string flavours_text(unsigned flavours)
{
    std::string text;
    for (const ScreenFlavour &flavour : screen_flavours)
        if ((flavours & flavour_bit(flavour)) != 0)
            text += (text.empty() ? "" : ",") + std::string(flavour.extension + 1);
    return text.empty() ? "-" : text;
}

bool read_flavours_text(const std::string &text, unsigned &flavours)
{
    for (unsigned bits = 0; bits <= ALL_FLAVOURS; bits++)
        if (flavours_text(bits) == text) {
            flavours = bits;
            return true;
        }
    return false;
}

std::string screen_path(const std::string &host_dir, const std::string &base,
                        const std::string &extension)
{
    static const char display[] = "\\DISPLAY\\";
    std::string path;
    path.reserve(host_dir.size() + sizeof display + base.size() + extension.size());
    path += host_dir;
    path += display;
    path += base;
    path += extension;
    return path;
}

// ---------------------------------------------------------------------------
// Built-in screens.

static char glyph_of(char stand_in)
{
    switch (stand_in) {
    case '[':
        return (char)222;
    case ']':
        return (char)221;
    case '^':
        return (char)223;
    case '_':
        return (char)220;
    case '|':
        return (char)186;
    case '=':
        return (char)205;
    case '<':
        return 17;
    case '>':
        return 16;
    case '{':
        return 30;
    case '}':
        return 31;
    case '*':
        return 15;
    default:
        return stand_in;
    }
}

// Appends the glyphs of pattern[from, to) to row.
static void append_glyphs(std::string &row, const std::string &pattern, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        row += glyph_of(pattern[i]);
}

std::string screen_row(const std::string &pattern)
{
    std::string row;
    row.reserve(pattern.size() * 2);
    size_t i = 0;
    while (i < pattern.size()) {
        size_t open = std::min(pattern.find('(', i), pattern.size());
        append_glyphs(row, pattern, i, open);
        if (open == pattern.size())
            break;
        size_t close = pattern.find(')', open);
        size_t star = pattern.rfind('*', close);
        int count = atoi(pattern.c_str() + star + 1);
        size_t group = row.size();
        append_glyphs(row, pattern, open + 1, star);
        size_t length = row.size() - group;
        if (count <= 0)
            row.resize(group);
        for (int k = 1; k < count; k++)
            row.append(row, group, length);
        i = close + 1;
    }
    return row;
}

std::string screen_text(const std::vector<std::string> &lines)
{
    std::string screen;
    for (const std::string &line : lines)
        screen += line + "\r\n";
    return screen;
}

// ---------------------------------------------------------------------------
// The card writer.

// What the run may do to the screen number's files.
struct CardTarget {
    // Failed: another run kept the screens' lock, or a signal came, and
    // nothing is written.
    Status lock;
    unsigned flavours; // the flavours that get the card
    bool may_write() const { return lock.ok(); }
    bool takes(const ScreenFlavour &flavour) const
    {
        return (flavours & flavour_bit(flavour)) != 0;
    }
};

// What each flavour of one card is made from: the template it takes (its
// own, or the card's), or "" for the built-in screen.
struct CardSources {
    std::string templates[SCREEN_FLAVOURS];
    bool any_own = false; // a flavour has a template of its own
};

static Status probed_template(const std::string &name);
static CardSources choose_card_sources(const CardDescription &card, bool builtin,
                                       unsigned flavours);
static Status take_screens_lock(DirectoryLock &lock, const std::string &first_screen);
static std::string card_notice(const CardDescription &card, const std::string &template_name);
// A template's text as the cards join it, read once for the run.
struct TemplateText {
    Status read;
    std::string text;
};
using TemplateTexts = std::map<std::string, TemplateText>;

static Status write_flavour(const CardDescription &card, const ScreenFlavour &flavour,
                            const std::string &path, const std::string &template_name,
                            TemplateTexts &texts, const std::string &greeting_selector,
                            CardPlace &place);
static void note_unwritten(std::vector<UnwrittenScreen> &unwritten, const std::string &path,
                           Status written, const ScreenFlavour &flavour);

std::vector<UnwrittenScreen> write_card(const CardDescription &card, const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector, unsigned flavours,
                                        CardPlace *places)
{
    bool builtin = probed_template(card.template_name).failed();
    CardSources sources = choose_card_sources(card, builtin, flavours);
    DirectoryLock lock;
    std::string first_screen = screen_path(host_dir, screen_number, screen_flavours[0].extension);
    CardTarget target = {take_screens_lock(lock, first_screen), flavours};
    // The rows of old, where no flavour has a template of its own: the
    // built-in screen's row once, the template's once or before each join.
    bool row_per_flavour = sources.any_own || (!builtin && card.notice_per_join);
    if (!row_per_flavour)
        print_line(card_notice(card, builtin ? "" : card.template_name));
    std::vector<UnwrittenScreen> unwritten;
    static TemplateTexts texts;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        const ScreenFlavour &flavour = screen_flavours[i];
        if (!target.takes(flavour))
            continue;
        if (row_per_flavour)
            print_line(card_notice(card, sources.templates[i]));
        std::string path = screen_path(host_dir, screen_number, flavour.extension);
        Status written = target.lock;
        CardPlace place;
        if (target.may_write())
            written = write_flavour(card, flavour, path, sources.templates[i], texts,
                                    greeting_selector, place);
        if (places != nullptr)
            places[i] = written.ok() ? place : CardPlace();
        note_unwritten(unwritten, path, written, flavour);
    }
    return unwritten;
}

// Whether a template opens, asked once for the run: the sysop puts his
// templates in place before a run, and a run of many cards would
// otherwise ask the working directory for each of them at every card.
static Status probed_template(const std::string &name)
{
    static std::map<std::string, Status> probed;
    auto at = probed.find(name);
    if (at == probed.end())
        at = probed.emplace(name, probe_file(name, MODE_READ_SHARED)).first;
    return at->second;
}

// Each flavour asked for takes its own template where one opens, else the
// card's template unless its probe failed, else the built-in screen.
static CardSources choose_card_sources(const CardDescription &card, bool builtin, unsigned flavours)
{
    CardSources sources;
    std::string shared = card.template_name;
    std::string stem = shared.substr(0, shared.find('.'));
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        const ScreenFlavour &flavour = screen_flavours[i];
        if ((flavours & flavour_bit(flavour)) == 0)
            continue;
        std::string own = stem + flavour.extension;
        if (own != shared && probed_template(own).ok()) {
            sources.templates[i] = own;
            sources.any_own = true;
        } else if (!builtin) {
            sources.templates[i] = shared;
        }
    }
    return sources;
}

// Other runs of the suite writing this directory wait until the card is
// whole in every flavour. A failure when the lock could not be had in time,
// a signal came or the lock file cannot be opened; a directory that is
// missing leaves the writes to fail by themselves.
static Status take_screens_lock(DirectoryLock &lock, const std::string &first_screen)
{
    Status locked = lock.take(first_screen);
    if (!lock_keeps_screens(locked))
        return success();
    return locked;
}

// "Using WISHLY.ANS For Happy Birthday Screen" for a template, the card's
// built-in row for "".
static std::string card_notice(const CardDescription &card, const std::string &template_name)
{
    if (template_name.empty())
        return card.builtin_notice;
    return "Using " + template_name + " For " + card.template_for;
}

static const std::string &builtin_card_text(const CardDescription &card, bool with_credit,
                                            const std::string &greeting_selector);

// The lines after a template: an empty line and the credit line where the
// card puts them, and the pause line.
static std::string template_footer(const CardDescription &card)
{
    std::vector<std::string> footer = {PAUSE_LINE};
    if (card.credit_after_template)
        footer = {"", card.credit_line, PAUSE_LINE};
    return screen_text(footer);
}

// One flavour's card in one write: the template joined by the DOS copy's
// rules with its footer (an empty line and the credit line where the card
// puts them, and the pause line), so that a screen holds the whole card or
// is as it was; or the built-in screen, the credit line where the card
// puts one, and the pause line.
static Status write_flavour(const CardDescription &card, const ScreenFlavour &flavour,
                            const std::string &path, const std::string &template_name,
                            TemplateTexts &texts, const std::string &greeting_selector,
                            CardPlace &place)
{
    if (template_name.empty()) {
        const std::string &text = builtin_card_text(
            card, card.credit_in_every_flavour || flavour.carries_credit, greeting_selector);
        place.text = text_sum(flavour_bit(flavour), text);
        return write_card_text(path, END_APPEND, text, &place.offset);
    }
    auto known = texts.find(template_name);
    if (known == texts.end()) {
        TemplateText &read = texts[template_name];
        read.read = read_template_text(template_name, read.text);
        read.text += template_footer(card);
        known = texts.find(template_name);
    }
    const TemplateText &joined = known->second;
    if (joined.read.failed())
        return joined.read;
    place.text = text_sum(flavour_bit(flavour), joined.text);
    return write_card_text(path, END_CARD_JOIN, joined.text, &place.offset);
}

// The built-in screen of a card with its footer (the credit line where
// asked, and the pause line), the same for every card of the run with this
// greeting: the screen built the first time a greeting is asked for, and
// each footer's text the first time it is.
static const std::string &builtin_card_text(const CardDescription &card, bool with_credit,
                                            const std::string &greeting_selector)
{
    struct Built {
        const CardDescription *card;
        std::string greeting_selector, screen;
        std::string text[2]; // without and with the credit line
    };
    static std::deque<Built> built;
    auto b = std::find_if(built.begin(), built.end(), [&](const Built &b) {
        return b.card == &card && b.greeting_selector == greeting_selector;
    });
    if (b == built.end()) {
        built.push_back({&card, greeting_selector, card.builtin_screen(greeting_selector), {}});
        b = std::prev(built.end());
    }
    std::string &text = b->text[with_credit];
    if (text.empty()) {
        std::vector<std::string> lines = {b->screen};
        if (with_credit)
            lines.push_back(card.credit_line);
        lines.push_back(PAUSE_LINE);
        text = screen_text(lines);
    }
    return text;
}

// A screen that did not get the card in whole joins the list with its
// failure, a stop signal's too.
static void note_unwritten(std::vector<UnwrittenScreen> &unwritten, const std::string &path,
                           Status written, const ScreenFlavour &flavour)
{
    if (written.failed())
        unwritten.push_back({path, written, flavour_bit(flavour)});
}

unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten)
{
    unsigned flavours = 0;
    for (const UnwrittenScreen &screen : unwritten)
        flavours |= screen.flavour;
    return flavours;
}

// ---------------------------------------------------------------------------
// Telling whether a card landed.

static std::vector<std::string> card_texts(const CardDescription &card,
                                           const std::string &greeting_selector,
                                           std::vector<CardTextSum> *sums);

CardTextSum text_sum(unsigned flavour, const std::string &text)
{
    return {flavour, (long long)text.size(), fnv1a(FNV_START, text.data(), text.size())};
}

std::vector<CardTextSum> card_text_sums(const CardDescription &card,
                                        const std::string &greeting_selector)
{
    std::vector<CardTextSum> sums;
    card_texts(card, greeting_selector, &sums);
    return sums;
}

std::vector<std::string> card_texts(const CardDescription &card,
                                    const std::string &greeting_selector)
{
    return card_texts(card, greeting_selector, nullptr);
}

// The texts, and their sums where asked.
static std::vector<std::string> card_texts(const CardDescription &card,
                                           const std::string &greeting_selector,
                                           std::vector<CardTextSum> *sums)
{
    std::vector<std::string> texts;
    auto add = [&](const ScreenFlavour &flavour, const std::string &text) {
        if (sums != nullptr)
            sums->push_back(text_sum(flavour_bit(flavour), text));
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
        add(flavour, builtin_card_text(card, card.credit_in_every_flavour || flavour.carries_credit,
                                       greeting_selector));
    }
    return texts;
}

std::string text_sum_line(const CardTextSum &sum)
{
    char hex[20];
    snprintf(hex, sizeof hex, "%016llX", (unsigned long long)sum.sum);
    return "TEXT " + flavours_text(sum.flavour) + " " + std::to_string(sum.length) + " " + hex;
}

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

std::string sizes_text(unsigned flavours, const long long *sizes)
{
    std::string text;
    for (int i = 0; i < SCREEN_FLAVOURS; i++)
        if ((flavours & (1u << i)) != 0)
            text += (text.empty() ? "" : ",") + (sizes[i] < 0 ? "-" : std::to_string(sizes[i]));
    return text;
}

bool read_sizes_text(const std::string &text, unsigned flavours, long long *sizes)
{
    size_t at = 0;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        if ((flavours & (1u << i)) == 0)
            continue;
        size_t comma = std::min(text.find(',', at), text.size());
        std::string size = text.substr(at, comma - at);
        long long bytes = -1;
        if (size != "-" && !whole_decimal(size, LLONG_MAX, bytes))
            return false;
        sizes[i] = bytes;
        at = comma + 1;
    }
    return at == text.size() + 1;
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

long long screen_size(const std::string &host_dir, const std::string &screen_number,
                      unsigned flavour)
{
    HostFile file;
    PlatStat st;
    std::string name = flavour_screen(host_dir, screen_number, flavour);
    if (name.empty() || disk_file(name, file, st).failed() || !st.exists)
        return -1;
    return st.size;
}

CardLanded card_landed(const std::string &host_dir, const std::string &screen_number,
                       unsigned flavour, const std::vector<CardTextSum> &sums,
                       long long size_before, CardPlace *place)
{
    HostFile file;
    PlatStat st;
    PlatHandle h = NO_HANDLE;
    std::string name = flavour_screen(host_dir, screen_number, flavour);
    if (name.empty() || disk_file(name, file, st).failed() || !st.exists)
        return size_before < 0 ? CARD_NOT_BEGUN : CARD_UNTOLD;
    if (st.size == size_before)
        return CARD_NOT_BEGUN;
    // A power cut during the write: nothing of it but NUL bytes past the
    // old end (a new screen: nothing but NUL bytes), taken back.
    if (st.size > size_before && !dry_run().active() &&
        cut_torn_end(file, std::max(size_before, 0LL)).ok())
        return CARD_NOT_BEGUN;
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
                    *place = CardPlace{end - sum.length, sum};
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
    if (sum.length > end)
        return false;
    static char block[READ_BLOCK];
    uint64_t hash = FNV_START;
    for (long long at = end - sum.length; at < end;) {
        size_t want = (size_t)std::min<long long>(end - at, (long long)sizeof block), got = 0;
        if (plat_read_at(h, at, block, want, got).failed() || got == 0)
            return false;
        hash = fnv1a(hash, block, got);
        at += (long long)got;
    }
    return hash == sum.sum;
}
