// The screen parser on its own: which events a screen's bytes make, where
// each begins and how many bytes it takes.

#include "parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Every event of bytes [0, end), the end event included.
std::vector<Event> events_of(const std::string &bytes, size_t end = std::string::npos)
{
    ScreenParser parser(bytes, std::min(end, bytes.size()));
    std::vector<Event> events;
    Event e;
    while (parser.next(e))
        events.push_back(e);
    events.push_back(e);
    return events;
}

// An event in short: its kind, what it carries, its bytes.
std::string describe(const Event &e)
{
    static const char *const names[] = {"glyph", "CR",      "LF",    "BS",    "TAB",
                                        "BEL",   "colour",  "macro", "clear", "pause",
                                        "csi",   "ignored", "end"};
    std::string text = names[(int)e.kind];
    if (e.kind == EventKind::glyph || e.kind == EventKind::colour_code)
        text += " " + std::to_string(e.byte);
    if (e.final != 0) {
        text += " ";
        text += e.final;
        for (int p : e.params)
            text += " " + std::to_string(p);
    }
    if (!e.text.empty())
        text += " '" + e.text + "'";
    if (e.flaw == Flaw::bad_colour_code)
        text += " bad-colour";
    if (e.flaw == Flaw::unknown_macro)
        text += " unknown-macro";
    return text + " @" + std::to_string(e.offset) + "+" + std::to_string(e.length);
}

std::vector<std::string> described(const std::string &bytes, size_t end = std::string::npos)
{
    std::vector<std::string> out;
    for (const Event &e : events_of(bytes, end))
        out.push_back(describe(e));
    return out;
}

TEST(showscreen_parser, codes_macros_and_sequences_become_one_event_each)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"an @X code names the attribute",
         "@X1Ea",
         {"colour 30 @0+4", "glyph 97 @4+1", "end @5+0"}},
        {"@X with a small letter is text, flawed",
         "@X1e",
         {"glyph 64 '@X1e' bad-colour @0+1", "glyph 88 @1+1", "glyph 49 @2+1", "glyph 101 @3+1",
          "end @4+0"}},
        {"@X among art's glyphs is text, not flawed",
         "@X\xa5\xa5",
         {"glyph 64 @0+1", "glyph 88 @1+1", "glyph 165 @2+1", "glyph 165 @3+1", "end @4+0"}},
        {"@X cut off by the end",
         "@X1",
         {"glyph 64 '@X1' bad-colour @0+1", "glyph 88 @1+1", "glyph 49 @2+1", "end @3+0"}},
        {"clear, pause and a macro",
         "@CLS@@PAUSE@@FIRST@",
         {"clear @0+5", "pause @5+7", "macro 'FIRST' @12+7", "end @19+0"}},
        {"a word the host does not know is text, flawed",
         "@USER@!",
         {"glyph 64 '@USER@' unknown-macro @0+1", "glyph 85 @1+1", "glyph 83 @2+1", "glyph 69 @3+1",
          "glyph 82 @4+1", "glyph 64 @5+1", "glyph 33 @6+1", "end @7+0"}},
        {"a lone @ and small letters are plain text",
         "a@b@",
         {"glyph 97 @0+1", "glyph 64 @1+1", "glyph 98 @2+1", "glyph 64 @3+1", "end @4+0"}},
        {"control bytes",
         "\r\n\b\t\x07\x01",
         {"CR @0+1", "LF @1+1", "BS @2+1", "TAB @3+1", "BEL @4+1", "glyph 1 @5+1", "end @6+0"}},
        {"CSI parameters, one left out", "\x1b[1;;33m", {"csi m 1 -1 33 @0+8", "end @8+0"}},
        {"ESC [ 2 J is a clear", "\x1b[2J\x1b[J", {"clear J 2 @0+4", "csi J -1 @4+3", "end @7+0"}},
        {"a private sequence is ignored",
         "\x1b[?25lx",
         {"ignored @0+6", "glyph 120 @6+1", "end @7+0"}},
        {"a sequence broken off ends before the byte that broke it",
         "\x1b[12\x01",
         {"ignored @0+4", "glyph 1 @4+1", "end @5+0"}},
        // DOS's ANSI console driver knows ESC [ and nothing else after an
        // ESC: any other byte after it is dropped with it, whatever it is.
        // DOSBox shows "ESC ( B" as "B", "ESC ] 0;t BEL" as "0;t", "ESC
        // ESC [1m" as "[1m", "L ESC CR X" as "LX", "A ESC LF B" as "AB" on
        // one row, and "ESC 7 xy ESC 8 Z" as "xyZ": no VT100 save and
        // restore.
        {"an ESC and the byte after it, when they begin no sequence",
         "\x1b]0;t\x07\x1b(B\x1b\x1b[1m",
         {"ignored @0+2", "glyph 48 @2+1", "glyph 59 @3+1", "glyph 116 @4+1", "BEL @5+1",
          "ignored @6+2", "glyph 66 @8+1", "ignored @9+2", "glyph 91 @11+1", "glyph 49 @12+1",
          "glyph 109 @13+1", "end @14+0"}},
        {"a lone ESC takes a CR, an LF or a glyph with it",
         "L\x1b\rX\x1b\nY\x1b\xdbZ",
         {"glyph 76 @0+1", "ignored @1+2", "glyph 88 @3+1", "ignored @4+2", "glyph 89 @6+1",
          "ignored @7+2", "glyph 90 @9+1", "end @10+0"}},
        {"ESC 7 and ESC 8 are no sequences either",
         "\x1b"
         "7\x1b"
         "8",
         {"ignored @0+2", "ignored @2+2", "end @4+0"}},
        {"the end mark ends the screen",
         "a\x1a"
         "b",
         {"glyph 97 @0+1", "end @1+0"}},
        {"an ESC at the end, or before the end mark, is dropped alone",
         "\x1b\x1a"
         "b",
         {"ignored @0+1", "end @1+0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(described(c.bytes), c.events);
    }
}

