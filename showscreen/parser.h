#pragma once

// The bytes of a display screen read as what they ask of the caller's
// screen: glyphs, control bytes, @X colour codes, @CLS@, @PAUSE@, the
// macros the host fills in, and ANSI escape sequences with their
// parameters. The parser knows no canvas: it hands out one event at a
// time and leaves acting on it to its caller.

#include <cstddef>
#include <string>
#include <vector>

// What a stretch of screen bytes asks for.
enum class EventKind {
    glyph,           // `byte` shown as its glyph of code page 437
    carriage_return, // CR
    line_feed,       // LF
    backspace,       // BS
    tab,             // TAB
    bell,            // BEL
    colour_code,     // @X code; `byte` is the PC attribute it names
    macro,           // @NAME@ that the host fills in; `text` is NAME
    clear,           // @CLS@, ESC [ 2 J
    pause,           // @PAUSE@
    csi,             // ESC [ parameters final; `final`, `params`
    ignored,         // any other control sequence, or an ESC and the byte after it
    end,             // an end-of-file mark, or the end of the bytes
};

// Something in the bytes that the host takes as text although it looks
// like a code: the event is the glyph "@", and `text` holds the bytes as
// written.
enum class Flaw {
    none,
    bad_colour_code, // "@X" and a letter or digit, without two hexadecimal capitals
    unknown_macro,   // "@NAME@" with a NAME the host does not fill in
};

struct Event {
    EventKind kind = EventKind::end;
    unsigned char byte = 0;
    char final = 0;
    std::vector<int> params; // a parameter left out is -1
    std::string text;
    Flaw flaw = Flaw::none;
    size_t offset = 0; // where the event's bytes begin
    size_t length = 0; // how many bytes it takes
};

// Whether NAME stands for a value the host fills in (@NAME@).
bool is_known_macro(const std::string &name);

// Reads the bytes [0, end) of a screen, one event at a time; the bytes
// must outlive the parser.
class ScreenParser
{
public:
    ScreenParser(const std::string &bytes, size_t end) : bytes_(bytes), end_(end) {}
    ScreenParser(std::string &&bytes, size_t end) = delete; // would outlive them

    // The next event; false, with an `end` event, once the screen has ended.
    bool next(Event &event);

private:
    size_t read_at_sign(Event &event);
    size_t read_escape(Event &event);
    size_t read_csi(Event &event, size_t j);

    const std::string &bytes_;
    size_t end_;
    size_t at_ = 0;
    bool ended_ = false;
};
