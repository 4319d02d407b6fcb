#pragma once

// The glyphs of the IBM PC character set (code page 437).

#include <string>

// Unicode code point of the glyph that the PC shows for each byte.
extern const char32_t cp437_glyph[256];

// Appends the glyph of a byte to a text, as UTF-8.
void append_cp437_glyph(std::string &text, unsigned char byte);
