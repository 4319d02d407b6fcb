// Display screens: paths, flavours, joins, built-in screens, and the card
// writer of wishly and halloma.

#include "screens.h"

#include "command.h"
#include "console.h"
#include "directory_lock.h"
#include "end_writes.h"
#include "files.h"

#include <cstdlib>
#include <cstring>

const ScreenFlavour screen_flavours[SCREEN_FLAVOURS] = {
    {".BBS", true, true},
    {".ANS", false, false},
    {".RIP", false, false},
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
    return host_dir + "\\DISPLAY\\" + base + extension;
}

Status join_template(const std::string &host_dir, const std::string &screen_number,
                     const std::string &extension, const std::string &template_name, Status *joined)
{
    std::string p = screen_path(host_dir, screen_number, extension);
    return run_command("COPY " + p + " + " + template_name + " " + p + " > NUL", joined);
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

static std::string glyphs_of(const std::string &pattern)
{
    std::string row;
    for (char c : pattern)
        row += glyph_of(c);
    return row;
}

std::string screen_row(const std::string &pattern)
{
    std::string row;
    size_t i = 0;
    while (i < pattern.size()) {
        size_t open = pattern.find('(', i);
        if (open == std::string::npos)
            open = pattern.size();
        row += glyphs_of(pattern.substr(i, open - i));
        if (open == pattern.size())
            break;
        size_t close = pattern.find(')', open);
        size_t star = pattern.rfind('*', close);
        std::string group = pattern.substr(open + 1, star - open - 1);
        int count = atoi(pattern.substr(star + 1, close - star - 1).c_str());
        for (int k = 0; k < count; k++)
            row += glyphs_of(group);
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

// Where a card goes: the screen number's files and what the run may do
// to them.
struct CardTarget {
    const std::string &host_dir;
    const std::string &screen_number;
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

static Status take_screens_lock(DirectoryLock &lock, ErrorFlag &error_flag,
                                const std::string &first_screen);
static std::vector<UnwrittenScreen> write_builtin_card(const CardDescription &card,
                                                       ErrorFlag &error_flag,
                                                       const CardTarget &target,
                                                       const std::string &greeting_selector);
static std::vector<UnwrittenScreen>
write_template_card(const CardDescription &card, ErrorFlag &error_flag, const CardTarget &target);
static void note_unwritten(std::vector<UnwrittenScreen> &unwritten, const std::string &path,
                           Status written);

std::vector<UnwrittenScreen> write_card(const CardDescription &card, ErrorFlag &error_flag,
                                        const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector, unsigned flavours)
{
    error_flag.record(probe_file(card.template_name, MODE_READ_SHARED));
    bool builtin = error_flag.is_set();
    if (builtin)
        error_flag.clear();
    DirectoryLock lock;
    std::string first_screen = screen_path(host_dir, screen_number, screen_flavours[0].extension);
    CardTarget target = {host_dir, screen_number, take_screens_lock(lock, error_flag, first_screen),
                         flavours};
    if (builtin)
        return write_builtin_card(card, error_flag, target, greeting_selector);
    return write_template_card(card, error_flag, target);
}

// Other runs of the suite writing this directory wait until the card is
// whole in every flavour. A failure when the lock could not be had in time
// or a signal came (the flag records it); a lock that fails for any other
// reason (no such directory) leaves the writes to fail by themselves.
static Status take_screens_lock(DirectoryLock &lock, ErrorFlag &error_flag,
                                const std::string &first_screen)
{
    Status locked = lock.take(first_screen);
    if (locked.error != ERR_LOCKED && locked.error != ERR_STOPPED)
        return success();
    error_flag.record(locked);
    return locked;
}

// The built-in screen, the credit line where the card puts one and the
// pause line, into each flavour, in one write each.
static std::vector<UnwrittenScreen> write_builtin_card(const CardDescription &card,
                                                       ErrorFlag &error_flag,
                                                       const CardTarget &target,
                                                       const std::string &greeting_selector)
{
    std::vector<UnwrittenScreen> unwritten;
    print_line(card.builtin_notice);
    for (const ScreenFlavour &flavour : screen_flavours) {
        if (!target.takes(flavour))
            continue;
        std::vector<std::string> lines = {card.builtin_screen(greeting_selector)};
        if (card.credit_in_every_flavour || flavour.carries_credit)
            lines.push_back(card.credit_line);
        lines.push_back(PAUSE_LINE);
        std::string path = screen_path(target.host_dir, target.screen_number, flavour.extension);
        Status written = target.lock;
        if (target.may_write()) {
            written = write_card_text(path, false, screen_text(lines));
            error_flag.record(written);
        }
        note_unwritten(unwritten, path, written);
    }
    return unwritten;
}

// The template joined to each flavour by the DOS copy's rules, with its
// footer (an empty line and the credit line where the card puts them, and
// the pause line) in the same write: a screen holds the whole card or is
// as it was.
static std::vector<UnwrittenScreen>
write_template_card(const CardDescription &card, ErrorFlag &error_flag, const CardTarget &target)
{
    std::vector<UnwrittenScreen> unwritten;
    if (!card.notice_per_join)
        print_line(card.template_notice);
    std::string text;
    Status read = target.may_write() ? read_template_text(card.template_name, text) : success();
    std::vector<std::string> footer = {PAUSE_LINE};
    if (card.credit_after_template)
        footer = {"", card.credit_line, PAUSE_LINE};
    text += screen_text(footer);
    for (const ScreenFlavour &flavour : screen_flavours) {
        if (!target.takes(flavour))
            continue;
        if (card.notice_per_join)
            print_line(card.template_notice);
        std::string path = screen_path(target.host_dir, target.screen_number, flavour.extension);
        Status written = !target.may_write() ? target.lock
                         : read.failed()     ? read
                                             : write_card_text(path, true, text);
        if (target.may_write())
            error_flag.record(written);
        note_unwritten(unwritten, path, written);
    }
    return unwritten;
}

// A screen that did not get the card in whole joins the list with its
// failure, a stop signal's too.
static void note_unwritten(std::vector<UnwrittenScreen> &unwritten, const std::string &path,
                           Status written)
{
    if (written.failed())
        unwritten.push_back({path, written});
}

unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten)
{
    unsigned flavours = 0;
    for (const UnwrittenScreen &screen : unwritten)
        for (const ScreenFlavour &flavour : screen_flavours) {
            size_t length = strlen(flavour.extension);
            if (screen.name.size() >= length &&
                screen.name.compare(screen.name.size() - length, length, flavour.extension) == 0)
                flavours |= flavour_bit(flavour);
        }
    return flavours;
}
