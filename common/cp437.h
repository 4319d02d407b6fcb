#pragma once

// Unicode code point of the glyph that the PC shows for each byte.
extern const char32_t cp437_glyph[256];
