// The card writer of wishly and halloma.

#include "card_writer.h"

#include "console.h"
#include "directory_lock.h"
#include "end_writes.h"
#include "files.h"
#include "platform.h"
#include "screen_rows.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

static const char *const PAUSE_LINE = "@X0F@PAUSE@@X07";
// How long the screens' lock is kept after a card for the next one.
static const long long SCREENS_LOCK_KEPT_NS = 20 * 1000000LL;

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

static Status probed_template(CardCache &cache, const std::string &name);
static const CardCache::Sources &card_sources(CardCache &cache, const CardDescription &card,
                                              unsigned flavours);
static void choose_card_sources(CardCache &cache, CardCache::Sources &sources);
static void read_card_templates(CardCache &cache, const CardDescription &card,
                                const CardCache::Sources &sources, unsigned flavours);
static const CardCache::TemplateText &template_text(CardCache &cache, const CardDescription &card,
                                                    const std::string &template_name);
static Status take_screens_lock(CardCache &cache, const std::string &host_dir,
                                const std::string &first_screen);
static std::string card_notice(const CardDescription &card, const std::string &template_name);
static Status write_flavour(CardCache &cache, const CardDescription &card,
                            const ScreenFlavour &flavour, const std::string &path,
                            const std::string &template_name, const std::string &greeting_selector,
                            CardPlace *place);
static Status write_placed_text(const std::string &path, EndKind kind, const std::string &text,
                                CardPlace *place);
static void note_unwritten(std::vector<UnwrittenScreen> &unwritten, const std::string &path,
                           Status written, const ScreenFlavour &flavour);

// The sources chosen and their templates read, the screens' lock taken (or
// kept from the card before), then each flavour asked for written in turn
// under its row.
std::vector<UnwrittenScreen> write_card(CardCache &cache, const CardDescription &card,
                                        const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector, unsigned flavours,
                                        CardPlace *places)
{
    const CardCache::Sources &sources = card_sources(cache, card, flavours);
    bool builtin = sources.builtin;
    read_card_templates(cache, card, sources, flavours);
    // One text for the screens' paths, its extension put on for each.
    std::string path = screen_path(host_dir, screen_number, screen_flavours[0].extension);
    size_t stem = path.size() - strlen(screen_flavours[0].extension);
    CardTarget target = {take_screens_lock(cache, host_dir, path), flavours};
    // The rows of old, where no flavour has a template of its own: the
    // built-in screen's row once, the template's once or before each join.
    bool row_per_flavour = sources.any_own || (!builtin && card.notice_per_join);
    if (!row_per_flavour)
        print_line(sources.notice);
    std::vector<UnwrittenScreen> unwritten;
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        const ScreenFlavour &flavour = screen_flavours[i];
        if (!target.takes(flavour))
            continue;
        if (row_per_flavour)
            print_line(sources.notices[i]);
        path.resize(stem);
        path += flavour.extension;
        Status written = target.lock;
        CardPlace place;
        if (target.may_write())
            written = write_flavour(cache, card, flavour, path, sources.templates[i],
                                    greeting_selector, places != nullptr ? &place : nullptr);
        if (places != nullptr)
            places[i] = written.ok() ? place : CardPlace();
        note_unwritten(unwritten, path, written, flavour);
    }
    cache.last_card_ns = plat_monotonic_ns();
    return unwritten;
}

// A flavour joins where the sources give it a template.
unsigned joined_flavours(CardCache &cache, const CardDescription &card, unsigned flavours)
{
    const CardCache::Sources &sources = card_sources(cache, card, flavours);
    unsigned joined = 0;
    for (int i = 0; i < SCREEN_FLAVOURS; i++)
        if ((flavours & flavour_bit(screen_flavours[i])) != 0 && !sources.templates[i].empty())
            joined |= flavour_bit(screen_flavours[i]);
    return joined;
}

// Whether a template opens, asked once for the run: the sysop puts his
// templates in place before a run, and a run of many cards would
// otherwise ask the working directory for each of them at every card.
static Status probed_template(CardCache &cache, const std::string &name)
{
    std::map<std::string, Status> &probed = cache.probed;
    auto at = probed.find(name);
    if (at == probed.end())
        at = probed.emplace(name, probe_file(name, MODE_READ_SHARED)).first;
    return at->second;
}

// The sources of a card in the flavours asked for, chosen the first time
// they are asked for: the probes they are chosen by are the run's.
static const CardCache::Sources &card_sources(CardCache &cache, const CardDescription &card,
                                              unsigned flavours)
{
    for (const CardCache::Sources &known : cache.sources)
        if (known.card == &card && known.flavours == flavours)
            return known;
    cache.sources.push_back({&card, flavours, false, {}, false, {}, {}});
    CardCache::Sources &sources = cache.sources.back();
    sources.builtin = probed_template(cache, card.template_name).failed();
    choose_card_sources(cache, sources);
    sources.notice = card_notice(card, sources.builtin ? "" : card.template_name);
    for (int i = 0; i < SCREEN_FLAVOURS; i++)
        sources.notices[i] = card_notice(card, sources.templates[i]);
    return sources;
}