TEST(showscreen_parser, nothing_past_the_end_given_is_read)
{
    // A code cut by the end is no code, and the parser stays ended.
    EXPECT_EQ(described("@X1Exyz", 3),
              (std::vector<std::string>{"glyph 64 '@X1' bad-colour @0+1", "glyph 88 @1+1",
                                        "glyph 49 @2+1", "end @3+0"}));
    EXPECT_EQ(described("\x1b[31mred", 4), (std::vector<std::string>{"ignored @0+4", "end @4+0"}));
    const std::string marked = "a\x1a"
                               "b";
    ScreenParser parser(marked, marked.size());
    Event e;
    EXPECT_TRUE(parser.next(e));
    EXPECT_FALSE(parser.next(e));
    EXPECT_FALSE(parser.next(e));
    EXPECT_EQ(e.kind, EventKind::end);
}

TEST(showscreen_parser, events_take_every_byte_once_in_order)
{
    const std::string screens[] = {
        "@X0Fhi @NAME@\r\n\x1b[1;31mred\x1b[0m\x1b[?7h\x1b]title\x07@X@@@PAUSE@",
        "\x1b\x1b[\x1b[5\x1b]\x1b\x1b\\@@X0@ABCDEFGHIJKLMNOPQ@" + std::string(1, '\0') + "\xff",
        "\x1b",
        "@",
    };
    for (const std::string &bytes : screens) {
        SCOPED_TRACE(bytes);
        size_t at = 0;
        for (const Event &e : events_of(bytes)) {
            EXPECT_EQ(e.offset, at);
            EXPECT_TRUE(e.length > 0 || e.kind == EventKind::end);
            at += e.length;
        }
        EXPECT_EQ(at, bytes.size());
    }
}

TEST(showscreen_parser, the_known_macros_are_those_the_host_fills_in)
{
    for (const char *name : {"FIRST", "LAST", "NAME", "ALIAS", "BOARDNAME", "BIRTHDATE", "SYSOP",
                             "CITY", "DATE", "TIME"})
        EXPECT_TRUE(is_known_macro(name)) << name;
    for (const char *name : {"CLS", "PAUSE", "USER", "name", ""})
        EXPECT_FALSE(is_known_macro(name)) << name;
}

} // namespace
