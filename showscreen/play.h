#pragma once

// A screen played onto a canvas: the parser's events applied one after
// the other, macros replaced by sample values. A clear and a pause stop
// the play, so that whoever shows the canvas acts on them first.

#include "canvas.h"
#include "parser.h"

#include <string>

// The sample values of the macros (UTF-8); date and time "" for today and
// now.
struct Samples {
    std::string name = "JOHN DOE", alias = "JOHNNY", board = "THE SAMPLE BOARD";
    std::string birthdate = "01/05/70", sysop = "THE SYSOP", city = "ANYTOWN";
    std::string date, time;
};

// What stopped the play.
enum class Stop { clear, pause, end };

// Applies events to the canvas up to a clear, a pause or the end of the
// screen. The clear is not yet applied, nor the pause's prompt put.
Stop play(ScreenParser &parser, Canvas &c, const Samples &samples);

// The canvas that the screen bytes [0, end) leave when nothing is shown on
// the way (a picture): each clear wipes it, each pause leaves its prompt
// in the row.
Canvas lay_out_screen(const std::string &bytes, size_t end, const Samples &samples, Wrap wrap);

// The prompt a pause shows.
extern const char kPausePrompt[];

// The sample value of a macro the host knows, as code page 437 bytes.
std::string macro_text(const std::string &name, const Samples &samples);

// UTF-8 text as code page 437 bytes: each character as the byte whose
// glyph it is, "?" when there is none; bytes that are not UTF-8 are taken
// as they are.
std::string cp437_of_utf8(const std::string &text);
