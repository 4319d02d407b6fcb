// Playing a screen onto a canvas.

#include "play.h"

#include "cp437.h"
#include "platform.h"
#include "text.h"

#include <cstdio>

const char kPausePrompt[] = "-- more (Enter) --";

Stop play(ScreenParser &parser, Canvas &c, const Samples &samples)
{
    Event event;
    while (parser.next(event)) {
        if (event.kind == EventKind::clear)
            return Stop::clear;
        if (event.kind == EventKind::pause)
            return Stop::pause;
        if (event.kind == EventKind::macro)
            put_text(c, macro_text(event.text, samples));
        else
            apply_event(c, event);
    }
    return Stop::end;
}

Canvas lay_out_screen(const std::string &bytes, size_t end, const Samples &samples, Wrap wrap)
{
    ScreenParser parser(bytes, end);
    Canvas c;
    c.wrap = wrap;
    for (Stop stop; (stop = play(parser, c, samples)) != Stop::end;) {
        if (stop == Stop::clear)
            clear_canvas(c);
        else
            put_text(c, kPausePrompt);
    }
    return c;
}

std::string macro_text(const std::string &name, const Samples &samples)
{
    size_t space = samples.name.find(' ');
    char now[16];
    std::string value;
    if (name == "NAME") {
        value = samples.name;
    } else if (name == "FIRST") {
        value = samples.name.substr(0, space);
    } else if (name == "LAST") {
        value = space == std::string::npos ? "" : samples.name.substr(space + 1);
    } else if (name == "ALIAS") {
        value = samples.alias;
    } else if (name == "BOARDNAME") {
        value = samples.board;
    } else if (name == "BIRTHDATE") {
        value = samples.birthdate;
    } else if (name == "SYSOP") {
        value = samples.sysop;
    } else if (name == "CITY") {
        value = samples.city;
    } else if (name == "DATE") {
        int year, month, day;
        plat_today(year, month, day);
        snprintf(now, sizeof now, "%02d/%02d/%02d", month, day, year % 100);
        value = samples.date.empty() ? now : samples.date;
    } else if (name == "TIME") {
        int minutes = (int)(plat_seconds_since_midnight() / 60);
        snprintf(now, sizeof now, "%02d:%02d", minutes / 60 % 24, minutes % 60);
        value = samples.time.empty() ? now : samples.time;
    }
    return cp437_of_utf8(value);
}

std::string cp437_of_utf8(const std::string &text)
{
    std::string out;
    const unsigned char *p = (const unsigned char *)text.data();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t length = utf8_sequence(p + i, text.size() - i, cp);
        if (length == 0) {
            out += text[i];
            i++;
            continue;
        }
        char byte = '?';
        for (int candidate = 1; candidate < 256; candidate++)
            if (cp437_glyph[candidate] == cp)
                byte = (char)candidate;
        if (cp < 0x80)
            byte = (char)cp;
        out += byte;
        i += length;
    }
    return out;
}
