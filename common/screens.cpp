// Display screens: paths, flavours, joins, built-in screens, and the card
// writer of wishly and halloma.

#include "screens.h"

#include "command.h"
#include "console.h"
#include "files.h"

#include <cstdlib>

const ScreenFlavour screen_flavours[SCREEN_FLAVOURS] = {
    {".BBS", true, true},
    {".ANS", false, false},
    {".RIP", false, false},
};

static const char *const PAUSE_LINE = "@X0F@PAUSE@@X07";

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

// Opens a screen file for appending, writes the lines, closes it; the
// first failure comes back.
static Status append_lines(ErrorFlag &error_flag, const std::string &path,
                           const std::vector<std::string> &lines)
{
    int n = free_file_number();
    Status opened = n == 0 ? failure(ERR_TOO_MANY_FILES) : open_file(path, MODE_APPEND_SHARED, n);
    error_flag.record(opened);
    if (opened.failed())
        return opened;
    Status first = success();
    for (const std::string &line : lines) {
        Status written = write_line(n, line);
        error_flag.record(written);
        if (first.ok())
            first = written;
    }
    Status closed = close_file(n);
    error_flag.record(closed);
    return first.failed() ? first : closed;
}

std::vector<UnwrittenScreen> write_card(const CardDescription &card, ErrorFlag &error_flag,
                                        const std::string &host_dir,
                                        const std::string &screen_number,
                                        const std::string &greeting_selector)
{
    // The screens that did not get the card in whole, unless a stop
    // signal was the cause.
    std::vector<UnwrittenScreen> unwritten;
    auto note = [&](const std::string &path, Status written) {
        if (written.failed() && written.error != ERR_STOPPED)
            unwritten.push_back({path, written});
    };

    error_flag.record(probe_file(card.template_name, MODE_READ_SHARED));
    bool builtin = error_flag.is_set();
    if (builtin)
        error_flag.clear();

    // Other runs of the suite writing this directory wait until the card
    // is whole in every flavour.
    DirectoryLock lock;
    Status locked = lock.take(screen_path(host_dir, screen_number, screen_flavours[0].extension));
    bool go_on = locked.error != ERR_LOCKED && locked.error != ERR_STOPPED;
    if (!go_on)
        error_flag.record(locked);

    if (builtin)
        print_line(card.builtin_notice);
    else if (!card.notice_per_join)
        print_line(card.template_notice);
    for (const ScreenFlavour &flavour : screen_flavours) {
        std::string path = screen_path(host_dir, screen_number, flavour.extension);
        bool credit = card.credit_in_every_flavour || flavour.carries_credit;
        if (builtin) {
            std::vector<std::string> lines = {card.builtin_screen(greeting_selector)};
            if (credit)
                lines.push_back(card.credit_line);
            lines.push_back(PAUSE_LINE);
            note(path, go_on ? append_lines(error_flag, path, lines) : locked);
            continue;
        }
        if (card.notice_per_join)
            print_line(card.template_notice);
        if (!go_on) {
            note(path, locked);
            continue;
        }
        Status joined, appended;
        error_flag.record(
            join_template(host_dir, screen_number, flavour.extension, card.template_name, &joined));
        if (card.credit_after_template)
            appended = append_lines(error_flag, path, {"", card.credit_line, PAUSE_LINE});
        else
            appended = append_lines(error_flag, path, {PAUSE_LINE});
        note(path, joined.failed() ? joined : appended);
    }
    return unwritten;
}
