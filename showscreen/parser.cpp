// The screen parser: bytes in, events out, one at a time.

#include "parser.h"

#include <algorithm>
#include <cctype>

static const char END_MARK = 26;
static const char ESC = 27;

static const char *const MACRO_NAMES[] = {"FIRST",     "LAST",  "NAME", "ALIAS", "BOARDNAME",
                                          "BIRTHDATE", "SYSOP", "CITY", "DATE",  "TIME"};

bool is_known_macro(const std::string &name)
{
    for (const char *known : MACRO_NAMES)
        if (name == known)
            return true;
    return false;
}

// One event for the bytes at the cursor: an end-of-file mark ends the
// screen, "@" and ESC may open a code, every other byte stands alone.
bool ScreenParser::next(Event &event)
{
    event.params.clear();
    event.text.clear();
    event.flaw = Flaw::none;
    event.final = 0;
    event.offset = at_;
    event.length = 1;
    if (ended_ || at_ >= end_ || bytes_[at_] == END_MARK) {
        ended_ = true;
        event.kind = EventKind::end;
        event.length = 0;
        return false;
    }
    unsigned char b = (unsigned char)bytes_[at_];
    event.byte = b;
    size_t last = at_;
    if (b == '@')
        last = read_at_sign(event);
    else if (b == ESC)
        last = read_escape(event);
    else if (b == '\r')
        event.kind = EventKind::carriage_return;
    else if (b == '\n')
        event.kind = EventKind::line_feed;
    else if (b == '\b')
        event.kind = EventKind::backspace;
    else if (b == '\t')
        event.kind = EventKind::tab;
    else if (b == 7)
        event.kind = EventKind::bell;
    else
        event.kind = EventKind::glyph;
    event.length = last - at_ + 1;
    at_ = last + 1;
    return true;
}

// The value of a hexadecimal digit as the host writes them (capitals), -1
// for any other byte.
static int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The "@" at the cursor: an @X colour code, @CLS@, @PAUSE@ or a macro;
// anything else is the glyph "@", flawed when it looks like a code: an @X
// followed by a letter or a digit that is not two hexadecimal capitals,
// or a word in capitals between two "@" that the host does not fill in.
// Returns the index of the last byte used.
size_t ScreenParser::read_at_sign(Event &event)
{
    const std::string &s = bytes_;
    size_t i = at_;
    event.kind = EventKind::glyph;
    if (i + 1 < end_ && s[i + 1] == 'X') {
        if (i + 3 < end_ && hex_digit(s[i + 2]) >= 0 && hex_digit(s[i + 3]) >= 0) {
            event.kind = EventKind::colour_code;
            event.byte = (unsigned char)(hex_digit(s[i + 2]) << 4 | hex_digit(s[i + 3]));
            return i + 3;
        }
        // Art draws "@X" among other glyphs; only a letter or a digit
        // after it (or nothing) looks like a code that went wrong.
        unsigned char after = i + 2 < end_ ? (unsigned char)s[i + 2] : '0';
        if (after < 0x80 && isalnum(after)) {
            event.flaw = Flaw::bad_colour_code;
            event.text = s.substr(i, std::min<size_t>(4, end_ - i));
        }
        return i;
    }
    size_t close = i + 1;
    while (close < end_ && close < i + 16 && s[close] >= 'A' && s[close] <= 'Z')
        close++;
    if (close > i + 1 && close < end_ && s[close] == '@') {
        std::string name = s.substr(i + 1, close - i - 1);
        if (name == "CLS") {
            event.kind = EventKind::clear;
            return close;
        }
        if (name == "PAUSE") {
            event.kind = EventKind::pause;
            return close;
        }
        if (is_known_macro(name)) {
            event.kind = EventKind::macro;
            event.text = name;
            return close;
        }
        event.flaw = Flaw::unknown_macro;
        event.text = "@" + name + "@";
    }
    return i;
}

// The escape sequence that starts with the ESC at the cursor: a control
// sequence (ESC [). Any other byte after an ESC begins no sequence, and the
// ESC and that byte are passed over together, whatever the byte is (a CR,
// a glyph, another ESC, the 7 and 8 of a VT100's save and restore), as
// DOS's ANSI console driver drops them; an ESC at the end, or before the
// end mark, is passed over alone. A control sequence broken off by a byte
// that cannot stand in it ends before that byte, which then counts on its
// own. Returns the index of its last byte.
size_t ScreenParser::read_escape(Event &event)
{
    const std::string &s = bytes_;
    size_t j = at_ + 1;
    event.kind = EventKind::ignored;
    if (j >= end_ || s[j] == END_MARK)
        return at_;
    if (s[j] == '[')
        return read_csi(event, j + 1);
    return j;
}

// A control sequence from its parameter bytes at j on: numbers (up to
// 9999, at most 32 of them) separated by ";" or ":", then its final byte.
// One with a private marker or intermediate bytes is ignored.
size_t ScreenParser::read_csi(Event &event, size_t j)
{
    const std::string &s = bytes_;
    std::vector<int> &params = event.params;
    params.assign(1, -1);
    bool private_marker = false, intermediate = false;
    for (; j < end_ && s[j] >= 0x30 && s[j] <= 0x3F; j++) {
        char ch = s[j];
        if (ch >= '0' && ch <= '9') {
            int &p = params.back();
            p = std::min((p < 0 ? 0 : p) * 10 + (ch - '0'), 9999);
        } else if (ch == ';' || ch == ':') {
            if (params.size() < 32)
                params.push_back(-1);
        } else {
            private_marker = true;
        }
    }
    for (; j < end_ && s[j] >= 0x20 && s[j] <= 0x2F; j++)
        intermediate = true;
    if (j >= end_ || s[j] < 0x40 || s[j] > 0x7E) {
        params.clear();
        return j - 1;
    }
    if (!private_marker && !intermediate) {
        // ESC [ 2 J erases the whole screen, as @CLS@ does.
        event.kind = s[j] == 'J' && params[0] == 2 ? EventKind::clear : EventKind::csi;
        event.final = s[j];
    } else {
        params.clear();
    }
    return j;
}