// Each flavour asked for takes its own template where one opens, else the
// card's template unless its probe failed, else the built-in screen.
static void choose_card_sources(CardCache &cache, CardCache::Sources &sources)
{
    std::string shared = sources.card->template_name;
    std::string stem = shared.substr(0, shared.find('.'));
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        const ScreenFlavour &flavour = screen_flavours[i];
        if ((sources.flavours & flavour_bit(flavour)) == 0)
            continue;
        std::string own = stem + flavour.extension;
        if (own != shared && probed_template(cache, own).ok()) {
            sources.templates[i] = own;
            sources.any_own = true;
        } else if (!sources.builtin) {
            sources.templates[i] = shared;
        }
    }
}

// The templates of the flavours asked for, read before the screens' lock
// is taken: a read may wait on its disk, and a lock kept from the card
// before is let go first.
static void read_card_templates(CardCache &cache, const CardDescription &card,
                                const CardCache::Sources &sources, unsigned flavours)
{
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        const std::string &name = sources.templates[i];
        if ((flavours & flavour_bit(screen_flavours[i])) == 0 || name.empty() ||
            cache.texts.count(name) != 0)
            continue;
        let_go_screens_lock(cache);
        template_text(cache, card, name);
    }
}

// A template's text joined with the card's footer, read the first time it
// is asked for.
static const CardCache::TemplateText &template_text(CardCache &cache, const CardDescription &card,
                                                    const std::string &template_name)
{
    std::map<std::string, CardCache::TemplateText> &texts = cache.texts;
    auto known = texts.find(template_name);
    if (known != texts.end())
        return known->second;
    CardCache::TemplateText &read = texts[template_name];
    read.read = read_template_text(template_name, read.text);
    read.text += template_footer(card);
    return read;
}

// Other runs of the suite writing this directory wait until the card is
// whole in every flavour, and while the next card follows closely: the
// lock kept from the card before serves it. A failure when the lock could
// not be had in time, a signal came or the lock file cannot be opened; a
// directory that is missing leaves the writes to fail by themselves.
static Status take_screens_lock(CardCache &cache, const std::string &host_dir,
                                const std::string &first_screen)
{
    let_go_idle_screens_lock(cache);
    if (cache.screens_locked && cache.locked_dir == host_dir)
        return success();
    let_go_screens_lock(cache);
    Status locked = cache.screens_lock.take(first_screen);
    cache.screens_locked = locked.ok();
    if (cache.screens_locked)
        cache.locked_dir = host_dir;
    if (!lock_keeps_screens(locked))
        return success();
    return locked;
}

void let_go_screens_lock(CardCache &cache)
{
    if (!cache.screens_locked)
        return;
    cache.screens_lock.release();
    cache.screens_locked = false;
}

void let_go_idle_screens_lock(CardCache &cache)
{
    if (cache.screens_locked && plat_monotonic_ns() - cache.last_card_ns >= SCREENS_LOCK_KEPT_NS)
        let_go_screens_lock(cache);
}

// "Using WISHLY.ANS For Happy Birthday Screen" for a template, the card's
// built-in row for "".
static std::string card_notice(const CardDescription &card, const std::string &template_name)
{
    if (template_name.empty())
        return card.builtin_notice;
    return "Using " + template_name + " For " + card.template_for;
}

// The footer is the same for every flavour of the card.
std::string template_footer(const CardDescription &card)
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
// puts one, and the pause line. Where the card landed is told where asked
// (place).
static Status write_flavour(CardCache &cache, const CardDescription &card,
                            const ScreenFlavour &flavour, const std::string &path,
                            const std::string &template_name, const std::string &greeting_selector,
                            CardPlace *place)
{
    if (template_name.empty())
        return write_placed_text(path, END_APPEND,
                                 builtin_card_text(cache, card, flavour, greeting_selector), place);
    const CardCache::TemplateText &joined = template_text(cache, card, template_name);
    if (joined.read.failed())
        return joined.read;
    return write_placed_text(path, END_CARD_JOIN, joined.text, place);
}

// A card's text written, and where asked, the place it landed: its
// offset, its length and its hash.
static Status write_placed_text(const std::string &path, EndKind kind, const std::string &text,
                                CardPlace *place)
{
    if (place == nullptr)
        return write_card_text(path, kind, text);
    *place = CardPlace{-1, (long long)text.size(), fnv1a(FNV_START, text.data(), text.size())};
    return write_card_text(path, kind, text, &place->offset);
}

// The same for every card of the run with this greeting: the screen built
// the first time a greeting is asked for, and each footer's text (without
// and with the credit line) the first time it is.
const std::string &builtin_card_text(CardCache &cache, const CardDescription &card,
                                     const ScreenFlavour &flavour,
                                     const std::string &greeting_selector)
{
    bool with_credit = card.credit_in_every_flavour || flavour.carries_credit;
    std::deque<CardCache::BuiltScreen> &built = cache.built;
    auto b = std::find_if(built.begin(), built.end(), [&](const CardCache::BuiltScreen &b) {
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

// The bits of the screens named.
unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten)
{
    unsigned flavours = 0;
    for (const UnwrittenScreen &screen : unwritten)
        flavours |= screen.flavour;
    return flavours;
}
